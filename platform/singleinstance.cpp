#include "platform/singleinstance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A plain Unix-domain socket, as Qt's local sockets use on Linux, driven by socket notifiers:
// it spares the program loading Qt Network and its Kerberos libraries at every start.
namespace {
constexpr int AnswerTimeoutMs = 5000;
const QByteArray Activate = "activate ";
const QByteArray Done = "ok\n";
constexpr qsizetype MaxRequest = 4096;

// Whether the other end of a local socket runs as this user.
bool peerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}

bool socketAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray name = QFile::encodeName(path);
    *address = {};
    address->sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, name.constData(), size_t(name.size()));
    return true;
}

// Waits up to the answer timeout for the socket to be ready for `events`.
bool waitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    int rc;
    do
        rc = ::poll(&p, 1, AnswerTimeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// The lock two starts take while deciding which is the first: an flock on a file, released by
// the kernel when its holder ends, however it ends. The file is removed while still locked, so
// it is there only during a start; a start that locked a file already removed (its name now
// another file's, or none) tries again on the file the name now has.
class TStartLock {
public:
    explicit TStartLock(QByteArray path) : m_path(std::move(path)) {}
    ~TStartLock()
    {
        if (m_fd < 0)
            return;
        if (m_held)
            ::unlink(m_path.constData());
        ::close(m_fd);
    }
    TStartLock(const TStartLock&) = delete;
    TStartLock& operator=(const TStartLock&) = delete;

    bool Take(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (m_fd < 0)
                return false;
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat held {
                }, named{};
                if (::fstat(m_fd, &held) == 0 && ::stat(m_path.constData(), &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                    m_held = true;
                    return true;
                }
            } else if (errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
            ::close(m_fd);
            m_fd = -1;
            if (waited.elapsed() >= timeoutMs)
                return false;
            ::poll(nullptr, 0, 20);
        }
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_held = false;
};

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || (errno == EAGAIN && waitFor(fd, POLLOUT))))
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}
} // namespace

QString RuntimeFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir())
        return xdg;
    // Qt makes this folder with mode 0700 when it has to.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

TSingleInstance::TSingleInstance(const QString& key, QObject* parent) : QObject(parent)
{
    const QString canonical = QFileInfo(key).absoluteFilePath();
    const QByteArray id =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString base = RuntimeFolder() + QStringLiteral("/tolvaren-") + QString::fromLatin1(id);
    m_socketPath = base + QStringLiteral(".socket");
    m_lockPath = base + QStringLiteral(".lock");
}

TSingleInstance::~TSingleInstance()
{
    for (auto& [fd, peer] : m_peers) {
        delete peer.notifier;
        ::close(fd);
    }
    if (m_listener >= 0) {
        delete m_notifier;
        ::close(m_listener);
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
}

TSingleInstance::Outcome TSingleInstance::Start(const QByteArray& token)
{
    sockaddr_un address;
    if (!socketAddress(m_socketPath, &address)) {
        m_error = QStringLiteral("the socket path is too long: %1").arg(m_socketPath);
        return Outcome::Failed;
    }
    // Two starts at once must not both decide to be the first.
    TStartLock lock(QFile::encodeName(m_lockPath));
    if (!lock.Take(AnswerTimeoutMs)) {
        m_error = QStringLiteral("cannot lock %1").arg(m_lockPath);
        return Outcome::Failed;
    }

    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (client < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::Failed;
    }
    // A running copy that hangs takes no more connections once its queue is full, and a
    // blocking connect would wait for it for ever: tried again until the answer timeout.
    QElapsedTimer waited;
    waited.start();
    int connected;
    int connectError = 0;
    while ((connected = ::connect(client, reinterpret_cast<const sockaddr*>(&address),
                                  sizeof address)) != 0) {
        connectError = errno;
        if ((connectError != EAGAIN && connectError != EINTR) ||
            waited.elapsed() >= AnswerTimeoutMs)
            break;
        ::poll(nullptr, 0, 20);
    }
    if (connected != 0 && (connectError == EAGAIN || connectError == EINTR)) {
        ::close(client);
        m_error = QStringLiteral("the running copy does not answer on %1").arg(m_socketPath);
        return Outcome::Failed;
    }
    if (connected == 0) {
        QByteArray answer;
        if (writeAll(client, Activate + token.toBase64() + '\n')) {
            char buffer[64];
            while (!answer.contains('\n') && waitFor(client, POLLIN)) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                answer.append(buffer, n);
            }
        }
        ::close(client);
        if (answer == Done)
            return Outcome::HandedOver;
        m_error = QStringLiteral("the running copy does not answer on %1").arg(m_socketPath);
        return Outcome::Failed;
    }
    ::close(client);

    // Nobody answers: a copy that crashed may have left its socket behind.
    ::unlink(address.sun_path);
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const mode_t mask = ::umask(0077); // the socket is the user's alone from its first moment
    const bool bound =
        m_listener >= 0 &&
        ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(m_listener, 8) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
        return Outcome::Failed;
    }
    m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TSingleInstance::onConnection);
    return Outcome::First;
}

void TSingleInstance::onConnection()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        m_peers[fd] = Peer{notifier, {}};
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { onReadable(fd); });
    }
}

void TSingleInstance::onReadable(int fd)
{
    Peer& peer = m_peers.at(fd);
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0 || peer.received.size() + n > MaxRequest) {
        drop(fd);
        return;
    }
    peer.received.append(buffer, n);
    const qsizetype end = peer.received.indexOf('\n');
    if (end < 0)
        return;
    const QByteArray line = peer.received.left(end);
    if (!line.startsWith(Activate)) {
        drop(fd);
        return;
    }
    const QByteArray token = QByteArray::fromBase64(line.mid(Activate.size()));
    writeAll(fd, Done);
    drop(fd);
    emit activationRequested(token);
}

void TSingleInstance::drop(int fd)
{
    auto it = m_peers.find(fd);
    if (it == m_peers.end())
        return;
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    m_peers.erase(it);
    ::close(fd);
}
