// End to end: the real program under Xvfb with a window manager, driven with xdotool and read
// through the real X clipboard with xclip, the window's properties and the settings file.
#include "settings/inifile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {
const QString WindowTitle = QStringLiteral("Tolvaren 2.2.1");
const QString Section = QStringLiteral("Tolvaren");

// Client-area points of the window's controls at the designed size.
const QPoint StayOnTopBox(10, 137);
const QPoint PageTwo(170, 138);
const QPoint PageOne(151, 138);
const QPoint PanelButton(190, 138);
const QPoint ItalicBox(22, 80);
const QPoint ExtendedUse(156, 72);
QPoint listRow(int row)
{
    return {40, 1 + 13 * row + 6};
}
} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    QProcess m_wm;
    QString m_display;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QProcess> m_app;
    QString m_window;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (m_config)
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
        return env;
    }

    // Runs a client program to its end and returns what it printed.
    QString run(const QString& program, const QStringList& args, const QByteArray& input = {},
                int* exitCode = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!p.waitForStarted(5000))
            qFatal("cannot start %s", qPrintable(program));
        if (!input.isNull()) {
            p.write(input);
            p.closeWriteChannel();
        }
        if (!p.waitForFinished(15000))
            p.kill();
        if (exitCode)
            *exitCode = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args); }

    bool xserverAnswers()
    {
        int code = -1;
        run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}, {}, &code);
        return code == 0;
    }

    bool windowManagerRunning()
    {
        return run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"})
            .contains(QStringLiteral("window id"));
    }

    void click(QPoint at, int button = 1, int repeat = 1)
    {
        xdotool({"mousemove", "--window", m_window, QString::number(at.x()),
                 QString::number(at.y()), "click", "--repeat", QString::number(repeat), "--delay",
                 "80", QString::number(button)});
        QTest::qWait(150);
    }

    QString clipboard() { return run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}); }

    void setClipboard(const QString& text)
    {
        // xclip stays in the background to serve the selection until someone else takes it.
        run(QStringLiteral("xclip"), {"-i", "-selection", "clipboard", "-loops", "0"},
            text.toUtf8());
        QTRY_COMPARE(clipboard(), text);
    }

    QString findWindow(const QString& title, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const QString ids =
                xdotool({"search", "--onlyvisible", "--name",
                         QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
                    .trimmed();
            if (!ids.isEmpty())
                return ids.split(u'\n').first();
            QTest::qWait(50);
        }
        return {};
    }

    void writeSettings(const QByteArray& contents)
    {
        QDir().mkpath(m_config->filePath(QStringLiteral("tolvaren")));
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QString settingsPath() const
    {
        return m_config->filePath(QStringLiteral("tolvaren/mirvake.ini"));
    }

    void startApp()
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(environment());
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->start(QStringLiteral(TOLVAREN_PROGRAM), {});
        QVERIFY(m_app->waitForStarted());
        m_window = findWindow(WindowTitle);
        QVERIFY2(!m_window.isEmpty(), "the window did not appear");
        QTest::qWait(300); // let the window manager frame and place it
    }

    // Closes the window through the window manager (Alt+F4) and waits for the program to end.
    void closeApp()
    {
        xdotool({"windowactivate", "--sync", m_window});
        xdotool({"key", "--clearmodifiers", "alt+F4"});
        QVERIFY(m_app->waitForFinished(10000));
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
    }

    QString windowProperty(const QString& name)
    {
        return run(QStringLiteral("xprop"), {"-id", m_window, name});
    }

    void addPhrase(const QString& phrase)
    {
        click(listRow(8), 3);
        QTest::qWait(200);
        xdotool({"key", "a"}); // the menu's access key for add
        const QString dialog = findWindow(QStringLiteral("追加"));
        QVERIFY(!dialog.isEmpty());
        xdotool({"windowactivate", "--sync", dialog});
        xdotool({"type", "--delay", "20", phrase});
        xdotool({"key", "Return"});
        QTRY_VERIFY(findWindow(QStringLiteral("追加"), 100).isEmpty());
    }

private slots:
    void initTestCase()
    {
        for (int n = 90 + getpid() % 50;; ++n) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                m_display = QStringLiteral(":%1").arg(n);
                break;
            }
        }
        // Nobody reads what the servers print: a full pipe would stop them.
        m_xvfb.setStandardOutputFile(QProcess::nullDevice());
        m_xvfb.setStandardErrorFile(QProcess::nullDevice());
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        m_wm.setStandardErrorFile(QProcess::nullDevice());
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {m_display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY(m_xvfb.waitForStarted());
        // The socket appears before the server answers: wait until a client gets through.
        QTRY_VERIFY_WITH_TIMEOUT(xserverAnswers(), 30000);
        for (int attempt = 0; attempt < 3 && !windowManagerRunning(); ++attempt) {
            if (m_wm.state() != QProcess::NotRunning) {
                m_wm.kill();
                m_wm.waitForFinished();
            }
            m_wm.setProcessEnvironment(environment());
            m_wm.start(QStringLiteral("openbox"), {"--sm-disable"});
            QVERIFY(m_wm.waitForStarted());
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 10000 && m_wm.state() == QProcess::Running &&
                   !windowManagerRunning())
                QTest::qWait(100);
        }
        QVERIFY2(windowManagerRunning(), "openbox did not start");
    }

    void cleanupTestCase()
    {
        m_wm.terminate();
        m_wm.waitForFinished(3000);
        m_xvfb.terminate();
        m_xvfb.waitForFinished(3000);
    }

    void init() { m_config = std::make_unique<QTemporaryDir>(); }

    void cleanup()
    {
        if (m_app && m_app->state() != QProcess::NotRunning) {
            m_app->kill();
            m_app->waitForFinished();
        }
        m_app.reset();
    }

    void windowAppearsAsDesigned()
    {
        startApp();
        const QString info = run(QStringLiteral("xwininfo"), {"-id", m_window});
        QVERIFY2(info.contains(QStringLiteral("Width: 200")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Height: 148")), qPrintable(info));
        QVERIFY(windowProperty(QStringLiteral("_NET_WM_NAME")).contains(u"\"Tolvaren 2.2.1\""));
        // The frame's top-left corner stands at the designed place.
        const QString extents = windowProperty(QStringLiteral("_NET_FRAME_EXTENTS"));
        const QRegularExpression numbers(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
        const auto m = numbers.match(extents);
        QVERIFY2(m.hasMatch(), qPrintable(extents));
        const QRegularExpression corner(
            QStringLiteral("Absolute upper-left X:\\s+(\\d+)\\s+Absolute upper-left Y:\\s+(\\d+)"));
        const auto c = corner.match(info);
        QVERIFY(c.hasMatch());
        QCOMPARE(c.captured(1).toInt() - m.captured(1).toInt(), 200);
        QCOMPARE(c.captured(2).toInt() - m.captured(3).toInt(), 110);
        closeApp();
    }

    void stayOnTopShowsAsAboveState()
    {
        startApp();
        QVERIFY(!windowProperty(QStringLiteral("_NET_WM_STATE")).contains(u"_NET_WM_STATE_ABOVE"));
        click(StayOnTopBox);
        QTRY_VERIFY(
            windowProperty(QStringLiteral("_NET_WM_STATE")).contains(u"_NET_WM_STATE_ABOVE"));
        click(StayOnTopBox);
        QTRY_VERIFY(
            !windowProperty(QStringLiteral("_NET_WM_STATE")).contains(u"_NET_WM_STATE_ABOVE"));
        click(StayOnTopBox);
        closeApp();
        QCOMPARE(TIniFile(settingsPath()).ReadString(Section, QStringLiteral("StayOnTop"), {}),
                 QStringLiteral("1"));
        // Stored on: above from the first showing.
        startApp();
        QTRY_VERIFY(
            windowProperty(QStringLiteral("_NET_WM_STATE")).contains(u"_NET_WM_STATE_ABOVE"));
        closeApp();
    }

    void doubleClickCopiesAndCloseSaves()
    {
        writeSettings("[Tolvaren]\r\nNameCount=3\r\nName1=\"first\"\r\n"
                      "Name2=\"  お疲れさまです  \"\r\nName3=\"third\"\r\n");
        startApp();
        click(listRow(1), 1, 2);
        QTRY_COMPARE(clipboard(), QStringLiteral("  お疲れさまです  "));
        closeApp();
        const TIniFile saved(settingsPath());
        QCOMPARE(saved.ReadString(Section, QStringLiteral("NameCount"), {}), QStringLiteral("3"));
        QCOMPARE(saved.ReadString(Section, QStringLiteral("Name2"), {}),
                 QStringLiteral("  お疲れさまです  "));
    }

    void addThroughMenuThenCopy()
    {
        startApp();
        addPhrase(QStringLiteral("hello world"));
        click(listRow(0), 1, 2);
        QTRY_COMPARE(clipboard(), QStringLiteral("hello world"));
        closeApp();
    }

    void dragMovesPhrase()
    {
        writeSettings("[Tolvaren]\r\nNameCount=4\r\nName1=A\r\nName2=B\r\nName3=C\r\nName4=D\r\n");
        startApp();
        const QPoint from = listRow(3), to = listRow(1);
        click(from);
        QTest::qWait(700); // past the double-click interval, so the press below is a new press
        xdotool({"mousemove", "--window", m_window, QString::number(from.x()),
                 QString::number(from.y()), "mousedown", "1"});
        for (int y = from.y() - 2; y >= to.y(); y -= 4) {
            xdotool(
                {"mousemove", "--window", m_window, QString::number(from.x()), QString::number(y)});
            QTest::qWait(30);
        }
        xdotool(
            {"mousemove", "--window", m_window, QString::number(to.x()), QString::number(to.y())});
        QTest::qWait(100);
        xdotool({"mouseup", "1"});
        QTest::qWait(300);
        closeApp();
        const TIniFile saved(settingsPath());
        QStringList order;
        for (int i = 1; i <= 4; ++i)
            order << saved.ReadString(Section, QStringLiteral("Name%1").arg(i), {});
        QCOMPARE(order, QStringList({"A", "D", "B", "C"}));
    }

    void extendedUseWrapsClipboard()
    {
        startApp();
        click(PanelButton);
        click(ItalicBox);
        setClipboard(QStringLiteral("abc"));
        click(ExtendedUse);
        QTRY_COMPARE(clipboard(), QStringLiteral("<I>abc</I>"));
        closeApp();
    }

    void pageTwoSurvivesSwitchAndRestart()
    {
        startApp();
        click(PageTwo);
        addPhrase(QStringLiteral("page two phrase"));
        click(PageOne);
        click(PageTwo);
        click(listRow(0), 1, 2);
        QTRY_COMPARE(clipboard(), QStringLiteral("page two phrase"));
        closeApp();

        setClipboard(QStringLiteral("other"));
        startApp();
        click(PageTwo);
        click(listRow(0), 1, 2);
        QTRY_COMPARE(clipboard(), QStringLiteral("page two phrase"));
        closeApp();
    }

    void geometryRoundTripsUnderWindowManager()
    {
        writeSettings("[Tolvaren]\r\nMainFormLeft=150\r\nMainFormTop=90\r\nMainFormWidth=260\r\n"
                      "MainFormHeight=220\r\n");
        for (int run = 0; run < 2; ++run) {
            startApp();
            closeApp();
            const TIniFile saved(settingsPath());
            QCOMPARE(saved.ReadInteger(Section, QStringLiteral("MainFormLeft"), 0), 150);
            QCOMPARE(saved.ReadInteger(Section, QStringLiteral("MainFormTop"), 0), 90);
            QCOMPARE(saved.ReadInteger(Section, QStringLiteral("MainFormWidth"), 0), 260);
            QCOMPARE(saved.ReadInteger(Section, QStringLiteral("MainFormHeight"), 0), 220);
        }
    }

    void terminationSignalSaves()
    {
        startApp();
        addPhrase(QStringLiteral("saved on SIGTERM"));
        ::kill(pid_t(m_app->processId()), SIGTERM);
        QVERIFY(m_app->waitForFinished(10000));
        QCOMPARE(m_app->exitCode(), 0);
        QCOMPARE(TIniFile(settingsPath()).ReadString(Section, QStringLiteral("Name1"), {}),
                 QStringLiteral("saved on SIGTERM"));
    }

    void waylandKeepsStoredPlaceAndSize()
    {
        // A headless Wayland compositor of our own: the program runs there too, and since
        // Wayland lets no program know or choose its place, the stored place stays as it was.
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        QProcess weston;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("DISPLAY"));
        weston.setProcessEnvironment(env);
        weston.setStandardOutputFile(QProcess::nullDevice());
        weston.setStandardErrorFile(QProcess::nullDevice());
        weston.start(QStringLiteral("weston"),
                     {"--backend=headless-backend.so", "--socket=tolvaren-test", "--idle-time=0"});
        QVERIFY(weston.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime.filePath(QStringLiteral("tolvaren-test"))),
                                 15000);

        writeSettings("[Tolvaren]\r\nMainFormLeft=150\r\nMainFormTop=90\r\nMainFormWidth=260\r\n"
                      "MainFormHeight=220\r\nNameCount=1\r\nName1=wayland\r\n");
        QProcess app;
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("tolvaren-test"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(TOLVAREN_PROGRAM), {});
        QVERIFY(app.waitForStarted());
        QTest::qWait(2500); // shown, and fitted to its frame
        QCOMPARE(app.state(), QProcess::Running);
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
        weston.terminate();
        weston.waitForFinished(5000);

        const TIniFile saved(settingsPath());
        QCOMPARE(saved.ReadInteger(Section, QStringLiteral("MainFormLeft"), 0), 150);
        QCOMPARE(saved.ReadInteger(Section, QStringLiteral("MainFormTop"), 0), 90);
        QCOMPARE(saved.ReadInteger(Section, QStringLiteral("MainFormWidth"), 0), 260);
        QCOMPARE(saved.ReadInteger(Section, QStringLiteral("MainFormHeight"), 0), 220);
        QCOMPARE(saved.ReadString(Section, QStringLiteral("Name1"), {}), QStringLiteral("wayland"));
    }

    void noDisplaySaysSoInOneLine()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TOLVAREN_PROGRAM), {});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(err.count(u'\n'), 1);
        QVERIFY(err.contains(QStringLiteral("no display")));
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_e2e.moc"
