#pragma once

// What the end-to-end tests need: an X server of their own with a window manager, the real
// program started with settings and runtime folders of its own, driven with xdotool and read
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

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

inline const QString WindowTitle = QStringLiteral("Tolvaren 2.2.1");
inline const QString Section = QStringLiteral("Tolvaren");

// Client-area points of the window's controls at the designed size.
inline const QPoint StayOnTopBox(10, 137);
inline const QPoint PageTwo(170, 138);
inline const QPoint PageOne(151, 138);
inline const QPoint PanelButton(190, 138);
inline const QPoint ItalicBox(22, 80);
inline const QPoint ExtendedUse(156, 72);
inline QPoint listRow(int row)
{
    return {40, 1 + 13 * row + 6};
}

// Polls `done` until it holds or the time is up.
// How long the program may take to open or close its window: long enough for a machine three
// times slower than ours that is busy with a build beside it, where a save's fsync waits for the
// build's writes to reach the disk.
inline constexpr int ProgramWaitMs = 30000;

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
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

// The start of a python3 script that asks the X server through libX11 (no extra tools).
inline const QString X11Prologue =
    QStringLiteral("import ctypes, sys\n"
                   "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
                   "x.XOpenDisplay.restype = ctypes.c_void_p\n"
                   "x.XInternAtom.restype = ctypes.c_ulong\n"
                   "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n");

// What a script needs to send a client message to the root window, as a pager or a program
// asks the window manager for something: the message's layout and XSendEvent.
inline const QString X11RootMessage =
    QStringLiteral("x.XDefaultRootWindow.restype = ctypes.c_ulong\n"
                   "x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]\n"
                   "class Message(ctypes.Structure):\n"
                   "    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong),\n"
                   "                ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),\n"
                   "                ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),\n"
                   "                ('format', ctypes.c_int), ('l', ctypes.c_long * 5),\n"
                   "                ('pad', ctypes.c_long * 12)]\n"
                   "x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,\n"
                   "                         ctypes.c_long, ctypes.POINTER(Message)]\n"
                   "x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
                   "def send_to_root(d, message):\n"
                   "    x.XSendEvent(d, x.XDefaultRootWindow(d), 0, (1 << 19) | (1 << 20),\n"
                   "                 ctypes.byref(message))\n"
                   "    # Until the server has taken it: a busy Xvfb dropped a request sent just\n"
                   "    # before its client ended (XFlush only writes it).\n"
                   "    x.XSync(d, 0)\n");

class TDesktopTest : public QObject {
protected:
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

    // Activates a window and waits until the window manager has done all it was asked before.
    // The active-window property changes when the window manager has focused the window, but an
    // activation it was asked for while it was already focusing that window (a box closing hands
    // the focus back) comes later, and focusing the window again then closes a popup menu opened
    // in between. Asked for the frame of a window of our own, the window manager answers after
    // everything queued before it.
    void activate(const QString& window)
    {
        xdotool({"windowactivate", "--sync", window});
        static const QString script =
            X11Prologue + X11RootMessage +
            QStringLiteral(
                "import select, time\n"
                "x.XCreateSimpleWindow.restype = ctypes.c_ulong\n"
                "x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,\n"
                "    ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,\n"
                "    ctypes.c_ulong]\n"
                "x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]\n"
                "x.XConnectionNumber.argtypes = [ctypes.c_void_p]\n"
                "x.XPending.argtypes = [ctypes.c_void_p]\n"
                "x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]\n"
                "class Property(ctypes.Structure):\n"
                "    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong),\n"
                "                ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),\n"
                "                ('window', ctypes.c_ulong), ('atom', ctypes.c_ulong),\n"
                "                ('time', ctypes.c_ulong), ('state', ctypes.c_int),\n"
                "                ('pad', ctypes.c_long * 20)]\n"
                "d = x.XOpenDisplay(None)\n"
                "w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)\n"
                "x.XSelectInput(d, w, 1 << 22)\n" // PropertyChangeMask
                "extents = x.XInternAtom(d, b'_NET_FRAME_EXTENTS', 0)\n"
                "m = Message(type=33, window=w, format=32,\n"
                "            message_type=x.XInternAtom(d, b'_NET_REQUEST_FRAME_EXTENTS', 0))\n"
                "send_to_root(d, m)\n"
                "deadline = time.monotonic() + 10\n"
                "e = Property()\n"
                "while time.monotonic() < deadline:\n"
                "    while x.XPending(d):\n"
                "        x.XNextEvent(d, ctypes.byref(e))\n"
                "        if e.type == 28 and e.atom == extents:\n" // PropertyNotify
                "            sys.exit(0)\n"
                "    select.select([x.XConnectionNumber(d)], [], [], 0.05)\n"
                "sys.exit(1)\n");
        int answered = -1;
        run(QStringLiteral("python3"), {"-c", script}, {}, &answered);
        if (answered != 0)
            qWarning("the window manager did not answer after activating %s", qPrintable(window));
    }

    void key(const QString& keys, const QString& window = {})
    {
        activate(window.isEmpty() ? m_window : window);
        xdotool({"key", "--clearmodifiers", keys});
    }

    QString clipboard() { return run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}); }

    // The window that owns a selection, 0 for none (asked of the X server through libX11).
    qulonglong selectionOwner(const QString& selection)
    {
        static const QString script =
            X11Prologue +
            QStringLiteral(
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

    // Shown windows of that title; of one process only when `pid` is given.
    QStringList visibleWindows(const QString& title, qint64 pid = 0)
    {
        QStringList args{"search", "--onlyvisible"};
        if (pid) // every condition, not any of them
            args << "--all"
                 << "--pid" << QString::number(pid);
        args << "--name" << QStringLiteral("^%1$").arg(QRegularExpression::escape(title));
        const QString ids = xdotool(args).trimmed();
        return ids.isEmpty() ? QStringList() : ids.split(u'\n');
    }

    QString findWindow(const QString& title, int timeoutMs = 10000, qint64 pid = 0)
    {
        QString found;
        waitFor(
            [&] {
                const QStringList ids = visibleWindows(title, pid);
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
        return startAppAs(QStringLiteral(TOLVAREN_PROGRAM), args, environment(), keepErrors);
    }

    // The program through `program` (a shell that sets up what QProcess cannot, then runs it
    // in its own place), in `env`.
    [[nodiscard]] bool startAppAs(const QString& program, const QStringList& args,
                                  const QProcessEnvironment& env, bool keepErrors = false)
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(env);
        m_app->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                                : QProcess::ForwardedErrorChannel);
        m_app->start(program, args);
        if (!m_app->waitForStarted()) {
            qWarning("the program did not start");
            return false;
        }
        m_window = findWindow(WindowTitle, ProgramWaitMs, m_app->processId());
        if (m_window.isEmpty()) {
            qWarning("the window did not appear within %d s", ProgramWaitMs / 1000);
            describeStuckProgram();
            return false;
        }
        if (!waitFor([&] { return framed(m_window); }, ProgramWaitMs)) {
            qWarning("the window manager did not frame the window within %d s",
                     ProgramWaitMs / 1000);
            return false;
        }
        return true;
    }

    // Asks the window manager to close the window, as its close box does (_NET_CLOSE_WINDOW to
    // the root window); unlike a key, this needs no focus.
    void requestClose(const QString& window)
    {
        static const QString script =
            X11Prologue + X11RootMessage +
            QStringLiteral("d = x.XOpenDisplay(None)\n"
                           "e = Message(type=33, window=int(sys.argv[1]), format=32,\n"
                           "            message_type=x.XInternAtom(d, b'_NET_CLOSE_WINDOW', 0))\n"
                           "e.l[1] = 2\n"
                           "send_to_root(d, e)\n");
        run(QStringLiteral("python3"), {"-c", script, window});
    }

    // What a program that did not open or close its window as asked is doing: its windows, and
    // where each of its threads stands (where gdb is installed).
    void describeStuckProgram()
    {
        if (m_app->state() != QProcess::Running) {
            qWarning("it has ended, with %s %d",
                     m_app->exitStatus() == QProcess::NormalExit ? "exit code" : "signal",
                     m_app->exitCode());
            return;
        }
        const QString pid = QString::number(m_app->processId());
        if (!m_window.isEmpty())
            qWarning("its window: %s", qPrintable(run(QStringLiteral("xwininfo"), {"-id", m_window})
                                                      .split(u'\n')
                                                      .filter(u"Map State")
                                                      .join(u' ')
                                                      .simplified()));
        QStringList windows;
        for (const QString& id : xdotool({"search", "--pid", pid}).split(u'\n', Qt::SkipEmptyParts))
            windows << id + u' ' + xdotool({"getwindowname", id}).trimmed();
        qWarning("its windows: %s", qPrintable(windows.join(QStringLiteral(", "))));
        if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
            return;
        QProcess gdb;
        gdb.start(QStringLiteral("gdb"), {"-p", pid, "-batch", "-ex", "thread apply all bt 25"});
        if (gdb.waitForFinished(60000))
            qWarning("%s", gdb.readAllStandardOutput().constData());
    }

    // Closes the window through the window manager and waits for the program to end.
    [[nodiscard]] bool closeApp()
    {
        requestClose(m_window);
        if (!m_app->waitForFinished(ProgramWaitMs)) {
            qWarning("the program did not end within %d s of the window manager's close request",
                     ProgramWaitMs / 1000);
            describeStuckProgram();
            return false;
        }
        if (m_app->exitStatus() != QProcess::NormalExit || m_app->exitCode() != 0) {
            if (m_app->exitStatus() == QProcess::NormalExit)
                qWarning("the program ended with exit code %d", m_app->exitCode());
            else
                qWarning("the program crashed");
            return false;
        }
        return true;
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

    // The program's shown windows with their titles, for a failure's message.
    QString describeProgramWindows()
    {
        QStringList out;
        const QString ids =
            xdotool({"search", "--onlyvisible", "--pid", QString::number(m_app->processId())});
        for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts))
            out << id + u' ' + xdotool({"getwindowname", id}).trimmed();
        out << QStringLiteral("active: ") + xdotool({"getactivewindow"}).trimmed();
        return out.join(QStringLiteral("; "));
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
        activate(dialog);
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
        // As the user would: the window is the active one when its list is clicked. After a box
        // closes, the window manager may give the focus elsewhere, and a click on a window
        // without it first goes through the window manager's own grab.
        activate(m_window);
        const int before = programWindows();
        click(listRow(8), 3);
        if (!waitFor([&] { return programWindows() > before; })) {
            qWarning("the popup menu did not open; the program's windows: %s",
                     qPrintable(describeProgramWindows()));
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

    // Claims a display number before any X server starts on it: its lock file, whole at once,
    // naming this test's process, as X servers make theirs (written beside, then linked in: an X
    // server that finds a lock shorter than its 11 bytes takes it for a bogus one and takes the
    // number, and one created empty and written after was that for a moment). Xvfb left to pick
    // a display itself could take one that an X server in another network namespace (a test
    // beside this one) picked too, and either one's end removed the other's socket file.
    static int claimDisplay(QByteArray* lock)
    {
        const QByteArray pid =
            QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n';
        for (int n = 20; n < 1000; ++n) {
            *lock = "/tmp/.X" + QByteArray::number(n) + "-lock";
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            const QByteArray part =
                "/tmp/.tX" + QByteArray::number(n) + "-lock." + QByteArray::number(::getpid());
            for (int attempt = 0; attempt < 2; ++attempt) {
                ::unlink(part.constData());
                const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL, 0444);
                if (fd < 0)
                    break;
                const bool written = ::write(fd, pid.constData(), size_t(pid.size())) == pid.size();
                ::close(fd);
                const bool linked = written && ::link(part.constData(), lock->constData()) == 0;
                const int linkError = errno;
                ::unlink(part.constData());
                if (linked)
                    return n;
                if (!written || linkError != EEXIST)
                    break;
                // A lock whose process is gone is stale, as X servers count it.
                QFile held(QString::fromLatin1(*lock));
                if (!held.open(QIODevice::ReadOnly))
                    break;
                const qint64 owner = held.readAll().trimmed().toLongLong();
                if (owner <= 0 || ::kill(pid_t(owner), 0) == 0 || errno != ESRCH)
                    break;
                ::unlink(lock->constData());
            }
        }
        return -1;
    }

    [[nodiscard]] bool startXServer(QProcess& xvfb)
    {
        QByteArray lock;
        const int display = claimDisplay(&lock);
        if (display < 0) {
            qWarning("no free X display");
            return false;
        }
        QObject::connect(
            &xvfb, &QProcess::finished, &xvfb, [lock] { ::unlink(lock.constData()); },
            Qt::SingleShotConnection);
        // Xvfb tells on its standard output when it is ready; the lock is already ours.
        xvfb.setStandardErrorFile(QProcess::nullDevice());
        xvfb.start(QStringLiteral("Xvfb"),
                   {u':' + QString::number(display), "-nolock", "-displayfd", "1", "-screen", "0",
                    "1024x768x24", "-nolisten", "tcp"});
        if (!xvfb.waitForStarted()) {
            ::unlink(lock.constData());
            return false;
        }
        QByteArray out;
        if (!waitFor(
                [&] {
                    xvfb.waitForReadyRead(100);
                    out += xvfb.readAllStandardOutput();
                    return out.contains('\n');
                },
                30000)) {
            qWarning("Xvfb did not say it was ready");
            return false;
        }
        m_display = u':' + QString::fromLatin1(out.trimmed());
        return true;
    }

    [[nodiscard]] bool startWindowManager(QProcess& wm)
    {
        // What the window manager prints goes to a file (a pipe nobody reads would stop it),
        // to be shown if it does not come up. Started again if it ends before it is up.
        static QTemporaryDir logs;
        const QString log = logs.filePath(QStringLiteral("openbox.log"));
        wm.setStandardOutputFile(QProcess::nullDevice());
        wm.setStandardErrorFile(log, QIODevice::Append);
        wm.setProcessEnvironment(environment());
        for (int attempt = 0; attempt < 3; ++attempt) {
            wm.start(QStringLiteral("openbox"), {"--sm-disable"});
            if (!wm.waitForStarted())
                break;
            if (waitFor(
                    [&] { return windowManagerRunning() || wm.state() == QProcess::NotRunning; },
                    60000) &&
                wm.state() == QProcess::Running)
                return true;
            wm.kill();
            wm.waitForFinished();
        }
        QFile printed(log);
        printed.open(QIODevice::ReadOnly);
        qWarning("openbox did not start: %s", printed.readAll().constData());
        return false;
    }
};
