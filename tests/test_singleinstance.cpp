// The hand-over between two starts on the same settings file, over the real local socket.
#include "platform/singleinstance.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class TestSingleInstance : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_runtime;

    // A later start, on a thread of its own: it waits for the first copy's answer, which
    // needs this thread's event loop.
    static TSingleInstance::Outcome laterStart(const QByteArray& token)
    {
        TSingleInstance::Outcome outcome = TSingleInstance::Outcome::Failed;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            TSingleInstance second(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini"));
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
        qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
    }

    void secondStartHandsOverWithItsToken()
    {
        TSingleInstance first(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini"));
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
        TSingleInstance first(QStringLiteral("/elsewhere/mirvake.ini"));
        QCOMPARE(first.Start({}), TSingleInstance::Outcome::First);
        TSingleInstance other(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini"));
        QCOMPARE(other.Start({}), TSingleInstance::Outcome::First);
    }

    void leftoverSocketIsTakenOver()
    {
        QString path;
        {
            TSingleInstance crashed(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini"));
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
        TSingleInstance next(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini"));
        QCOMPARE(next.Start({}), TSingleInstance::Outcome::First);
        QCOMPARE(laterStart({}), TSingleInstance::Outcome::HandedOver);
    }

    // Two starts at once: the one that holds the lock decides; the other gives up after the
    // answer timeout rather than becoming a second first copy. The lock file a crash leaves
    // stops nobody, and a start leaves none.
    void aStartHeldAtTheLockGivesUp()
    {
        TSingleInstance start(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini"));
        QString lockPath = start.SocketPath();
        lockPath.replace(QStringLiteral(".socket"), QStringLiteral(".lock"));
        const int other = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(other >= 0);
        auto closeOther = qScopeGuard([other] { ::close(other); });
        QCOMPARE(::flock(other, LOCK_EX), 0);
        QCOMPARE(start.Start({}), TSingleInstance::Outcome::Failed);
        QVERIFY2(start.Error().contains(u"cannot lock"), qPrintable(start.Error()));
        QVERIFY(!QFileInfo::exists(start.SocketPath()));
        closeOther.dismiss();
        ::close(other); // as if that start had crashed: the file stays, unlocked
        QVERIFY(QFileInfo::exists(lockPath));
        TSingleInstance next(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini"));
        QCOMPARE(next.Start({}), TSingleInstance::Outcome::First);
        QVERIFY(!QFileInfo::exists(lockPath));
    }

    void aCopyThatNeverAnswersIsGivenUpOn()
    {
        // A running copy that hangs: it listens, accepts nothing, and its queue is full.
        const QString path =
            TSingleInstance(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini")).SocketPath();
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
            TSingleInstance later(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini"));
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
        TSingleInstance first(QStringLiteral("/home/u/.config/tolvaren/mirvake.ini"));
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
