/*
 * Prepares the process a benchmark runs in, and supplies its settings text and memory figures. The
 * environment is a base class, so its constructor sets the platform and settings folder before the
 * QApplication member is built and reads them.
 */
#include "bench/benchprogram.h"

#include "settings/location.h"
#include "system/heap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TBenchEnvironment::TBenchEnvironment()
{
    UseOneHeap(); // before anything starts a thread, as the program does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

TBenchProgram::TBenchProgram(int& argc, char** argv) : m_app(argc, argv)
{
    // Opening a file for writing does not create its missing parent folders.
    QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
}

QByteArray BenchSettingsFile(int count, const QString& tag)
{
    QByteArray out = "[Tolvaren]\r\nNameCount=" + QByteArray::number(count) + "\r\n";
    const QByteArray mark = tag.toUtf8();
    for (int i = 1; i <= count; ++i)
        out += "Name" + QByteArray::number(i) + "=\"" + mark + " お疲れさまです phrase " +
               QByteArray::number(i) + "\"\r\n";
    out += "NameCount2=" + QByteArray::number(count) + "\r\n";
    // The hyphen keeps the pages' keys apart: page two's first is Name2-1, while Name21 is page
    // one's 21st.
    for (int i = 1; i <= count; ++i)
        out += "Name2-" + QByteArray::number(i) + "=\"" + mark + " two " + QByteArray::number(i) +
               "\"\r\n";
    return out;
}

long ProcStatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    // With the colon only the whole field name matches; "VmHWM:   2048 kB" then gives 2048.
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLong();
    return 0;
}
