// The hand-over between two starts on the same settings file, over the real local socket.
#include "system/folderlock.h"
#include "system/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

class TestSingleInstance : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_runtime;
    static inline std::unique_ptr<QTemporaryDir> s_config;

    static QString key() { return s_config->filePath(QStringLiteral("tolvaren/mirvake.ini")); }

    // A later start, on a thread of its own: it waits for the first copy's answer, which
    // needs this thread's event loop.
    static TSingleInstance::Outcome laterStart(const QByteArray& token)
    {
        TSingleInstance::Outcome outcome = TSingleInstance::Outcome::Failed;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            TSingleInstance second(key());
            outcome = second.Start(token);
        }));
        thread->start();
        [[maybe_unused]] const bool ended =
            QTest::qWaitFor([&] { return thread->isFinished(); }, 10000);
        thread->wait(); // the later start gives up by itself within its answer timeout
        return outcome;
    }

    // Sends raw bytes to the socket as some other program might.
    static void sendRaw(const QString& path, const QByteArray& bytes)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            [[maybe_unused]]
            const auto sent = ::write(fd, bytes.constData(), size_t(bytes.size()));
        ::close(fd);
    }

private slots:
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        s_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
    }

    void secondStartHandsOverWithItsToken()
    {
        TSingleInstance first(key());
        QCOMPARE(first.Start({}), TSingleInstance::Outcome::First);
        QSignalSpy asked(&first, &TSingleInstance::activationRequested);
        // The socket is the user's alone.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(first.SocketPath()).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_mode & 077, mode_t(0)); // nobody but the owner may connect
        QCOMPARE(laterStart("token-1"), TSingleInstance::Outcome::HandedOver);
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toByteArray(), QByteArray("token-1"));
    }

    void otherSettingsFileIsAnotherCopy()
    {
        TSingleInstance first(s_config->filePath(QStringLiteral("elsewhere/mirvake.ini")));
        QCOMPARE(first.Start({}), TSingleInstance::Outcome::First);
        TSingleInstance other(key());
        QCOMPARE(other.Start({}), TSingleInstance::Outcome::First);
    }

    void leftoverSocketIsTakenOver()
    {
        QString path;
        {
            TSingleInstance crashed(key());
            QCOMPARE(crashed.Start({}), TSingleInstance::Outcome::First);
            path = crashed.SocketPath();
        }
        // A crash leaves the socket file with nobody behind it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(path));
        TSingleInstance next(key());
        QCOMPARE(next.Start({}), TSingleInstance::Outcome::First);
        QCOMPARE(laterStart({}), TSingleInstance::Outcome::HandedOver);
    }

    // The copy that holds the folder's lock is the one, whatever reaches it: a start while
    // another holds it gives up after the answer timeout rather than becoming a second copy; a
    // crashed holder's lock is gone with it, and a start leaves nothing in the settings folder.
    void theFoldersLockDecides()
    {
        TSingleInstance start(key());
        QVERIFY(QDir().mkpath(QFileInfo(key()).absolutePath()));
        bool elsewhere = false;
        const int other = LockFolder(QFileInfo(key()).absolutePath(), &elsewhere);
        QVERIFY(other >= 0);
        auto closeOther = qScopeGuard([other] { UnlockFolder(other); });
        // Another fd in this process is another holder, as another process would be.
        QCOMPARE(start.Start({}), TSingleInstance::Outcome::Failed);
        QVERIFY2(start.Error().contains(u"does not answer"), qPrintable(start.Error()));
        closeOther.dismiss();
        UnlockFolder(other); // as if that copy had crashed
        TSingleInstance next(key());
        QCOMPARE(next.Start({}), TSingleInstance::Outcome::First);
        QCOMPARE(QDir(QFileInfo(key()).absolutePath())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Two sessions with runtime folders of their own (ssh, su, a second login), or the folder
    // reached through a symbolic link: still one copy.
    void oneCopyWhateverReachesTheFolder_data()
    {
        QTest::addColumn<bool>("otherRuntime");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("another runtime folder") << true << false;
        QTest::newRow("through a symbolic link") << false << true;
    }

    void oneCopyWhateverReachesTheFolder()
    {
        QFETCH(bool, otherRuntime);
        QFETCH(bool, throughLink);
        TSingleInstance first(key());
        QCOMPARE(first.Start({}), TSingleInstance::Outcome::First);
        QTemporaryDir runtime2;
        if (otherRuntime)
            qputenv("XDG_RUNTIME_DIR", runtime2.path().toUtf8());
        const QString link = s_config->filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(QFileInfo(key()).absolutePath(), link));
        TSingleInstance::Outcome outcome = TSingleInstance::Outcome::First;
        QString error;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            TSingleInstance second(throughLink ? link + QStringLiteral("/mirvake.ini") : key());
            outcome = second.Start({});
            error = second.Error();
        }));
        thread->start();
        QVERIFY(QTest::qWaitFor([&] { return thread->isFinished(); }, 10000));
        thread->wait();
        QCOMPARE(outcome, otherRuntime ? TSingleInstance::Outcome::Failed
                                       : TSingleInstance::Outcome::HandedOver);
        if (otherRuntime)
            QVERIFY2(error.contains(u"already runs"), qPrintable(error));
    }

    // In a runtime folder others can write to, another user's socket on the name neither
    // answers for this user's copy nor stops its start.
    void anotherUsersListenerIsNotAsked()
    {
        if (::getuid() != 0)
            QSKIP("needs root, to listen as another user");
        QVERIFY(QFile::setPermissions(m_runtime->path(), QFileDevice::Permissions(0x7777)));
        QCOMPARE(::chmod(QFile::encodeName(m_runtime->path()).constData(), 01777), 0);
        const QString path = TSingleInstance(key()).SocketPath();
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Nobody's listener: answers "ok" to anyone.
            ::signal(SIGPIPE, SIG_IGN);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            ::umask(0);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(fd, 8) != 0)
                ::_exit(2);
            [[maybe_unused]] const auto w = ::write(ready[1], "r", 1);
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                [[maybe_unused]] const auto sent = ::write(c, "ok\n", 3);
                ::close(c);
            }
        }
        const auto stop = qScopeGuard([pid] {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        });
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        TSingleInstance first(key());
        QCOMPARE(first.Start({}), TSingleInstance::Outcome::First);
        QVERIFY(first.SocketPath() != path);
        QSignalSpy asked(&first, &TSingleInstance::activationRequested);
        QCOMPARE(laterStart("mine"), TSingleInstance::Outcome::HandedOver);
        QTRY_COMPARE(asked.size(), 1);
    }

    // A settings folder that cannot be made (a plain file in its way, a read-only home) stops
    // no start: the copy runs, and its saves say what is wrong.
    void aFolderThatCannotBeMadeStopsNoStart()
    {
        QFile blocker(s_config->filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TSingleInstance first(blocker.fileName() + QStringLiteral("/tolvaren/mirvake.ini"));
        QCOMPARE(first.Start({}), TSingleInstance::Outcome::First);
    }

    // Without a runtime folder (none set, and the temporary folder not the user's to write in)
    // the copy still runs; a later start says in one line why it cannot reach it.
    void noRuntimeFolder()
    {
        if (::getuid() != 0)
            QSKIP("needs root, to run as a user who cannot write the temporary folder");
        QCOMPARE(::chown(QFile::encodeName(s_config->path()).constData(), 65534, 65534), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("TMPDIR", "/");
            if (!RuntimeFolder().isEmpty())
                ::_exit(11);
            TSingleInstance first(key());
            if (first.Start({}) != TSingleInstance::Outcome::First)
                ::_exit(12);
            TSingleInstance second(key());
            if (second.Start({}) != TSingleInstance::Outcome::Failed ||
                !second.Error().contains(u"XDG_RUNTIME_DIR"))
                ::_exit(13);
            ::_exit(0);
        }
        int status = -1;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void aCopyThatNeverAnswersIsGivenUpOn()
    {
        // A running copy that hangs: it holds the folder, listens, accepts nothing, and its
        // queue is full.
        QVERIFY(QDir().mkpath(QFileInfo(key()).absolutePath()));
        bool elsewhere = false;
        const int held = LockFolder(QFileInfo(key()).absolutePath(), &elsewhere);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { UnlockFolder(held); });
        const QString path = TSingleInstance(key()).SocketPath();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        int hung = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QCOMPARE(::bind(hung, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(hung, 0), 0);
        std::vector<int> queued;
        const auto closeAll = qScopeGuard([&] {
            for (int fd : queued)
                ::close(fd);
            if (hung >= 0)
                ::close(hung);
        });
        for (int i = 0; i < 64; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                break;
            }
            queued.push_back(fd);
        }
        QVERIFY2(queued.size() < 64, "the queue never filled");

        TSingleInstance::Outcome outcome = TSingleInstance::Outcome::First;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            TSingleInstance later(key());
            outcome = later.Start({});
        }));
        thread->start();
        const bool gaveUp = QTest::qWaitFor([&] { return thread->isFinished(); }, 10000);
        if (!gaveUp) { // still waiting: closing the hung copy's socket lets it go
            ::close(hung);
            hung = -1;
        }
        thread->wait();
        QVERIFY2(gaveUp, "a start waited for ever for a copy that does not answer");
        QCOMPARE(outcome, TSingleInstance::Outcome::Failed);
    }

    void garbageIsIgnored()
    {
        TSingleInstance first(key());
        QCOMPARE(first.Start({}), TSingleInstance::Outcome::First);
        QSignalSpy asked(&first, &TSingleInstance::activationRequested);
        sendRaw(first.SocketPath(), "raise\n");
        sendRaw(first.SocketPath(), QByteArray(8192, 'x'));
        // A proper request after them is still answered, and only it.
        QCOMPARE(laterStart("t"), TSingleInstance::Outcome::HandedOver);
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toByteArray(), QByteArray("t"));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
