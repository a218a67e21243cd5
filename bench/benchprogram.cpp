#include "bench/benchprogram.h"

#include "settings/location.h"
#include "system/heap.h"

#include <QDir>
#include <QFileInfo>

TBenchEnvironment::TBenchEnvironment()
{
    UseOneHeap(); // before anything starts a thread, as the program does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

TBenchProgram::TBenchProgram(int& argc, char** argv) : m_app(argc, argv)
{
    QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
}
