// Every file call of one save fails in turn, or the process is killed there, under a fault layer
// preloaded into a process that saves as the program does: the file stays whole, the user's
// phrases all reach it with the next change or after the restart, and nothing else is left in
// the settings folder.
#include "faultlayer.h"
#include "settings/inifile.h"
#include "settings/settingsdata.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QByteArray Start = "[Tolvaren]\r\nNameCount=2\r\nName1=A\r\nName2=B\r\n";

struct Run {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    long calls = -1;
    QString errors;
};

// One run of the saving tool; with `faultAt` >= 0 under the fault layer.
Run change(const QString& folder, const QStringList& phrases, int faultAt = -1,
           const QString& kind = {})
{
    QProcess tool;
    tool.setProcessEnvironment(faultAt >= 0 ? FaultLayerEnvironment(folder, faultAt, kind)
                                            : QProcessEnvironment::systemEnvironment());
    tool.start(QStringLiteral(TOLVAREN_SETTINGS_TOOL),
               QStringList{"change", folder + QStringLiteral("/mirvake.ini")} + phrases);
    Run run;
    run.finished = tool.waitForFinished(30000);
    run.crashed = tool.exitStatus() == QProcess::CrashExit;
    run.exitCode = tool.exitCode();
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    if (out.startsWith(u"calls "))
        run.calls = out.mid(6).trimmed().toLong();
    run.errors = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

QStringList phrasesIn(const QString& folder)
{
    return ReadLoadedSettings(TIniFile(folder + QStringLiteral("/mirvake.ini"))).pages[0];
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}
} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void everyFileCallOfASave_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("EIO") << "EIO";
        QTest::newRow("ENOSPC") << "ENOSPC";
        QTest::newRow("killed") << "KILL";
    }

    void everyFileCallOfASave()
    {
        QFETCH(QString, kind);
        QTemporaryDir counting;
        QVERIFY(counting.isValid());
        {
            QFile file(counting.filePath(QStringLiteral("mirvake.ini")));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(Start) == Start.size());
        }
        const Run plain = change(counting.path(), {"C"}, 0);
        QVERIFY2(plain.finished && plain.exitCode == 0, qPrintable(plain.errors));
        // The layer sees the save's calls: the read, the new file, its sync, the swap, the
        // folder's sync.
        QVERIFY2(plain.calls >= 8, qPrintable(QString::number(plain.calls)));

        for (int at = 1; at <= plain.calls; ++at) {
            const QString where = QStringLiteral("call %1 of %2").arg(at).arg(plain.calls);
            QTemporaryDir dir;
            {
                QFile file(dir.filePath(QStringLiteral("mirvake.ini")));
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(Start) == Start.size());
            }
            const Run faulty = change(dir.path(), {"C", "D"}, at, kind);
            QVERIFY2(faulty.finished, qPrintable(where));
            if (kind == u"KILL") {
                QVERIFY2(faulty.crashed, qPrintable(where));
                // Whole: the old file or the new one.
                const QStringList left = phrasesIn(dir.path());
                QVERIFY2(left == QStringList({"A", "B"}) || left == QStringList({"A", "B", "C"}),
                         qPrintable(where + QStringLiteral(": ") + left.join(u' ')));
                // The restart, and a change there.
                const Run again = change(dir.path(), {"D"});
                QVERIFY2(again.finished && again.exitCode == 0, qPrintable(where + again.errors));
                QCOMPARE(phrasesIn(dir.path()), left + QStringList{"D"});
            } else {
                // The failed save's phrase reaches the file with the next change.
                QVERIFY2(!faulty.crashed && faulty.exitCode == 0,
                         qPrintable(where + QStringLiteral(": ") + faulty.errors));
                QCOMPARE(phrasesIn(dir.path()), QStringList({"A", "B", "C", "D"}));
            }
            QVERIFY2(namesIn(dir.path()) == QStringList{"mirvake.ini"},
                     qPrintable(where + QStringLiteral(": ") + namesIn(dir.path()).join(u' ')));
        }
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "test_faults.moc"
