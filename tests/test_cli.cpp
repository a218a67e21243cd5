// The command line, with no display at all: --help and --version answer and end with 0, a
// wrong option or argument ends with 2 and says why.
#include <QProcess>
#include <QtTest>

class TestCommandLine : public QObject {
    Q_OBJECT

    struct Result {
        int code = -1;
        QString out;
        QString err;
    };

    static Result run(const QStringList& args, const QString& platform = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TOLVAREN_PROGRAM), args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

private slots:
    void answers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage:"
                                << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "--version"
                            << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "tolvaren 2.2.1\n"
                                   << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                        << "tolvaren: Unknown option 'bogus'.";
        QTest::newRow("no display: one line") << QStringList() << 1 << ""
                                              << "tolvaren: no display available";
        QTest::newRow("an argument") << QStringList{"file.txt"} << 2 << ""
                                     << "tolvaren: unexpected argument 'file.txt'";
    }

    void answers()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Result r = run(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
        if (err.isEmpty())
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        else
            QVERIFY2(r.err.startsWith(err), qPrintable(r.err));
        if (code == 1)
            QCOMPARE(r.err.count(u'\n'), 1);
    }

    // A platform Qt has no plugin for is a wrong option: one line and 2, not Qt's abort.
    void wrongPlatform_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM
        QTest::newRow("--platform") << QStringList{"--platform", "bogus"} << QString();
        QTest::newRow("-platform=") << QStringList{"-platform=bogus"} << QString();
        QTest::newRow("QT_QPA_PLATFORM") << QStringList() << QStringLiteral("bogus");
        QTest::newRow("-platform over a good QT_QPA_PLATFORM")
            << QStringList{"-platform", "bogus"} << QStringLiteral("xcb");
    }

    void wrongPlatform()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, platform);
        const Result r = run(args, platform);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith(u"tolvaren: no Qt platform plugin 'bogus' (this system has ") &&
                     r.err.contains(u"xcb") && r.err.count(u'\n') == 1,
                 qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_cli.moc"
