// End to end: the real program under Xvfb with a window manager, driven with xdotool and read
// through the real X clipboard with xclip, the window's properties and the settings file.
// Every helper reports failure by its result, and every step waits for what it checks.
#include "settings/inifile.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>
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

// Polls `done` until it holds or the time is up.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}
} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    QProcess m_wm;
    QString m_display;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_runtime;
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
        if (m_runtime)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
        return env;
    }

    // Runs a client program to its end and returns what it printed.
    QString run(const QString& program, const QStringList& args, const QByteArray& input = {},
                int* exitCode = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!p.waitForStarted(5000)) {
            if (exitCode)
                *exitCode = -1;
            return {};
        }
        if (!input.isNull()) {
            p.write(input);
            p.closeWriteChannel();
        }
        if (!p.waitForFinished(15000))
            p.kill();
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args); }

    bool windowManagerRunning()
    {
        return run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"})
            .contains(QStringLiteral("window id"));
    }

    void click(QPoint at, int button = 1, int repeat = 1)
    {
        // X delivers the events in order, so the program handles them before any later input.
        xdotool({"mousemove", "--window", m_window, QString::number(at.x()),
                 QString::number(at.y()), "click", "--repeat", QString::number(repeat), "--delay",
                 "80", QString::number(button)});
    }

    void key(const QString& keys, const QString& window = {})
    {
        xdotool({"windowactivate", "--sync", window.isEmpty() ? m_window : window});
        xdotool({"key", "--clearmodifiers", keys});
    }

    QString clipboard() { return run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}); }

    // The window that owns a selection, 0 for none (asked of the X server through libX11).
    qulonglong selectionOwner(const QString& selection)
    {
        static const QString script = QStringLiteral(
            "import ctypes, sys\n"
            "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
            "x.XOpenDisplay.restype = ctypes.c_void_p\n"
            "x.XInternAtom.restype = ctypes.c_ulong\n"
            "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
            "x.XGetSelectionOwner.restype = ctypes.c_ulong\n"
            "x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]\n"
            "d = x.XOpenDisplay(None)\n"
            "print(x.XGetSelectionOwner(d, x.XInternAtom(d, sys.argv[1].encode(), 0)))\n");
        return run(QStringLiteral("python3"), {"-c", script, selection}).trimmed().toULongLong();
    }

    [[nodiscard]] bool setClipboard(const QString& text)
    {
        // xclip stays in the background to serve the selection until someone else takes it.
        run(QStringLiteral("xclip"), {"-i", "-selection", "clipboard", "-loops", "0"},
            text.toUtf8());
        return waitFor([&] { return clipboard() == text; });
    }

    QStringList visibleWindows(const QString& title)
    {
        const QString ids = xdotool({"search", "--onlyvisible", "--name",
                                     QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
                                .trimmed();
        return ids.isEmpty() ? QStringList() : ids.split(u'\n');
    }

    QString findWindow(const QString& title, int timeoutMs = 10000)
    {
        QString found;
        waitFor(
            [&] {
                const QStringList ids = visibleWindows(title);
                found = ids.isEmpty() ? QString() : ids.first();
                return !found.isEmpty();
            },
            timeoutMs);
        return found;
    }

    [[nodiscard]] bool writeSettings(const QByteArray& contents)
    {
        QDir().mkpath(m_config->filePath(QStringLiteral("tolvaren")));
        QFile file(settingsPath());
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }

    QString settingsPath() const
    {
        return m_config->filePath(QStringLiteral("tolvaren/mirvake.ini"));
    }

    QString savedValue(const QString& key)
    {
        return TIniFile(settingsPath()).ReadString(Section, key, QStringLiteral("<none>"));
    }

    // The window is mapped and the window manager has framed it.
    bool framed(const QString& window)
    {
        return run(QStringLiteral("xwininfo"), {"-id", window}).contains(u"IsViewable") &&
               run(QStringLiteral("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"}).contains(u" = ");
    }

    [[nodiscard]] bool startApp(const QStringList& args = {}, bool keepErrors = false)
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(environment());
        m_app->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                                : QProcess::ForwardedErrorChannel);
        m_app->start(QStringLiteral(TOLVAREN_PROGRAM), args);
        if (!m_app->waitForStarted()) {
            qWarning("the program did not start");
            return false;
        }
        m_window = findWindow(WindowTitle);
        if (m_window.isEmpty()) {
            qWarning("the window did not appear");
            return false;
        }
        if (!waitFor([&] { return framed(m_window); })) {
            qWarning("the window manager did not frame the window");
            return false;
        }
        return true;
    }

    // Asks the window manager to close the window, as its close box does (_NET_CLOSE_WINDOW to
    // the root window); unlike a key, this needs no focus.
    void requestClose(const QString& window)
    {
        static const QString script = QStringLiteral(
            "import ctypes, sys\n"
            "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
            "x.XOpenDisplay.restype = ctypes.c_void_p\n"
            "x.XInternAtom.restype = ctypes.c_ulong\n"
            "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
            "x.XDefaultRootWindow.restype = ctypes.c_ulong\n"
            "x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]\n"
            "class Event(ctypes.Structure):\n"
            "    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong),\n"
            "                ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),\n"
            "                ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),\n"
            "                ('format', ctypes.c_int), ('l', ctypes.c_long * 5),\n"
            "                ('pad', ctypes.c_long * 12)]\n"
            "x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,\n"
            "                         ctypes.c_long, ctypes.POINTER(Event)]\n"
            "d = x.XOpenDisplay(None)\n"
            "e = Event(type=33, window=int(sys.argv[1]), format=32,\n"
            "          message_type=x.XInternAtom(d, b'_NET_CLOSE_WINDOW', 0))\n"
            "e.l[1] = 2\n"
            "x.XSendEvent(d, x.XDefaultRootWindow(d), 0, (1 << 19) | (1 << 20), ctypes.byref(e))\n"
            "x.XFlush.argtypes = [ctypes.c_void_p]\n"
            "x.XFlush(d)\n");
        run(QStringLiteral("python3"), {"-c", script, window});
    }

    // Closes the window through the window manager and waits for the program to end.
    [[nodiscard]] bool closeApp()
    {
        requestClose(m_window);
        if (!m_app->waitForFinished(10000)) {
            qWarning("the program did not end on the window manager's close request");
            return false;
        }
        return m_app->exitStatus() == QProcess::NormalExit && m_app->exitCode() == 0;
    }

    // A small file system of its own as the settings folder, so that the disk can be filled.
    [[nodiscard]] bool mountSmallDisk()
    {
        const QString folder = m_config->filePath(QStringLiteral("tolvaren"));
        int code = -1;
        QDir().mkpath(folder);
        run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", folder},
            {}, &code);
        if (code != 0)
            qWarning("could not mount a small tmpfs on the settings folder");
        return code == 0;
    }

    void unmountSmallDisk()
    {
        run(QStringLiteral("umount"), {"-l", m_config->filePath(QStringLiteral("tolvaren"))});
    }

    // Fills the settings folder's file system to the last byte.
    [[nodiscard]] bool fillDisk()
    {
        QFile filler(m_config->filePath(QStringLiteral("tolvaren/filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        const QByteArray byte(1, 'x');
        while (filler.write(byte) == 1 && filler.flush()) {
        }
        return true;
    }

    bool freeDisk() { return QFile::remove(m_config->filePath(QStringLiteral("tolvaren/filler"))); }

    // Replaces the settings file as a sync tool does: a whole new file renamed over it.
    [[nodiscard]] bool replaceSettings(const QByteArray& contents)
    {
        const QString next = m_config->filePath(QStringLiteral("tolvaren/.incoming"));
        QFile file(next);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return false;
        file.close();
        return ::rename(QFile::encodeName(next).constData(),
                        QFile::encodeName(settingsPath()).constData()) == 0;
    }

    QStringList savedPhrases()
    {
        const TIniFile ini(settingsPath());
        QStringList phrases;
        for (int i = 1; i <= ini.ReadInteger(Section, QStringLiteral("NameCount"), 0); ++i)
            phrases << ini.ReadString(Section, QStringLiteral("Name%1").arg(i), {});
        return phrases;
    }

    QString windowProperty(const QString& name)
    {
        return run(QStringLiteral("xprop"), {"-id", m_window, name});
    }

    // Windows the program shows, popup menus included.
    int programWindows()
    {
        const QString ids =
            xdotool({"search", "--onlyvisible", "--pid", QString::number(m_app->processId())})
                .trimmed();
        return ids.isEmpty() ? 0 : int(ids.count(u'\n')) + 1;
    }

    // Presses on `from`, drags to `to` and lets go there.
    [[nodiscard]] bool drag(QPoint from, QPoint to)
    {
        xdotool({"mousemove", "--window", m_window, QString::number(from.x()),
                 QString::number(from.y()), "mousedown", "1"});
        for (int y = from.y() - 2; y >= to.y(); y -= 4)
            xdotool(
                {"mousemove", "--window", m_window, QString::number(from.x()), QString::number(y)});
        // A drag in progress owns the XdndSelection.
        if (!waitFor([&] { return selectionOwner(QStringLiteral("XdndSelection")) != 0; })) {
            qWarning("the drag did not start");
            return false;
        }
        xdotool(
            {"mousemove", "--window", m_window, QString::number(to.x()), QString::number(to.y())});
        xdotool({"mouseup", "1"});
        return true;
    }

    [[nodiscard]] bool answerInputDialog(const QString& caption, const QString& phrase)
    {
        const QString dialog = findWindow(caption);
        if (dialog.isEmpty()) {
            qWarning("the input dialog %s did not open", qPrintable(caption));
            return false;
        }
        xdotool({"windowactivate", "--sync", dialog});
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "20", phrase});
        xdotool({"key", "Return"});
        return waitFor([&] { return visibleWindows(caption).isEmpty(); });
    }

    // Answers the box of that caption with Return and waits until it is gone.
    [[nodiscard]] bool answerBox(const QString& caption)
    {
        const QString box = findWindow(caption);
        if (box.isEmpty()) {
            qWarning("no box %s", qPrintable(caption));
            return false;
        }
        key(QStringLiteral("Return"), box);
        return waitFor([&] { return visibleWindows(caption).isEmpty(); });
    }

    [[nodiscard]] bool addPhrase(const QString& phrase)
    {
        const int before = programWindows();
        click(listRow(8), 3);
        if (!waitFor([&] { return programWindows() > before; })) {
            qWarning("the popup menu did not open");
            return false;
        }
        xdotool({"key", "a"}); // the menu's access key for add
        return answerInputDialog(QStringLiteral("追加"), phrase);
    }

    bool toolsPresent()
    {
        QStringList missing;
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xclip", "xprop", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                missing << QString::fromLatin1(tool);
        if (missing.isEmpty())
            return true;
        qWarning("end-to-end tests need %s (make test installs them: packages xvfb, openbox, "
                 "xdotool, xclip, x11-utils)",
                 qPrintable(missing.join(QStringLiteral(", "))));
        return false;
    }

    // An X server on a display it picks itself, with a window manager; m_display names it.
    [[nodiscard]] bool startDesktop(QProcess& xvfb, QProcess& wm)
    {
        return startXServer(xvfb) && startWindowManager(wm);
    }

    [[nodiscard]] bool startXServer(QProcess& xvfb)
    {
        // Xvfb tells on its standard output which display it took.
        xvfb.setStandardErrorFile(QProcess::nullDevice());
        xvfb.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!xvfb.waitForStarted())
            return false;
        QByteArray out;
        if (!waitFor(
                [&] {
                    xvfb.waitForReadyRead(100);
                    out += xvfb.readAllStandardOutput();
                    return out.contains('\n');
                },
                30000)) {
            qWarning("Xvfb did not say which display it took");
            return false;
        }
        m_display = u':' + QString::fromLatin1(out.trimmed());
        return true;
    }

    [[nodiscard]] bool startWindowManager(QProcess& wm)
    {
        // Nobody reads what the window manager prints: a full pipe would stop it.
        wm.setStandardOutputFile(QProcess::nullDevice());
        wm.setStandardErrorFile(QProcess::nullDevice());
        wm.setProcessEnvironment(environment());
        wm.start(QStringLiteral("openbox"), {"--sm-disable"});
        if (!wm.waitForStarted() || !waitFor([&] { return windowManagerRunning(); }, 20000)) {
            qWarning("openbox did not start");
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(toolsPresent(), "a tool the end-to-end tests need is missing");
        QVERIFY(startDesktop(m_xvfb, m_wm));
    }

    void cleanupTestCase()
    {
        m_wm.terminate();
        m_wm.waitForFinished(3000);
        m_xvfb.terminate();
        m_xvfb.waitForFinished(3000);
    }

    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        m_runtime = std::make_unique<QTemporaryDir>();
        QFile::setPermissions(m_runtime->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
    }

    void cleanup()
    {
        xdotool({"mouseup", "1"}); // a test that failed mid-drag must not leave the button down
        if (m_app && m_app->state() != QProcess::NotRunning) {
            m_app->kill();
            m_app->waitForFinished();
        }
        m_app.reset();
    }

    void windowAppearsAsDesigned()
    {
        QVERIFY(startApp());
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
        QVERIFY(closeApp());
    }

    void stayOnTopShowsAsAboveState()
    {
        QVERIFY(startApp());
        QVERIFY(!windowProperty(QStringLiteral("_NET_WM_STATE")).contains(u"_NET_WM_STATE_ABOVE"));
        click(StayOnTopBox);
        QTRY_VERIFY(
            windowProperty(QStringLiteral("_NET_WM_STATE")).contains(u"_NET_WM_STATE_ABOVE"));
        click(StayOnTopBox);
        QTRY_VERIFY(
            !windowProperty(QStringLiteral("_NET_WM_STATE")).contains(u"_NET_WM_STATE_ABOVE"));
        click(StayOnTopBox);
        QTRY_VERIFY(
            windowProperty(QStringLiteral("_NET_WM_STATE")).contains(u"_NET_WM_STATE_ABOVE"));
        QVERIFY(closeApp());
        QCOMPARE(savedValue(QStringLiteral("StayOnTop")), QStringLiteral("1"));
        // Stored on: above from the first showing.
        QVERIFY(startApp());
        QTRY_VERIFY(
            windowProperty(QStringLiteral("_NET_WM_STATE")).contains(u"_NET_WM_STATE_ABOVE"));
        QVERIFY(closeApp());
    }

    void doubleClickCopiesAndCloseSaves()
    {
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=3\r\nName1=\"first\"\r\n"
                              "Name2=\"  お疲れさまです  \"\r\nName3=\"third\"\r\n"));
        QVERIFY(startApp());
        click(listRow(1), 1, 2);
        QTRY_COMPARE(clipboard(), QStringLiteral("  お疲れさまです  "));
        QVERIFY(closeApp());
        QCOMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("3"));
        QCOMPARE(savedValue(QStringLiteral("Name2")), QStringLiteral("  お疲れさまです  "));
    }

    void addThroughMenuThenCopy()
    {
        QVERIFY(startApp());
        QVERIFY(addPhrase(QStringLiteral("hello world")));
        click(listRow(0), 1, 2);
        QTRY_COMPARE(clipboard(), QStringLiteral("hello world"));
        QVERIFY(closeApp());
    }

    void dragMovesPhrase()
    {
        QVERIFY(writeSettings(
            "[Tolvaren]\r\nNameCount=4\r\nName1=A\r\nName2=B\r\nName3=C\r\nName4=D\r\n"));
        QVERIFY(startApp());
        QVERIFY(drag(listRow(3), listRow(1)));
        QVERIFY(closeApp());
        QStringList order;
        for (int i = 1; i <= 4; ++i)
            order << savedValue(QStringLiteral("Name%1").arg(i));
        QCOMPARE(order, QStringList({"A", "D", "B", "C"}));
    }

    void dropOnTheTopBorderCountsAsTheTopRow()
    {
        QVERIFY(writeSettings(
            "[Tolvaren]\r\nNameCount=4\r\nName1=A\r\nName2=B\r\nName3=C\r\nName4=D\r\n"));
        QVERIFY(startApp());
        QVERIFY(drag(listRow(3), QPoint(40, 0))); // the list's border, above its first row
        QVERIFY(waitFor([&] { return savedValue(QStringLiteral("Name1")) == u"D"; }));
        QStringList order;
        for (int i = 1; i <= 4; ++i)
            order << savedValue(QStringLiteral("Name%1").arg(i));
        QCOMPARE(order, QStringList({"D", "A", "B", "C"}));
        QVERIFY(closeApp());
    }

    void keyboardOperatesTheList()
    {
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=2\r\nName1=\" first \"\r\nName2=second\r\n"
                              "NameCount2=2\r\nName2-1=on page two\r\nName2-2=two on two\r\n"));
        QVERIFY(startApp());
        // The list has the focus from the start: the arrows select, Return copies.
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        QVERIFY(waitFor([&] { return clipboard() == u"second"; }));
        key(QStringLiteral("Up"));
        key(QStringLiteral("KP_Enter"));
        QVERIFY(waitFor([&] { return clipboard() == u" first "; }));
        // F2 edits the selected phrase, Insert adds one, Delete removes after the box.
        key(QStringLiteral("F2"));
        QVERIFY(answerInputDialog(QStringLiteral("編集"), QStringLiteral("edited")));
        QVERIFY(waitFor([&] { return savedValue(QStringLiteral("Name1")) == u"edited"; }));
        key(QStringLiteral("Insert"));
        QVERIFY(answerInputDialog(QStringLiteral("追加"), QStringLiteral("added")));
        QVERIFY(waitFor([&] { return savedValue(QStringLiteral("Name3")) == u"added"; }));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Delete"));
        QVERIFY(answerBox(QStringLiteral("警告")));
        QVERIFY(waitFor([&] { return savedValue(QStringLiteral("NameCount")) == u"2"; }));
        QCOMPARE(savedValue(QStringLiteral("Name2")), QStringLiteral("added"));
        // Ctrl+PageDown steps to page 2, where the list has the keys.
        key(QStringLiteral("ctrl+Next"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        QVERIFY(waitFor([&] { return clipboard() == u"two on two"; }));
        // On to the panel and round to page 1, then Ctrl+PageUp back through the panel to
        // page 2.
        key(QStringLiteral("ctrl+Next"));
        key(QStringLiteral("ctrl+Next"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("ctrl+c"));
        QVERIFY(waitFor([&] { return clipboard() == u"added"; }));
        key(QStringLiteral("ctrl+Prior"));
        key(QStringLiteral("ctrl+Prior"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("ctrl+c"));
        QVERIFY(waitFor([&] { return clipboard() == u"two on two"; }));
        QVERIFY(closeApp());
    }

    void extendedUseWrapsClipboard()
    {
        QVERIFY(startApp());
        click(PanelButton);
        click(ItalicBox);
        QVERIFY(setClipboard(QStringLiteral("abc")));
        click(ExtendedUse);
        QTRY_COMPARE(clipboard(), QStringLiteral("<I>abc</I>"));
        QVERIFY(closeApp());
    }

    void pageTwoSurvivesSwitchAndRestart()
    {
        QVERIFY(startApp());
        click(PageTwo);
        QVERIFY(addPhrase(QStringLiteral("page two phrase")));
        click(PageOne);
        click(PageTwo);
        click(listRow(0), 1, 2);
        QTRY_COMPARE(clipboard(), QStringLiteral("page two phrase"));
        QVERIFY(closeApp());

        QVERIFY(setClipboard(QStringLiteral("other")));
        QVERIFY(startApp());
        click(PageTwo);
        click(listRow(0), 1, 2);
        QTRY_COMPARE(clipboard(), QStringLiteral("page two phrase"));
        QVERIFY(closeApp());
    }

    void geometryRoundTripsUnderWindowManager()
    {
        QVERIFY(writeSettings("[Tolvaren]\r\nMainFormLeft=150\r\nMainFormTop=90\r\n"
                              "MainFormWidth=260\r\nMainFormHeight=220\r\n"));
        for (int run = 0; run < 2; ++run) {
            QVERIFY(startApp());
            QVERIFY(closeApp());
            QCOMPARE(savedValue(QStringLiteral("MainFormLeft")), QStringLiteral("150"));
            QCOMPARE(savedValue(QStringLiteral("MainFormTop")), QStringLiteral("90"));
            QCOMPARE(savedValue(QStringLiteral("MainFormWidth")), QStringLiteral("260"));
            QCOMPARE(savedValue(QStringLiteral("MainFormHeight")), QStringLiteral("220"));
        }
    }

    void placeAndSizeSavedOnceSettled()
    {
        QVERIFY(startApp());
        xdotool({"windowsize", "--sync", m_window, "260", "200"});
        xdotool({"windowmove", "--sync", m_window, "320", "240"});
        // Saved without a close, as the frame's place and the outer size.
        const QRegularExpression numbers(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
        const auto m = numbers.match(windowProperty(QStringLiteral("_NET_FRAME_EXTENTS")));
        QVERIFY(m.hasMatch());
        const int width = 260 + m.captured(1).toInt() + m.captured(2).toInt();
        const int height = 200 + m.captured(3).toInt() + m.captured(4).toInt();
        QVERIFY2(waitFor([&] {
                     return savedValue(QStringLiteral("MainFormWidth")).toInt() == width &&
                            savedValue(QStringLiteral("MainFormHeight")).toInt() == height;
                 }),
                 qPrintable(savedValue(QStringLiteral("MainFormWidth"))));
        const QString info = run(QStringLiteral("xwininfo"), {"-id", m_window});
        const QRegularExpression corner(
            QStringLiteral("Absolute upper-left X:\\s+(\\d+)\\s+Absolute upper-left Y:\\s+(\\d+)"));
        const auto c = corner.match(info);
        QVERIFY(c.hasMatch());
        QVERIFY(waitFor([&] {
            return savedValue(QStringLiteral("MainFormLeft")).toInt() ==
                       c.captured(1).toInt() - m.captured(1).toInt() &&
                   savedValue(QStringLiteral("MainFormTop")).toInt() ==
                       c.captured(2).toInt() - m.captured(3).toInt();
        }));
        QVERIFY(closeApp());
    }

    void storedSizeIsOuter_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("width only") << QByteArray("[Tolvaren]\r\nMainFormWidth=260\r\n");
        QTest::newRow("height only") << QByteArray("[Tolvaren]\r\nMainFormHeight=220\r\n");
        QTest::newRow("all four") << QByteArray("[Tolvaren]\r\nMainFormLeft=150\r\nMainFormTop=90"
                                                "\r\nMainFormWidth=260\r\nMainFormHeight=220\r\n");
    }

    void storedSizeIsOuter()
    {
        QFETCH(QByteArray, settings);
        QVERIFY(writeSettings(settings));
        const TIniFile given(settingsPath());
        QStringList first;
        for (int run = 0; run < 2; ++run) {
            QVERIFY(startApp());
            QVERIFY(closeApp());
            QStringList figures;
            for (const char* key :
                 {"MainFormLeft", "MainFormTop", "MainFormWidth", "MainFormHeight"}) {
                figures << savedValue(QString::fromLatin1(key));
                // A stored figure comes back as it was: it is the outer one.
                const QString stored = given.ReadString(Section, QString::fromLatin1(key), {});
                if (!stored.isEmpty())
                    QCOMPARE(figures.last(), stored);
            }
            if (run == 0)
                first = figures;
            else
                QCOMPARE(figures, first); // a run that changes nothing changes no figure
        }
    }

    void lateWindowManagerStillFitsTheFrame()
    {
        // The window is shown before any window manager runs; one starts a good while later.
        QProcess xvfb, wm;
        const QString shared = m_display;
        const auto restore = qScopeGuard([&] { m_display = shared; });
        QVERIFY(startXServer(xvfb));
        QVERIFY(writeSettings("[Tolvaren]\r\nMainFormLeft=150\r\nMainFormTop=90\r\n"
                              "MainFormWidth=260\r\nMainFormHeight=220\r\n"));
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(environment());
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->start(QStringLiteral(TOLVAREN_PROGRAM), {});
        m_window = findWindow(WindowTitle);
        QVERIFY(!m_window.isEmpty());
        QTest::qWait(1500); // the scenario itself: the frame comes long after the window
        QVERIFY(startWindowManager(wm));
        QVERIFY(waitFor([&] { return framed(m_window); }));
        QVERIFY(closeApp());
        QCOMPARE(savedValue(QStringLiteral("MainFormWidth")), QStringLiteral("260"));
        QCOMPARE(savedValue(QStringLiteral("MainFormHeight")), QStringLiteral("220"));
        QCOMPARE(savedValue(QStringLiteral("MainFormLeft")), QStringLiteral("150"));
        QCOMPARE(savedValue(QStringLiteral("MainFormTop")), QStringLiteral("90"));
        wm.terminate();
        wm.waitForFinished(3000);
        xvfb.terminate();
        xvfb.waitForFinished(3000);
    }

    void terminationSignalSaves()
    {
        // The background save cannot land (the disk is full), so the save on SIGTERM is the only
        // way the phrase reaches the file.
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system for the settings folder");
        QVERIFY(mountSmallDisk());
        const auto unmount = qScopeGuard([&] { unmountSmallDisk(); });
        QVERIFY(startApp());
        QVERIFY(fillDisk());
        QVERIFY(addPhrase(QStringLiteral("saved on SIGTERM")));
        QVERIFY2(answerBox(QStringLiteral("Tolvaren")), "no error box for the failed save");
        QVERIFY(freeDisk());
        QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("<none>"));
        ::kill(pid_t(m_app->processId()), SIGTERM);
        QVERIFY(m_app->waitForFinished(10000));
        QCOMPARE(m_app->exitCode(), 0);
        QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("saved on SIGTERM"));
    }

    void terminationSignalEndsEvenWhenTheSaveFails()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system for the settings folder");
        QVERIFY(mountSmallDisk());
        const auto unmount = qScopeGuard([&] { unmountSmallDisk(); });
        QVERIFY(startApp({}, true));
        QVERIFY(fillDisk());
        QVERIFY(addPhrase(QStringLiteral("cannot be saved")));
        QVERIFY2(answerBox(QStringLiteral("Tolvaren")), "no error box for the failed save");
        ::kill(pid_t(m_app->processId()), SIGTERM);
        QVERIFY2(m_app->waitForFinished(10000), "SIGTERM did not end the program");
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        const QString said = QString::fromUtf8(m_app->readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("mirvake.ini に書き込めません")) &&
                     said.contains(QStringLiteral("lost")),
                 qPrintable(said));
    }

    void secondStartHandsOver()
    {
        QVERIFY(startApp());
        xdotool({"windowminimize", "--sync", m_window});
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(TOLVAREN_PROGRAM), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The running copy comes forward; there is still one window, and it keeps running.
        QVERIFY(waitFor([&] { return framed(m_window); }));
        QCOMPARE(visibleWindows(WindowTitle).size(), 1);
        QCOMPARE(m_app->state(), QProcess::Running);
        QVERIFY(closeApp());
        // A copy that was killed leaves nothing in the way of the next start.
        QVERIFY(startApp());
        m_app->kill();
        QVERIFY(m_app->waitForFinished());
        QVERIFY(startApp());
        QVERIFY(closeApp());
    }

    void editSurvivesSigkill()
    {
        QVERIFY(startApp());
        QVERIFY(addPhrase(QStringLiteral("kept without a close")));
        QVERIFY2(
            waitFor([&] { return savedValue(QStringLiteral("Name1")) == u"kept without a close"; }),
            "the edit did not reach the file while the program ran");
        m_app->kill();
        QVERIFY(m_app->waitForFinished());
        QCOMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("1"));
        QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("kept without a close"));
    }

    void editSurvivesTheXServerDying()
    {
        // A desktop of its own, since this test kills it.
        QProcess xvfb, wm;
        const QString shared = m_display;
        const auto restore = qScopeGuard([&] { m_display = shared; });
        QVERIFY(startDesktop(xvfb, wm));
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=1\r\nName1=old\r\n"));
        QVERIFY(startApp());
        QVERIFY(addPhrase(QStringLiteral("new")));
        QVERIFY(waitFor([&] { return savedValue(QStringLiteral("Name2")) == u"new"; }));
        xvfb.kill();
        xvfb.waitForFinished();
        QVERIFY(m_app->waitForFinished(10000));
        wm.waitForFinished(3000);
        QCOMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("2"));
        QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("old"));
        QCOMPARE(savedValue(QStringLiteral("Name2")), QStringLiteral("new"));
    }

    void fileReplacedWhileRunning()
    {
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=1\r\nName1=before\r\n"));
        QVERIFY(startApp());
        // As editors and sync tools do: a whole new file renamed over the old one.
        const QString next = settingsPath() + QStringLiteral(".new");
        {
            QFile file(next);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Tolvaren]\r\nNameCount=2\r\nName1=synced one\r\nName2=synced two\r\n");
        }
        QVERIFY(::rename(QFile::encodeName(next).constData(),
                         QFile::encodeName(settingsPath()).constData()) == 0);
        QVERIFY2(waitFor([&] {
                     click(listRow(1), 1, 2);
                     return clipboard() == u"synced two";
                 }),
                 "the new phrases were not shown");
        QVERIFY(closeApp());
        QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("synced one"));
        QCOMPARE(savedValue(QStringLiteral("Name2")), QStringLiteral("synced two"));
    }

    void deletedPhraseLeavesTheFile()
    {
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=3\r\nName1=a\r\nName2=b\r\n"
                              "Name3=my secret address\r\n"));
        QVERIFY(startApp());
        const int before = programWindows();
        click(listRow(2), 3); // selects the phrase and opens the menu
        QVERIFY(waitFor([&] { return programWindows() > before; }));
        xdotool({"key", "d"});
        QVERIFY2(answerBox(QStringLiteral("警告")), "the delete confirmation did not open");
        QVERIFY(waitFor([&] { return savedValue(QStringLiteral("NameCount")) == u"2"; }));
        QVERIFY(closeApp());
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains("secret") && !bytes.contains("Name3"), bytes.constData());
    }

    void colourDialogWritesNoOtherFile()
    {
        const QByteArray theirs = "[Qt]\ncustomColors=4294901760, 4278255360\n";
        QVERIFY(QDir().mkpath(m_config->filePath(QStringLiteral("QtProject"))));
        const QString qtConf = m_config->filePath(QStringLiteral("QtProject.conf"));
        {
            QFile file(qtConf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(theirs);
        }
        QVERIFY(startApp());
        click(QPoint(126, 138)); // the colour button
        const QString dialog = findWindow(QStringLiteral("Select Color"));
        QVERIFY2(!dialog.isEmpty(), "the colour dialog did not open");
        key(QStringLiteral("Return"), dialog);
        QVERIFY(waitFor([&] { return visibleWindows(QStringLiteral("Select Color")).isEmpty(); }));
        QVERIFY(closeApp());
        QCOMPARE(QFile(qtConf).size(), qint64(theirs.size()));
        QFile file(qtConf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), theirs);
        QStringList files;
        QDirIterator it(m_config->path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(m_config->path()).relativeFilePath(it.next());
        files.sort();
        QCOMPARE(files, QStringList({"QtProject.conf", "tolvaren/mirvake.ini"}));
    }

    void unreadableFileIsNeverReplacedAndMergedOnceReadable()
    {
        // Unreadable for its owner; root reads any file, so the program runs as nobody then.
        const QByteArray contents = "[Tolvaren]\r\nNameCount=1\r\nName1=precious\r\n"
                                    "[Other]\r\nkey=value\r\n";
        QVERIFY(writeSettings(contents));
        QVERIFY(QFile::setPermissions(settingsPath(), QFileDevice::WriteOwner));
        QStringList prefix;
        if (::geteuid() == 0) {
            for (const QString& path :
                 {m_config->path(), m_config->filePath(QStringLiteral("tolvaren")), settingsPath(),
                  m_runtime->path()})
                QVERIFY(run(QStringLiteral("chown"), {"nobody:nogroup", path}).isEmpty());
            prefix =
                QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        }
        m_app = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HOME"), m_config->path());
        m_app->setProcessEnvironment(env);
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList command = prefix + QStringList{QStringLiteral(TOLVAREN_PROGRAM)};
        m_app->start(command.first(), command.mid(1));
        QVERIFY(m_app->waitForStarted());
        QVERIFY2(answerBox(QStringLiteral("Tolvaren")), "no error box at start");
        m_window = findWindow(WindowTitle);
        QVERIFY(!m_window.isEmpty());
        QVERIFY(waitFor([&] { return framed(m_window); }));
        // A change and then the close: each save refuses, and the window stays open.
        QVERIFY(addPhrase(QStringLiteral("new 1")));
        QVERIFY2(answerBox(QStringLiteral("Tolvaren")), "no error box for the refused save");
        requestClose(m_window);
        QVERIFY2(answerBox(QStringLiteral("Tolvaren")), "no error box when closing");
        QCOMPARE(m_app->state(), QProcess::Running);
        QVERIFY(!visibleWindows(WindowTitle).isEmpty());
        {
            QFile file(settingsPath()); // root reads it; the program could not
            if (::geteuid() == 0) {
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), contents);
            }
        }
        // Readable again: the file's phrases and the one added meanwhile are merged.
        QVERIFY(QFile::setPermissions(settingsPath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY2(waitFor([&] {
                     return savedPhrases() == QStringList({"precious", "new 1"});
                 }),
                 qPrintable(savedPhrases().join(u'|')));
        QVERIFY(addPhrase(QStringLiteral("new 2")));
        QVERIFY(closeApp());
        QCOMPARE(savedPhrases(), QStringList({"precious", "new 1", "new 2"}));
        QCOMPARE(TIniFile(settingsPath()).ReadString(QStringLiteral("Other"), "key", {}),
                 QStringLiteral("value"));
    }

    void fullDiskThenSync()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system for the settings folder");
        QVERIFY(mountSmallDisk());
        const auto unmount = qScopeGuard([&] { unmountSmallDisk(); });
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=1\r\nName1=A\r\n"));
        QVERIFY(startApp());
        QVERIFY(fillDisk());
        QVERIFY(addPhrase(QStringLiteral("mine 1")));
        QVERIFY2(answerBox(QStringLiteral("Tolvaren")), "no error box for the failed save");
        QVERIFY(addPhrase(QStringLiteral("mine 2"))); // the box says it once
        QVERIFY(freeDisk());
        QVERIFY(replaceSettings("[Tolvaren]\r\nNameCount=2\r\nName1=A\r\nName2=synced\r\n"));
        // The outside phrase and both of the user's, shown and saved without a close.
        QVERIFY2(waitFor([&] { return savedPhrases().size() == 4; }),
                 qPrintable(savedPhrases().join(u'|')));
        QVERIFY(closeApp());
        QCOMPARE(savedPhrases(), QStringList({"A", "mine 1", "mine 2", "synced"}));
    }

    void undoByKey_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("delete") << "delete";
        QTest::newRow("drag") << "drag";
    }

    void undoByKey()
    {
        QFETCH(QString, change);
        const QStringList abcd{"A", "B", "C", "D"};
        QVERIFY(writeSettings(
            "[Tolvaren]\r\nNameCount=4\r\nName1=A\r\nName2=B\r\nName3=C\r\nName4=D\r\n"));
        QVERIFY(startApp());
        if (change == u"delete") {
            const int before = programWindows();
            click(listRow(1), 3); // selects B and opens the menu
            QVERIFY(waitFor([&] { return programWindows() > before; }));
            xdotool({"key", "d"});
            QVERIFY2(answerBox(QStringLiteral("警告")), "the delete confirmation did not open");
            QVERIFY(waitFor([&] { return savedPhrases() == QStringList({"A", "C", "D"}); }));
        } else {
            QVERIFY(drag(listRow(3), listRow(1)));
            QVERIFY(waitFor([&] { return savedPhrases() == QStringList({"A", "D", "B", "C"}); }));
        }
        key(QStringLiteral("ctrl+z"));
        QVERIFY2(waitFor([&] { return savedPhrases() == abcd; }),
                 qPrintable(savedPhrases().join(u'|')));
        QVERIFY(closeApp());
        QCOMPARE(savedPhrases(), abcd);
    }

    void waylandKeepsStoredPlace_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QRect>("saved"); // an empty size: the size is not checked
        QTest::newRow("stored place and size")
            << QByteArray("[Tolvaren]\r\nMainFormLeft=150\r\nMainFormTop=90\r\n"
                          "MainFormWidth=260\r\nMainFormHeight=220\r\nNameCount=1\r\n"
                          "Name1=wayland\r\n")
            << QRect(150, 90, 260, 220);
        QTest::newRow("first start: the designed place") << QByteArray() << QRect(200, 110, 0, 0);
    }

    void waylandKeepsStoredPlace()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QRect, saved);
        // A headless Wayland compositor of our own: the program runs there too, and since
        // Wayland lets no program know or choose its place, the stored place stays as it was.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty(),
                 "this test needs weston (make test installs it)");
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
        QVERIFY(waitFor(
            [&] { return QFile::exists(runtime.filePath(QStringLiteral("tolvaren-test"))); },
            15000));

        if (!settings.isEmpty())
            QVERIFY(writeSettings(settings));
        QProcess app;
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("tolvaren-test"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(TOLVAREN_PROGRAM), {});
        QVERIFY(app.waitForStarted());
        // Its event loop runs once it listens for later starts.
        QVERIFY2(waitFor([&] {
                     return !QDir(runtime.path())
                                 .entryList({QStringLiteral("tolvaren-*.socket")}, QDir::System)
                                 .isEmpty();
                 }),
                 "the program did not start under Wayland");
        QCOMPARE(app.state(), QProcess::Running);
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
        weston.terminate();
        weston.waitForFinished(5000);

        const TIniFile file(settingsPath());
        QCOMPARE(file.ReadInteger(Section, QStringLiteral("MainFormLeft"), 0), saved.left());
        QCOMPARE(file.ReadInteger(Section, QStringLiteral("MainFormTop"), 0), saved.top());
        if (!saved.size().isEmpty()) {
            QCOMPARE(file.ReadInteger(Section, QStringLiteral("MainFormWidth"), 0), saved.width());
            QCOMPARE(file.ReadInteger(Section, QStringLiteral("MainFormHeight"), 0),
                     saved.height());
            QCOMPARE(file.ReadString(Section, QStringLiteral("Name1"), {}),
                     QStringLiteral("wayland"));
        }
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_e2e.moc"
