// End to end: the real program under Xvfb with a window manager, driven with xdotool and read
// through the real X clipboard with xclip, the window's properties and the settings file.
#include "desktop.h"
#include "settings/codec.h"

#include <QDirIterator>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestEndToEnd : public TDesktopTest {
    Q_OBJECT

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
        // The icon comes after the first paint, in every size a panel asks for.
        QTRY_VERIFY_WITH_TIMEOUT(
            windowProperty(QStringLiteral("_NET_WM_ICON")).contains(u"Icon (16 x 16)"), 5000);
        QVERIFY(windowProperty(QStringLiteral("_NET_WM_ICON")).contains(u"Icon (48 x 48)"));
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

    // Ctrl+F, a few letters in another case, Return: the first match is on the clipboard;
    // Escape gives the whole page back with that phrase selected.
    void findThenCopy()
    {
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=4\r\nName1=goodbye\r\n"
                              "Name2=\"say Hello there\"\r\nName3=hello again\r\nName4=x\r\n"));
        QVERIFY(startApp());
        key(QStringLiteral("ctrl+f"));
        xdotool({"type", "--delay", "20", "HELLO"});
        key(QStringLiteral("Return"));
        QVERIFY(waitFor([&] { return clipboard() == u"say Hello there"; }));
        // Down into the matches: the second match is the page's third phrase.
        key(QStringLiteral("Down"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("ctrl+c"));
        QVERIFY(waitFor([&] { return clipboard() == u"hello again"; }));
        key(QStringLiteral("Escape"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        QVERIFY(waitFor([&] { return clipboard() == u"x"; }));
        QVERIFY(closeApp());
    }

    // With 貼り付けまで行う on, Return copies and pastes into the window the user came from: a
    // terminal here, which takes Shift+Insert and the primary selection. A window that has
    // gone gets nothing, and the keys stay.
    void pasteIntoTheWindowTheUserCameFrom()
    {
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=2\r\nName1=pasted phrase\r\n"
                              "Name2=second\r\nPasteAfterCopy=1\r\n"));
        QTemporaryDir work;
        const QString out = work.filePath(QStringLiteral("typed"));
        QProcess terminal;
        terminal.setProcessEnvironment(environment());
        terminal.setStandardErrorFile(QProcess::nullDevice());
        terminal.start(QStringLiteral("xterm"),
                       {"-T", "paste-target", "-e", "sh", "-c", "cat > '" + out + "'"});
        QVERIFY2(terminal.waitForStarted(), "this test needs xterm (make test installs it)");
        const auto stop = qScopeGuard([&] {
            terminal.kill();
            terminal.waitForFinished();
        });
        const QString target =
            findWindow(QStringLiteral("paste-target"), 10000, terminal.processId());
        QVERIFY(!target.isEmpty());
        xdotool({"windowactivate", "--sync", target});
        QVERIFY(startApp());
        key(QStringLiteral("Return")); // activates the program, then copies
        QVERIFY(waitFor([&] { return clipboard() == u"pasted phrase"; }));
        QVERIFY2(waitFor([&] { return xdotool({"getactivewindow"}).trimmed() == target; }),
                 "the keys did not go back to the terminal");
        key(QStringLiteral("Return"), target);
        QVERIFY(waitFor([&] {
            QFile typed(out);
            return typed.open(QIODevice::ReadOnly) && typed.readAll() == "pasted phrase\n";
        }));

        // The terminal closes: the next copy pastes nowhere.
        terminal.kill();
        QVERIFY(terminal.waitForFinished());
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        // The clipboard answers once the copy's handler has returned, and with the window gone
        // that handler sends nothing and activates nothing.
        QVERIFY(waitFor([&] { return clipboard() == u"second"; }));
        QCOMPARE(xdotool({"getactivewindow"}).trimmed(), m_window);
        QVERIFY(closeApp());
    }

    // The root's active window may still name a window of the last run (a window manager that
    // keeps it, or none at all), whose id this run's window gets again: a copy then pastes
    // into the program itself.
    void pasteNeverGoesIntoTheProgramItself()
    {
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=2\r\nName1=needle one\r\n"
                              "Name2=xx needleneedle one\r\nPasteAfterCopy=1\r\n"));
        QVERIFY(startApp());
        const QString last = m_window;
        m_app->kill();
        QVERIFY(m_app->waitForFinished());
        QVERIFY(setActiveWindow(last.toUInt()));
        QVERIFY(startApp());
        if (m_window != last)
            QSKIP("the X server gave this run's window another id than the last run's");
        key(QStringLiteral("ctrl+f"));
        xdotool({"type", "--delay", "20", "needle"});
        key(QStringLiteral("Return"));
        QVERIFY(waitFor([&] { return clipboard() == u"needle one"; }));
        // Had the copy gone into the find field, its text would now find only the second.
        run(QStringLiteral("xclip"), {"-selection", "clipboard", "-i", "/dev/null"});
        QVERIFY(waitFor([&] { return clipboard().isEmpty(); }));
        key(QStringLiteral("Return"));
        QVERIFY(waitFor([&] { return !clipboard().isEmpty(); }));
        QCOMPARE(clipboard(), QStringLiteral("needle one"));
        QVERIFY(closeApp());
    }

    // Sets the root window's _NET_ACTIVE_WINDOW as a window manager does.
    bool setActiveWindow(quint32 window)
    {
        xcb_connection_t* c = xcb_connect(m_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(c))
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
        if (atom)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32, 1,
                                &window);
        free(atom);
        xcb_flush(c);
        xcb_disconnect(c);
        return atom != nullptr;
    }

    void pasteIntoABrowserField_data()
    {
        QTest::addColumn<bool>("pasteAfterCopy");
        QTest::newRow("paste after copy") << true;
        QTest::newRow("copy only") << false;
    }

    void pasteIntoABrowserField()
    {
        QFETCH(bool, pasteAfterCopy);
        QVERIFY(
            writeSettings(QByteArray("[Tolvaren]\r\nNameCount=2\r\nName1=こんにちは <B>chat</B>\r\n"
                                     "Name2=よろしく\r\n") +
                          (pasteAfterCopy ? "PasteAfterCopy=1\r\n" : "")));
        // A chat's message box: the page shows in its title what the field holds.
        QTemporaryDir work;
        QFile page(work.filePath(QStringLiteral("chat.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!DOCTYPE html><meta charset=\"utf-8\"><title>chat:</title>"
                   "<textarea id=\"t\" autofocus></textarea><script>"
                   "const t = document.getElementById('t');"
                   "t.addEventListener('input', () => { document.title = 'chat:' + t.value; });"
                   "t.focus();</script>");
        page.close();
        QProcess browser;
        browser.setProcessEnvironment(environment());
        const QString log = work.filePath(QStringLiteral("browser.log"));
        browser.setStandardOutputFile(log);
        browser.setStandardErrorFile(log);
        // In a network of its own: a browser calls home, and this test reaches nothing outside.
        QStringList args{QStringLiteral("chromium"),
                         "--user-data-dir=" + work.filePath(QStringLiteral("profile")),
                         "--no-first-run",
                         "--no-default-browser-check",
                         "--disable-gpu",
                         "--password-store=basic",
                         "--app=file://" + page.fileName()};
        if (::getuid() == 0)
            args.insert(1, QStringLiteral("--no-sandbox")); // its sandbox refuses root
        // A group of its own, so that its helpers end too before the profile is removed.
        browser.setChildProcessModifier([] { ::setsid(); });
        browser.start(QStringLiteral(TOLVAREN_OWN_NETWORK), args);
        QVERIFY(browser.waitForStarted());
        const pid_t group = pid_t(browser.processId());
        const auto stop = qScopeGuard([&] {
            ::kill(-group, SIGTERM);
            if (!waitFor([&] { return ::kill(-group, 0) != 0; }, 10000))
                ::kill(-group, SIGKILL);
            browser.waitForFinished();
            waitFor([&] { return ::kill(-group, 0) != 0; }, 10000);
        });
        const QString target = findWindow(QStringLiteral("chat:"), 60000);
        if (target.isEmpty()) {
            QFile said(log);
            said.open(QIODevice::ReadOnly);
            qWarning("the browser said: %s", said.readAll().right(3000).constData());
        }
        QVERIFY2(!target.isEmpty(), "this test needs chromium (make test installs it)");
        const auto title = [&] { return xdotool({"getwindowname", target}).trimmed(); };
        xdotool({"windowactivate", "--sync", target});
        QVERIFY(startApp());
        click(listRow(0), 1, 2);
        QVERIFY(waitFor([&] { return clipboard() == u"こんにちは <B>chat</B>"; }));
        if (pasteAfterCopy) {
            QVERIFY2(waitFor([&] { return title() == u"chat:こんにちは <B>chat</B>"; }),
                     qPrintable(title()));
            QCOMPARE(xdotool({"getactivewindow"}).trimmed(), target);

            // By the keys alone: the desktop's shortcut starts the program again, which brings
            // the running window forward with the keys in the list; Down, Return, and the
            // phrase follows the first in the chat.
            QProcess shortcut;
            shortcut.setProcessEnvironment(environment());
            shortcut.start(QStringLiteral(TOLVAREN_PROGRAM), {});
            QVERIFY(shortcut.waitForFinished(10000));
            QCOMPARE(shortcut.exitCode(), 0);
            QVERIFY(waitFor([&] { return xdotool({"getactivewindow"}).trimmed() == m_window; }));
            xdotool({"key", "--clearmodifiers", "Down"});
            xdotool({"key", "--clearmodifiers", "Return"});
            QVERIFY2(waitFor([&] { return title() == u"chat:こんにちは <B>chat</B>よろしく"; }),
                     qPrintable(title()));
            QCOMPARE(xdotool({"getactivewindow"}).trimmed(), target);
        } else {
            // Nothing goes to the browser: the keys stay here, and what is typed there next is
            // all the field holds.
            QCOMPARE(xdotool({"getactivewindow"}).trimmed(), m_window);
            key(QStringLiteral("x"), target);
            QVERIFY2(waitFor([&] { return title() == u"chat:x"; }), qPrintable(title()));
        }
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
        // The keys are on the added phrase at the end: Up to the second, which goes.
        key(QStringLiteral("Up"));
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

    // The window's frame on the screen, from the client area's place and the frame's extents.
    QRect frameOnScreen()
    {
        const QRegularExpression numbers(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
        const auto m = numbers.match(windowProperty(QStringLiteral("_NET_FRAME_EXTENTS")));
        const QString info = run(QStringLiteral("xwininfo"), {"-id", m_window});
        const auto figure = [&](const QString& name) {
            const QRegularExpression re(name + QStringLiteral(":\\s+(-?\\d+)"));
            return re.match(info).captured(1).toInt();
        };
        if (!m.hasMatch())
            return {};
        const int left = m.captured(1).toInt(), right = m.captured(2).toInt();
        const int top = m.captured(3).toInt(), bottom = m.captured(4).toInt();
        return QRect(figure(QStringLiteral("Absolute upper-left X")) - left,
                     figure(QStringLiteral("Absolute upper-left Y")) - top,
                     figure(QStringLiteral("Width")) + left + right,
                     figure(QStringLiteral("Height")) + top + bottom);
    }

    // A place stored on a larger screen, or half off this one (a shared settings folder): the
    // window opens whole on the screen, the file keeps the stored place until the user moves
    // the window, and then keeps the new one.
    void storedPlaceOffTheScreen_data()
    {
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("shown"); // the frame's place on this 1024 x 768 screen
        QTest::addColumn<bool>("resize");  // the user resizes the window, or moves it
        QTest::newRow("off the screen, then moved")
            << QPoint(1700, 900) << QPoint(1024 - 260, 768 - 220) << false;
        QTest::newRow("half on it, then resized")
            << QPoint(900, 100) << QPoint(1024 - 260, 100) << true;
    }

    void storedPlaceOffTheScreen()
    {
        QFETCH(QPoint, stored);
        QFETCH(QPoint, shown);
        QFETCH(bool, resize);
        QVERIFY(writeSettings(QStringLiteral("[Tolvaren]\r\nMainFormLeft=%1\r\nMainFormTop=%2\r\n"
                                             "MainFormWidth=260\r\nMainFormHeight=220\r\n")
                                  .arg(stored.x())
                                  .arg(stored.y())
                                  .toUtf8()));
        const QRect expected(shown, QSize(260, 220));
        for (int run = 0; run < 2; ++run) {
            QVERIFY(startApp());
            QVERIFY2(waitFor([&] { return frameOnScreen() == expected; }),
                     qPrintable(QStringLiteral("run %1: the frame at %2,%3 %4x%5")
                                    .arg(run)
                                    .arg(frameOnScreen().x())
                                    .arg(frameOnScreen().y())
                                    .arg(frameOnScreen().width())
                                    .arg(frameOnScreen().height())));
            QVERIFY(addPhrase(QStringLiteral("a change, saved with the place")));
            QVERIFY(closeApp());
            QCOMPARE(savedValue(QStringLiteral("MainFormLeft")), QString::number(stored.x()));
            QCOMPARE(savedValue(QStringLiteral("MainFormTop")), QString::number(stored.y()));
        }
        QVERIFY(startApp());
        QVERIFY(waitFor([&] { return frameOnScreen() == expected; }));
        if (resize)
            xdotool({"windowsize", "--sync", m_window, "200", "150"});
        else
            xdotool({"windowmove", "--sync", m_window, "300", "200"});
        QVERIFY2(waitFor([&] {
                     return savedValue(QStringLiteral("MainFormLeft")) ==
                                QString::number(frameOnScreen().x()) &&
                            savedValue(QStringLiteral("MainFormTop")) ==
                                QString::number(frameOnScreen().y());
                 }),
                 qPrintable(savedValue(QStringLiteral("MainFormLeft"))));
        const QRect moved = frameOnScreen();
        QVERIFY(closeApp());
        QCOMPARE(savedValue(QStringLiteral("MainFormLeft")), QString::number(moved.x()));
        QCOMPARE(savedValue(QStringLiteral("MainFormTop")), QString::number(moved.y()));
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

    // A leak checker's suppressions may lie in a folder the other user cannot enter (a
    // checkout in a private temporary folder); it reads them at the exit, so they are copied
    // into the runtime folder that user owns.
    bool shareLeakSuppressions(QProcessEnvironment& env)
    {
        if (!env.contains(QStringLiteral("LSAN_OPTIONS")))
            return true;
        QStringList options = env.value(QStringLiteral("LSAN_OPTIONS")).split(u':');
        for (QString& option : options) {
            if (!option.startsWith(u"suppressions="))
                continue;
            const QString copy = m_runtime->filePath(QStringLiteral("lsan.supp"));
            QFile::remove(copy);
            if (!QFile::copy(option.mid(int(qstrlen("suppressions="))), copy) ||
                !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadOther) ||
                !run(QStringLiteral("chown"), {"nobody:nogroup", copy}).isEmpty())
                return false;
            option = QStringLiteral("suppressions=") + copy;
        }
        env.insert(QStringLiteral("LSAN_OPTIONS"), options.join(u':'));
        return true;
    }

    // Starts the program on a settings file its user cannot read (mode 0200). Root reads any
    // file, so the program runs as nobody then.
    [[nodiscard]] bool startOnUnreadableFile(const QByteArray& contents, bool keepErrors = false)
    {
        if (!writeSettings(contents) ||
            !QFile::setPermissions(settingsPath(), QFileDevice::WriteOwner))
            return false;
        QStringList prefix;
        if (::geteuid() == 0) {
            for (const QString& path :
                 {m_config->path(), m_config->filePath(QStringLiteral("tolvaren")), settingsPath(),
                  m_runtime->path()})
                if (!run(QStringLiteral("chown"), {"nobody:nogroup", path}).isEmpty())
                    return false;
            prefix =
                QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        }
        m_app = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HOME"), m_config->path());
        if (!prefix.isEmpty() && !shareLeakSuppressions(env))
            return false;
        m_app->setProcessEnvironment(env);
        m_app->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                                : QProcess::ForwardedErrorChannel);
        const QStringList command = prefix + QStringList{QStringLiteral(TOLVAREN_PROGRAM)};
        m_app->start(command.first(), command.mid(1));
        return m_app->waitForStarted();
    }

    void unreadableFileIsNeverReplacedAndMergedOnceReadable()
    {
        const QByteArray contents = "[Tolvaren]\r\nNameCount=1\r\nName1=precious\r\n"
                                    "[Other]\r\nkey=value\r\n";
        QVERIFY(startOnUnreadableFile(contents));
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

    // SIGTERM while the box about the unreadable file is still open, before the window's event
    // loop has started: the program ends, and the file stays as it was.
    void terminationSignalDuringTheStartBox()
    {
        const QByteArray contents = "[Tolvaren]\r\nNameCount=1\r\nName1=precious\r\n";
        QVERIFY(startOnUnreadableFile(contents, true));
        QVERIFY2(!findWindow(QStringLiteral("Tolvaren")).isEmpty(), "no error box at start");
        ::kill(pid_t(m_app->processId()), SIGTERM);
        QVERIFY2(m_app->waitForFinished(10000), "SIGTERM did not end the program");
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        // The save refused, but nothing had been changed: nothing is said to be lost.
        const QString said = QString::fromUtf8(m_app->readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("を読み込めません")) && !said.contains(u"lost"),
                 qPrintable(said));
        QVERIFY(QFile::setPermissions(settingsPath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);
    }

    // A named pipe and a sparse 64 GiB file as conflict copies: both are said once, in one box,
    // and left, and saves and copies go on as ever.
    void unreadableConflictCopiesStopNothing()
    {
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=1\r\nName1=A\r\n"));
        const QString folder = m_config->filePath(QStringLiteral("tolvaren"));
        const QByteArray pipe = QFile::encodeName(
            folder + QStringLiteral("/mirvake.sync-conflict-20261214-1-PIPE.ini"));
        const QByteArray sparse = QFile::encodeName(
            folder + QStringLiteral("/mirvake.sync-conflict-20261214-1-HUGE.ini"));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        {
            QFile file(QFile::decodeName(sparse));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(64) << 30));
        }
        QVERIFY(startApp());
        // While the box is open, beside the window, a double-click copies.
        QVERIFY2(!findWindow(QStringLiteral("Tolvaren")).isEmpty(), "no box for the copies");
        click(listRow(0), 1, 2);
        QVERIFY2(waitFor([&] { return clipboard() == u"A"; }),
                 qPrintable(QStringLiteral("the clipboard holds '%1'").arg(clipboard())));
        QVERIFY2(answerBox(QStringLiteral("Tolvaren")), "the box did not close");
        QVERIFY(addPhrase(QStringLiteral("after")));
        // On disk within a second (longer under the sanitizers, which slow everything).
        const int budget = qEnvironmentVariableIsSet("ASAN_OPTIONS") ? 5000 : 1000;
        QVERIFY2(waitFor(
                     [&] {
                         return savedPhrases() == QStringList({"A", "after"});
                     },
                     budget),
                 qPrintable(savedPhrases().join(u'|')));
        QVERIFY(visibleWindows(QStringLiteral("Tolvaren")).isEmpty()); // said once each
        QVERIFY(closeApp());
        QVERIFY(QFileInfo(QFile::decodeName(pipe)).exists());
        QVERIFY(QFileInfo(QFile::decodeName(sparse)).exists());
    }

    // A UTF-8 file that another editor saved one Latin-1 byte into: the Japanese phrases stay
    // as they are, and so does that line.
    void strayByteKeepsTheJapanese()
    {
        QVERIFY(writeSettings("; caf\xE9\r\n[Tolvaren]\r\nNameCount=1\r\n"
                              "Name1=お疲れさまです\r\n"));
        QVERIFY(startApp());
        QVERIFY(addPhrase(QStringLiteral("added")));
        QVERIFY(closeApp());
        QCOMPARE(savedPhrases(), QStringList({"お疲れさまです", "added"}));
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("; caf\xE9\r\n[Tolvaren]\r\n"));
    }

    // The settings folder or the home named in EUC-JP (設定), under a UTF-8 locale and an
    // EUC-JP one: the file there is read and saved, and no folder of another name is made.
    void settingsFolderNamedInEucJp_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("variable"); // named in EUC-JP
        for (const char* locale : {"C.UTF-8", "ja_JP.EUC-JP"})
            for (const char* variable : {"XDG_CONFIG_HOME", "HOME"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(locale, variable)))
                    << QString::fromLatin1(locale) << QString::fromLatin1(variable);
    }

    void settingsFolderNamedInEucJp()
    {
        QFETCH(QString, locale);
        QFETCH(QString, variable);
        QTemporaryDir locales;
        QProcessEnvironment env = environment();
        if (locale == u"ja_JP.EUC-JP") {
            QProcess make;
            make.start(QStringLiteral("localedef"),
                       {"-i", "ja_JP", "-f", "EUC-JP", locales.filePath(locale)});
            QVERIFY2(make.waitForFinished(60000) && make.exitCode() == 0,
                     "localedef could not make the EUC-JP locale (package locales)");
            env.insert(QStringLiteral("LOCPATH"), locales.path());
        }
        env.insert(QStringLiteral("LC_ALL"), locale);
        if (variable == u"HOME")
            env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        const QByteArray top = QFile::encodeName(m_config->path());
        const QByteArray named = top + "/\xC0\xDF\xC4\xEA";
        const QByteArray config = variable == u"HOME" ? named + "/.config" : named;
        const QByteArray folder = config + "/tolvaren";
        const auto remove = qScopeGuard([&] {
            ::unlink((folder + "/mirvake.ini").constData());
            for (const QByteArray& made : {folder, config, named})
                ::rmdir(made.constData());
        });
        for (const QByteArray& made : {named, config, folder})
            QVERIFY(::mkdir(made.constData(), 0700) == 0 || errno == EEXIST);
        const QByteArray contents = "[Tolvaren]\r\nNameCount=1\r\nName1=お疲れさまです\r\n";
        {
            const int fd =
                ::open((folder + "/mirvake.ini").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
            ::close(fd);
        }
        // QProcess takes the environment as text: a shell sets the variable from its bytes.
        QString octal;
        for (char c : named)
            octal += QStringLiteral("\\%1").arg(uint8_t(c), 3, 8, QChar(u'0'));
        QVERIFY(startAppAs(
            QStringLiteral("/bin/sh"),
            {"-c", QStringLiteral("%1=\"$(printf '%2')\" exec \"$0\"").arg(variable, octal),
             QStringLiteral(TOLVAREN_PROGRAM)},
            env));
        click(listRow(0), 1, 2);
        QVERIFY2(waitFor([&] { return clipboard() == u"お疲れさまです"; }),
                 qPrintable(QStringLiteral("the clipboard holds '%1'").arg(clipboard())));
        // Insert adds: the dialog is found by its process, as its title's legacy form is the
        // locale's own (xdotool reads that).
        const int before = programWindows();
        key(QStringLiteral("Insert"));
        QVERIFY2(waitFor([&] { return programWindows() > before; }), "no input dialog");
        xdotool({"type", "--delay", "20", "added"});
        xdotool({"key", "Return"});
        QVERIFY2(waitFor([&] { return programWindows() == before; }), "the dialog stayed open");
        QVERIFY(closeApp());
        QFile saved;
        const int fd = ::open((folder + "/mirvake.ini").constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QVERIFY(saved.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        const QByteArray bytes = saved.readAll();
        QCOMPARE(DecodeSettings(QStringLiteral("mirvake.ini"), bytes).settings.pages[0],
                 QStringList({"お疲れさまです", "added"}));
        // Beside the folder the user named, nothing.
        QDir beside(m_config->path());
        QVERIFY2(beside.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
                 qPrintable(beside.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ')));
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

    // A find and a delete on a full disk: the save fails and its box opens. The copies that
    // follow put the phrase clicked on the clipboard all the same, while the box is open and
    // once the disk has room again.
    void fullDiskFindDeleteStillCopies()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system for the settings folder");
        QVERIFY(mountSmallDisk());
        const auto unmount = qScopeGuard([&] { unmountSmallDisk(); });
        QVERIFY(writeSettings("[Tolvaren]\r\nNameCount=1\r\nName1=A\r\nNameCount2=3\r\n"
                              "Name2-1=\"]b=;]\"\r\nName2-2=b= second\r\nName2-3=third\r\n"));
        QVERIFY(startApp());
        QVERIFY(fillDisk());
        click(PageTwo);
        key(QStringLiteral("ctrl+f"));
        xdotool({"type", "--delay", "20", "b="});
        key(QStringLiteral("Return"));
        QVERIFY(waitFor([&] { return clipboard() == u"]b=;]"; }));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Delete"));
        QVERIFY(answerBox(QStringLiteral("警告")));
        QVERIFY2(!findWindow(QStringLiteral("Tolvaren")).isEmpty(), "no box for the failed save");
        // The whole page again, and a copy, with the box open.
        key(QStringLiteral("Escape"));
        click(listRow(0), 1, 2);
        QVERIFY2(waitFor([&] { return clipboard() == u"b= second"; }), qPrintable(clipboard()));
        QVERIFY(freeDisk());
        click(listRow(1), 1, 2);
        QVERIFY2(waitFor([&] { return clipboard() == u"third"; }), qPrintable(clipboard()));
        QVERIFY(answerBox(QStringLiteral("Tolvaren")));
        click(listRow(0), 1, 2);
        QVERIFY2(waitFor([&] { return clipboard() == u"b= second"; }), qPrintable(clipboard()));
        QVERIFY(closeApp());
        QCOMPARE(DecodeSettings(settingsPath(),
                                [&] {
                                    QFile file(settingsPath());
                                    return file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                          : QByteArray();
                                }())
                     .settings.pages[1],
                 QStringList({"b= second", "third"}));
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
        // Mesa's EGL driver, which Qt's Wayland integration loads, is unloaded before a
        // sanitizer build's leak report: only a full unwind lets that report name it.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":fast_unwind_on_malloc=0"));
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
