// Two machines, each with the real program and a real Syncthing, sharing the settings folder
// over loopback: changes arrive and are shown, concurrent changes are merged, conflict copies
// are merged and removed, and two windows at different places do not make the machines write
// back and forth. Runs in a network namespace of its own with only the loopback interface
// (in_own_network.sh), with every discovery, relay and reporting option of Syncthing off.
#include "desktop.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSocketNotifier>

#include <sys/inotify.h>

namespace {
// The same key is written into both machines' config.xml and sent with each REST request. If the
// two differed, rest() would return nothing and the waits built on it would time out.
const QByteArray ApiKey = "tolvaren-sync-test";
// Serves as Syncthing's folder id and label, as part of the REST paths and as the folder's name
// below each machine's config directory. It goes unescaped into XML and URLs, so it must stay a
// plain word.
const QString Folder = QStringLiteral("tolvaren");

// Counts the times a file is put in place in a folder: written there and closed, or renamed in.
class WriteCounter {
public:
    // Watches the folder and not the file: a watch on the file would stay with the old inode once
    // a new file is renamed over it.
    WriteCounter(const QString& folder, const QString& name) : m_name(name.toUtf8())
    {
        // Non-blocking, because read() drains the queue until a read fails, and Count() calls it
        // when nothing may be waiting.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // A save written under a temporary name and then renamed gives a close event for the
        // temporary name, which read() skips, and a move event for the real one, so it counts
        // once.
        inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                          IN_MOVED_TO | IN_CLOSE_WRITE);
        // Drains the queue while an event loop runs, so events do not pile up during long waits.
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~WriteCounter() { ::close(m_fd); }
    int Count()
    {
        // Takes in events the notifier has not delivered yet, so the count is current even if no
        // event loop ran since the last write.
        read();
        return m_count;
    }

private:
    void read()
    {
        // Aligned because the bytes are read in place as inotify_event. The buffer must hold at
        // least one event with the longest file name, or the read fails.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // Events without a name have len 0. The name is padded with zero bytes up to len,
                // so it is compared as a C string and not by length.
                if (event->len && m_name == event->name)
                    ++m_count;
                // Events vary in size. For "mirvake.ini" the 11 characters and the closing zero
                // are padded to 16, which with the 16-byte header makes a step of 32.
                p += sizeof(inotify_event) + event->len;
            }
    }
    QByteArray m_name;
    int m_fd = -1;
    int m_count = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
} // namespace

// Both machines live through the whole run, and Qt Test calls the slots in the order they are
// declared. Each test therefore starts from the phrases the one before it left: reordering them,
// or running a later one alone, changes the lists they compare against. Each machine's state rests
// in its Machine; the inherited desktop helpers work on the base class's own members, so an On has
// to lend them a machine first.
class TestSync : public TDesktopTest {
    Q_OBJECT

    // One machine: the program's folders and process, and its Syncthing.
    struct Machine {
        // This and the next three members are what On exchanges with the test's own. The Syncthing
        // members further down stay in place, so rest() works whether or not an On is alive.
        std::unique_ptr<QTemporaryDir> config;
        std::unique_ptr<QTemporaryDir> runtime;
        std::unique_ptr<QProcess> app;
        QString window;
        QTemporaryDir home; // Syncthing's keys, configuration and database
        QProcess syncthing;
        // Needed for both machines before configure() runs on either, since each configuration
        // names both devices.
        QString device;
        int listenPort = 0;
        int guiPort = 0;
        // Not to be called on a machine while an On for it is alive: config then holds whatever
        // the test had before, not this machine's directory.
        QString folder() const { return config->filePath(Folder); }
    };
    Machine m_machines[2];
    // Names for the array's two elements, so loops over m_machines and uses of A and B reach the
    // same state. The array must be declared first, as the references bind to it.
    Machine& A = m_machines[0];
    Machine& B = m_machines[1];
    QNetworkAccessManager m_net;

    // The desktop helpers act on one machine's program while this lives.
    class On {
    public:
        // The two windows may overlap: the one acted on comes to the front.
        On(TestSync& test, Machine& machine) : m_test(test), m_machine(machine)
        {
            // Must come first, so that m_window below is this machine's window and not the test's
            // earlier one.
            swap();
            // The window is still empty when the On exists to start the program. Otherwise --sync
            // waits until the window is active, so that the clicks and keys that follow reach it
            // and not the other machine's.
            if (!m_test.m_window.isEmpty())
                m_test.xdotool({"windowactivate", "--sync", m_test.m_window});
        }
        // The same exchange again gives everything back, including a program started in the
        // meantime. A second On for the same machine inside the first would undo the lending, so
        // shownRow() and lastShown() must be called outside such a scope.
        ~On() { swap(); }

    private:
        void swap()
        {
            std::swap(m_test.m_config, m_machine.config);
            std::swap(m_test.m_runtime, m_machine.runtime);
            std::swap(m_test.m_app, m_machine.app);
            std::swap(m_test.m_window, m_machine.window);
        }
        TestSync& m_test;
        Machine& m_machine;
    };

    // Syncthing's REST interface on loopback.
    QByteArray rest(const Machine& m, const QByteArray& verb, const QString& path,
                    const QByteArray& body = {})
    {
        // Makes an asynchronous request look like a plain call by running a local event loop until
        // the reply finishes. Failures and empty answers both come back as an empty array, which
        // the polling callers read as "not yet".
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m.guiPort).arg(path)));
        request.setRawHeader("X-API-Key", ApiKey);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Ends a request on which nothing moves for 5 s; it then finishes with an error. Without
        // it, a Syncthing that accepts and stays silent would hold the loop below for ever.
        request.setTransferTimeout(5000);
        QNetworkReply* reply = m_net.sendCustomRequest(request, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Deletion waits for a later return to an event loop, so the reply can still be read on
        // the next line.
        reply->deleteLater();
        return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    }

    bool connected(const Machine& m, const Machine& other)
    {
        // Gives only the view of m. A failed request or an absent device turns into empty objects
        // along the chain and ends as false, so this can be polled before Syncthing is ready.
        const QJsonObject all =
            QJsonDocument::fromJson(rest(m, "GET", QStringLiteral("/rest/system/connections")))
                .object()[QStringLiteral("connections")]
                .toObject();
        return all[other.device].toObject()[QStringLiteral("connected")].toBool();
    }

    bool setPaused(bool paused)
    {
        // PATCH changes just this one setting and leaves the folder's path and devices alone. Its
        // answer is not looked at: a request that failed shows up as a timeout of the wait below.
        for (const Machine& m : m_machines)
            rest(m, "PATCH", QStringLiteral("/rest/config/folders/") + Folder,
                 paused ? "{\"paused\": true}" : "{\"paused\": false}");
        return waitFor([&] {
            for (const Machine& m : m_machines) {
                const QJsonObject status =
                    QJsonDocument::fromJson(
                        rest(m, "GET", QStringLiteral("/rest/db/status?folder=") + Folder))
                        .object();
                // A paused folder has no state, or "paused".
                const QString state = status[QStringLiteral("state")].toString();
                // True while this machine is not yet where it should be. With paused = true, state
                // "idle" gives false != true and the wait goes on, while an empty state gives true
                // != true and passes. With paused = false, "idle" passes. An empty status means
                // the request failed, which must not be taken for a paused folder.
                if (status.isEmpty() || (state.isEmpty() || state == u"paused") != paused)
                    return false;
            }
            return true;
        });
    }

    // Reads the file anew at each call, so a wait can poll it while the program or Syncthing
    // replaces it.
    static QStringList phrasesIn(const QString& folder)
    {
        const TIniFile ini(folder + QStringLiteral("/mirvake.ini"));
        QStringList phrases;
        // Entries are numbered from 1: NameCount=2 reads Name1 and Name2. The file's order is
        // kept, and several tests compare it.
        for (int i = 1; i <= ini.ReadInteger(Section, QStringLiteral("NameCount"), 0); ++i)
            phrases << ini.ReadString(Section, QStringLiteral("Name%1").arg(i), {});
        return phrases;
    }

    // Conflict copies of the settings file (Syncthing's own temporary files aside).
    static QStringList conflictCopies(const QString& folder)
    {
        return QDir(folder).entryList({QStringLiteral("mirvake.sync-conflict-*.ini")},
                                      QDir::Files | QDir::Hidden);
    }

    // What the machine's window shows in row `row` of page 1, copied by a double-click; a mark
    // when the row is empty.
    QString shownRow(Machine& m, int row)
    {
        On on(*this, m);
        // The mark tells "nothing was copied" from a real phrase. An empty result means the
        // clipboard could not be set.
        if (!setClipboard(QStringLiteral("<no phrase>")))
            return {};
        click(listRow(row), 1, 2);
        QString shown;
        // The result is ignored, because running out of time is a valid answer: the row is empty
        // and the mark is returned. The wait is short since callers poll this method and pay the
        // full second for each empty row.
        waitFor([&] { return (shown = clipboard()) != u"<no phrase>"; }, 1000);
        return shown;
    }

    // The last phrase the machine's window shows on page 1 (End, then Ctrl+C).
    QString lastShown(Machine& m)
    {
        On on(*this, m);
        if (!setClipboard(QStringLiteral("<no phrase>")))
            return {};
        key(QStringLiteral("End"));
        key(QStringLiteral("ctrl+c"));
        QString shown;
        // Waits longer than shownRow(), as the list is expected to hold a phrase. If nothing is
        // copied the mark comes back, which matches none of the tests' phrases.
        waitFor([&] { return (shown = clipboard()) != u"<no phrase>"; }, 5000);
        return shown;
    }

    // Only prepares: it picks the ports, makes the keys and learns the device id. runSyncthing()
    // starts the lasting process, after configure() has run for both machines.
    bool startSyncthing(Machine& m, int index)
    {
        // Both instances share one loopback interface, so their ports must differ: 22001 and 8385
        // for A, 22002 and 8386 for B.
        m.listenPort = 22001 + index;
        m.guiPort = 8385 + index;
        // Keys and certificate first; the configuration is written afterwards.
        QProcess generate, id;
        generate.start(QStringLiteral("syncthing"), {"generate", "--home=" + m.home.path(),
                                                     "--no-default-folder", "--skip-port-probing"});
        if (!generate.waitForFinished(60000) || generate.exitCode() != 0)
            return false;
        id.start(QStringLiteral("syncthing"), {"serve", "--home=" + m.home.path(), "--device-id"});
        if (!id.waitForFinished(60000) || id.exitCode() != 0)
            return false;
        m.device = QString::fromUtf8(id.readAllStandardOutput()).trimmed();
        // Eight groups of seven joined by hyphens, 63 characters. Any other output, such as a
        // message, stops here and does not end up in the configuration.
        return QRegularExpression(QStringLiteral("^[A-Z0-9]{7}(-[A-Z0-9]{7}){7}$"))
            .match(m.device)
            .hasMatch();
    }

    // Both machines' configuration, written before Syncthing's first start.
    bool configure(Machine& m)
    {
        // Each configuration lists both devices, its own included, so startSyncthing() must have
        // filled in device and listenPort for both machines before this.
        QString devices, folderDevices;
        for (const Machine& each : m_machines) {
            devices += QStringLiteral("<device id=\"%1\" name=\"%2\" compression=\"metadata\">"
                                      "<address>tcp://127.0.0.1:%3</address></device>\n")
                           .arg(each.device, each.device.left(7))
                           .arg(each.listenPort);
            folderDevices += QStringLiteral("<device id=\"%1\"></device>").arg(each.device);
        }
        // The first arg() call fills %1 to %4 together; each later one fills the lowest number
        // left, so GUI port, key and listen port must keep this order. With a rescan only once an
        // hour, far beyond the tests' waits, changes are found by the file watcher and its delay
        // of one second.
        const QString config =
            QStringLiteral(
                "<configuration version=\"36\">\n"
                "<folder id=\"%1\" label=\"%1\" path=\"%2\" type=\"sendreceive\" "
                "rescanIntervalS=\"3600\" fsWatcherEnabled=\"true\" fsWatcherDelayS=\"1\">%3"
                // A folder written here takes no defaults: without this, conflicting versions
                // are dropped instead of kept as conflict copies.
                "<maxConflicts>10</maxConflicts><markerName>.stfolder</markerName>"
                "</folder>\n%4"
                "<gui enabled=\"true\" tls=\"false\"><address>127.0.0.1:%5</address>"
                "<apikey>%6</apikey></gui>\n"
                "<options><listenAddress>tcp://127.0.0.1:%7</listenAddress>"
                "<globalAnnounceEnabled>false</globalAnnounceEnabled>"
                "<localAnnounceEnabled>false</localAnnounceEnabled>"
                "<relaysEnabled>false</relaysEnabled><natEnabled>false</natEnabled>"
                "<crashReportingEnabled>false</crashReportingEnabled>"
                "<urAccepted>-1</urAccepted><autoUpgradeIntervalH>0</autoUpgradeIntervalH>"
                "<reconnectionIntervalS>5</reconnectionIntervalS>"
                "<startBrowser>false</startBrowser></options>\n"
                "</configuration>\n")
                .arg(Folder, m.folder(), folderDevices, devices)
                .arg(m.guiPort)
                .arg(QString::fromLatin1(ApiKey))
                .arg(m.listenPort);
        QFile file(m.home.filePath(QStringLiteral("config.xml")));
        // The marker folder must exist under the name given in markerName, or Syncthing refuses to
        // sync the folder. Making it also creates the settings folder itself, into which
        // initTestCase() then writes.
        return QDir().mkpath(m.folder() + QStringLiteral("/.stfolder")) &&
               file.open(QIODevice::WriteOnly) && file.write(config.toUtf8()) > 0;
    }

    bool runSyncthing(Machine& m)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STNOUPGRADE"), QStringLiteral("1"));
        // Keeps Syncthing away from the home folder of whoever runs the tests.
        env.insert(QStringLiteral("HOME"), m.home.path());
        m.syncthing.setProcessEnvironment(env);
        m.syncthing.setStandardOutputFile(m.home.filePath(QStringLiteral("out.log")));
        m.syncthing.setStandardErrorFile(m.home.filePath(QStringLiteral("err.log")));
        // Ends with the test, whatever becomes of it.
        m.syncthing.start(QStringLiteral("setpriv"),
                          {"--pdeathsig", "KILL", "--", "syncthing", "serve",
                           "--home=" + m.home.path(), "--no-browser", "--no-restart",
                           "--no-upgrade"});
        // A started process does not answer yet: until its REST interface is up, the ping fails
        // and rest() returns nothing.
        return m.syncthing.waitForStarted() &&
               waitFor(
                   [&] { return !rest(m, "GET", QStringLiteral("/rest/system/ping")).isEmpty(); },
                   60000);
    }

    // The interfaces of this process's network namespace (sysfs may show the host's).
    static bool onlyLoopback()
    {
        QFile devices(QStringLiteral("/proc/self/net/dev"));
        if (!devices.open(QIODevice::ReadOnly))
            return false;
        QStringList names;
        // The two heading lines have no colon and are skipped. A line such as "lo: 1234 ..." gives
        // "lo".
        for (const QByteArray& line : devices.readAll().split('\n'))
            if (const int colon = line.indexOf(':'); colon > 0)
                names << QString::fromLatin1(line.left(colon).trimmed());
        // Compares the whole list, so any further interface, or none at all, fails the check.
        return names == QStringList{QStringLiteral("lo")};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(onlyLoopback(), "run this test through in_own_network.sh: a network namespace "
                                 "with only the loopback interface");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("syncthing")).isEmpty(),
                 "this test needs syncthing (make test installs it)");
        QVERIFY2(toolsPresent(), "a tool the end-to-end tests need is missing");
        m_net.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(startDesktop(m_xvfb, m_wm));
        for (int i = 0; i < 2; ++i) {
            Machine& m = m_machines[i];
            m.config = std::make_unique<QTemporaryDir>();
            m.runtime = std::make_unique<QTemporaryDir>();
            QFile::setPermissions(m.runtime->path(), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
            QVERIFY(startSyncthing(m, i));
        }
        for (Machine& m : m_machines)
            QVERIFY(configure(m));
        // The settings file starts on A; B has it from A before its program starts.
        {
            // The inner scope closes the file, and so flushes it, before Syncthing starts and
            // scans the folder.
            QFile file(A.folder() + QStringLiteral("/mirvake.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Tolvaren]\r\nNameCount=1\r\nName1=start\r\n");
        }
        for (Machine& m : m_machines)
            QVERIFY(runSyncthing(m));
        // Asked from both sides, since each instance reports only its own view of the connection.
        QVERIFY2(waitFor([&] { return connected(A, B) && connected(B, A); }, 60000),
                 "the two Syncthing instances did not connect");
        QVERIFY2(waitFor([&] { return phrasesIn(B.folder()) == QStringList{"start"}; }, 60000),
                 "the settings file did not reach B");
        for (Machine& m : m_machines) {
            // The helpers start the program in the folders lent here; when the scope ends, process
            // and window go to the machine.
            On on(*this, m);
            QVERIFY(startApp());
        }
    }

    void cleanupTestCase()
    {
        for (Machine& m : m_machines) {
            // Null if the setup failed before this machine's program was started.
            if (m.app) {
                m.app->kill();
                m.app->waitForFinished();
            }
            m.syncthing.kill();
            m.syncthing.waitForFinished();
        }
        // The window manager is a client of the X server, so it goes first.
        m_wm.terminate();
        m_wm.waitForFinished(3000);
        m_xvfb.terminate();
        m_xvfb.waitForFinished(3000);
    }

    // Runs after each test. A test that stopped in the middle of a click would otherwise leave the
    // button held down for the next one, as they share the desktop.
    void cleanup() { xdotool({"mouseup", "1"}); }

    void changeArrivesAndIsShown()
    {
        {
            On on(*this, A);
            QVERIFY(addPhrase(QStringLiteral("from A")));
        }
        QVERIFY(waitFor([&] { return phrasesIn(A.folder()).contains(u"from A"); }));
        QElapsedTimer arrival;
        arrival.start();
        // Row 1 is the second row, since rows count from 0 and "start" is in row 0. The clock
        // started only once the phrase was in A's file, so the time covers the transfer and the
        // display.
        QVERIFY2(waitFor([&] { return shownRow(B, 1) == u"from A"; }, 30000),
                 "the phrase added on A was not shown on B");
        qInfo("a phrase saved on A was shown on B after %lld ms", arrival.elapsed());
        QCOMPARE(phrasesIn(B.folder()), QStringList({"start", "from A"}));

        // A delete on B leaves A's list and file.
        {
            On on(*this, B);
            // Counted before the right-click, so that the menu is noticed as one more window. The
            // "d" must wait for it, or the key would go to the main window.
            const int before = programWindows();
            click(listRow(1), 3);
            QVERIFY(waitFor([&] { return programWindows() > before; }));
            xdotool({"key", "d"});
            QVERIFY(answerBox(QStringLiteral("警告")));
        }
        QVERIFY2(waitFor([&] { return phrasesIn(A.folder()) == QStringList{"start"}; }, 30000),
                 "the delete on B did not reach A's file");
        // Checked apart from the file: the file may have arrived before A's program has taken it
        // in.
        QVERIFY2(waitFor([&] { return lastShown(A) == u"start"; }, 30000),
                 "A still shows the phrase deleted on B");
    }

    void changesMadeApartAreMerged()
    {
        // With both folders paused, each program saves without having seen the other's phrase, so
        // the two files are truly concurrent versions.
        QVERIFY(setPaused(true));
        {
            On on(*this, A);
            QVERIFY(addPhrase(QStringLiteral("apart on A")));
        }
        {
            On on(*this, B);
            QVERIFY(addPhrase(QStringLiteral("apart on B")));
        }
        // B's phrase must be on disk before syncing resumes. Otherwise A's version could arrive
        // first, and B would simply add to it with nothing to merge.
        QVERIFY(waitFor([&] { return phrasesIn(B.folder()).contains(u"apart on B"); }));
        QVERIFY(setPaused(false));
        const QStringList both{"start", "apart on A", "apart on B"};
        // Either order of the merged phrases is accepted, but it must be the same on both
        // machines. "start, apart on A, apart on B" here and "start, apart on B, apart on A" there
        // passes the sorted comparison and fails the last one.
        auto settled = [&] {
            for (const Machine& m : m_machines) {
                QStringList phrases = phrasesIn(m.folder());
                phrases.sort();
                QStringList expected = both;
                expected.sort();
                if (phrases != expected || !conflictCopies(m.folder()).isEmpty())
                    return false;
            }
            return phrasesIn(A.folder()) == phrasesIn(B.folder());
        };
        QVERIFY2(waitFor(settled, 60000),
                 qPrintable(phrasesIn(A.folder()).join(u'|') + QStringLiteral(" / ") +
                            phrasesIn(B.folder()).join(u'|') + QStringLiteral(" / ") +
                            conflictCopies(A.folder()).join(u' ') +
                            conflictCopies(B.folder()).join(u' ')));
        // Shown on both.
        for (Machine& m : m_machines) {
            QStringList shown;
            for (int row = 0; row < 3; ++row)
                shown << shownRow(m, row);
            QCOMPARE(shown, phrasesIn(m.folder()));
            // The rows above cover three phrases. That the last one shown is also the file's last
            // rules out a fourth row with something else in it.
            QCOMPARE(lastShown(m), phrasesIn(m.folder()).last());
        }
    }

    void conflictCopyIsMergedAndRemoved()
    {
        // Placed on A only and named by Syncthing's pattern for conflict copies, which
        // conflictCopies() matches too.
        const QString copy =
            A.folder() + QStringLiteral("/mirvake.sync-conflict-20261214-120000-ABCDEFG.ini");
        {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Tolvaren]\r\nNameCount=2\r\nName1=start\r\nName2=from a copy\r\n");
        }
        QVERIFY2(waitFor(
                     [&] {
                         // Looks at both machines, because the copy is an ordinary file in the
                         // shared folder and may itself travel to B before it is removed.
                         for (const Machine& m : m_machines)
                             if (!phrasesIn(m.folder()).contains(u"from a copy") ||
                                 !conflictCopies(m.folder()).isEmpty())
                                 return false;
                         return true;
                     },
                     60000),
                 qPrintable(conflictCopies(A.folder()).join(u' ') + QStringLiteral(" / ") +
                            conflictCopies(B.folder()).join(u' ')));
    }

    void windowsApartDoNotWriteBackAndForth()
    {
        for (int i = 0; i < 2; ++i) {
            On on(*this, m_machines[i]);
            // Puts A's window at x = 100 and B's at x = 500, so the two programs have different
            // positions to save into the one shared file.
            xdotool({"windowmove", "--sync", m_window, QString::number(100 + 400 * i), "300"});
        }
        // Let the moves be saved and travel, then count.
        auto sameFiles = [&] {
            QFile a(A.folder() + QStringLiteral("/mirvake.ini")),
                b(B.folder() + QStringLiteral("/mirvake.ini"));
            return a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) &&
                   a.readAll() == b.readAll();
        };
        QVERIFY(waitFor(
            [&] {
                // Equal files alone could mean that nothing has been saved yet. The windows were
                // moved to y = 300, and a bound of 250 shows that a move reached the file without
                // demanding the exact number.
                return sameFiles() &&
                       TIniFile(A.folder() + QStringLiteral("/mirvake.ini"))
                               .ReadInteger(Section, QStringLiteral("MainFormTop"), 0) > 250;
            },
            30000));
        WriteCounter writesA(A.folder(), QStringLiteral("mirvake.ini"));
        WriteCounter writesB(B.folder(), QStringLiteral("mirvake.ini"));
        // A quiet moment first: three seconds without a write on either side.
        int quietSince = 0, seen = -1;
        QElapsedTimer quiet;
        quiet.start();
        QVERIFY(waitFor(
            [&] {
                const int now = writesA.Count() + writesB.Count();
                if (now != seen) {
                    seen = now;
                    quietSince = int(quiet.elapsed());
                }
                // If the last write is noticed at 1200 ms, this holds from 4200 ms on. Writes that
                // keep coming push it back until the 30 s run out and the test fails.
                return quiet.elapsed() - quietSince >= 3000;
            },
            30000));
        // The counters are not reset, so the later numbers are differences from these.
        const int beforeA = writesA.Count(), beforeB = writesB.Count();
        {
            On on(*this, A);
            QVERIFY(addPhrase(QStringLiteral("one more")));
        }
        // Not a wait for something to happen: 20 s in which the two machines must not write
        // back and forth, counted.
        QTest::qWait(20000);
        const int onA = writesA.Count() - beforeA, onB = writesB.Count() - beforeB;
        qInfo("writes of the settings file in the 20 s after the change: %d on A, %d on B", onA,
              onB);
        // At least one write shows that the change was saved on A and arrived on B. The upper
        // bound leaves room for a few follow-up writes, while machines answering each other's
        // saves for 20 s would exceed it.
        QVERIFY(onA >= 1 && onA <= 3);
        QVERIFY(onB >= 1 && onB <= 3);
        QVERIFY(sameFiles());
        QVERIFY(phrasesIn(B.folder()).contains(u"one more"));
        QVERIFY(conflictCopies(A.folder()).isEmpty() && conflictCopies(B.folder()).isEmpty());
    }
};

// The test opens no window of its own, and the display exists only once startDesktop() has run.
// The core application still gives the event loop that network replies and notifiers need.
QTEST_GUILESS_MAIN(TestSync)
#include "test_sync.moc"
