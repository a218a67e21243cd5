#include "system/singleinstance.h"

#include "system/durablefolder.h"
#include "system/folderlock.h"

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

// Whether the socket file at `path` is another user's, which this user cannot remove.
bool othersSocket(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && st.st_uid != ::getuid();
}

// A connection to the copy listening on `path`, or -1: none there, or another user's listener
// (never asked). A copy that hangs takes no more connections once its queue is full: tried again
// while `waited` is within the answer timeout, where given.
int connectToOwnCopy(const QString& path, const QElapsedTimer* waited)
{
    sockaddr_un address;
    if (!socketAddress(path, &address))
        return -1;
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (client < 0)
        return -1;
    int connected;
    while ((connected = ::connect(client, reinterpret_cast<const sockaddr*>(&address),
                                  sizeof address)) != 0 &&
           (errno == EAGAIN || errno == EINTR) && waited && waited->elapsed() < AnswerTimeoutMs)
        ::poll(nullptr, 0, 20);
    if (connected != 0 || !peerIsThisUser(client)) {
        ::close(client);
        return -1;
    }
    return client;
}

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
    // Qt makes this folder with mode 0700 when it has to; empty where it cannot.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

TSingleInstance::TSingleInstance(const QString& key, QObject* parent) : QObject(parent)
{
    m_folder = QFileInfo(QFileInfo(key).absoluteFilePath()).absolutePath();
    // Made here, so that its identity names the socket.
    m_folderMade = MakeFolderDurably(m_folder);
    // The folder as the file system knows it: the same through a symbolic link or another
    // spelling of the path.
    QByteArray id = m_folder.toUtf8();
    struct stat st {};
    if (::stat(QFile::encodeName(m_folder).constData(), &st) == 0)
        id = QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
    const QByteArray hash =
        QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex().left(16);
    const QString runtime = RuntimeFolder();
    if (runtime.isEmpty())
        return;
    const QString base = runtime + QStringLiteral("/tolvaren-") + QString::fromLatin1(hash);
    // Where another user holds the first name (a runtime folder others can write to), the next.
    m_socketPaths << base + QStringLiteral(".socket");
    for (int n = 1; n <= 3; ++n)
        m_socketPaths << base + QStringLiteral("-%1-%2.socket").arg(::getuid()).arg(n);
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
    if (m_lock >= 0)
        UnlockFolder(m_lock);
}

QString TSingleInstance::SocketPath() const
{
    return m_socketPath.isEmpty() ? m_socketPaths.value(0) : m_socketPath;
}

TSingleInstance::Outcome TSingleInstance::handOver(const QByteArray& token)
{
    // The copy that holds the lock may not be listening yet: tried until the answer timeout.
    QElapsedTimer waited;
    waited.start();
    bool answeredNot = false;
    do {
        for (const QString& path : std::as_const(m_socketPaths)) {
            const int client = connectToOwnCopy(path, &waited);
            if (client < 0)
                continue;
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
            answeredNot = true;
        }
        if (answeredNot)
            break;
        ::poll(nullptr, 0, 20);
    } while (waited.elapsed() < AnswerTimeoutMs);
    m_error = m_socketPaths.isEmpty()
                  ? QStringLiteral("a copy already runs on %1, and without a runtime folder "
                                   "(XDG_RUNTIME_DIR) it cannot be reached")
                        .arg(m_folder)
                  : QStringLiteral("a copy already runs on %1 and does not answer (another "
                                   "session's, or it hangs)")
                        .arg(m_folder);
    return Outcome::Failed;
}

bool TSingleInstance::listen()
{
    for (const QString& path : std::as_const(m_socketPaths)) {
        sockaddr_un address;
        if (!socketAddress(path, &address))
            continue;
        // Holding the lock, we are the one copy: a socket of ours there is a crashed copy's.
        if (othersSocket(QFile::encodeName(path)))
            continue;
        ::unlink(address.sun_path);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const mode_t mask = ::umask(0077); // the socket is the user's alone from its first moment
        const bool bound =
            listener >= 0 &&
            ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::umask(mask);
        if (!bound || ::listen(listener, 8) != 0) {
            if (listener >= 0)
                ::close(listener);
            continue;
        }
        m_listener = listener;
        m_socketPath = path;
        m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TSingleInstance::onConnection);
        return true;
    }
    return false;
}

TSingleInstance::Outcome TSingleInstance::Start(const QByteArray& token)
{
    // One copy per settings folder, however it is reached and whatever the runtime folder: the
    // copy that holds the folder's lock is the one. The kernel lets go of it however that copy
    // ends.
    // A folder that cannot be made (a read-only home) stops no start: the copy runs, and its
    // saves say what is wrong.
    bool heldElsewhere = false;
    m_lock = m_folderMade ? LockFolder(m_folder, &heldElsewhere) : -1;
    if (m_lock < 0 && heldElsewhere)
        return handOver(token);
    if (m_lock < 0) {
        // A file system without locks (some network shares), or no folder: the socket alone
        // tells whether a copy runs.
        for (const QString& path : std::as_const(m_socketPaths)) {
            if (const int probe = connectToOwnCopy(path, nullptr); probe >= 0) {
                ::close(probe);
                return handOver(token);
            }
        }
    }
    // Without a runtime folder the copy runs all the same; a later start cannot reach it and
    // says so.
    if (!m_socketPaths.isEmpty() && !listen()) {
        m_error = QStringLiteral("cannot listen on %1: %2")
                      .arg(m_socketPaths.value(0), QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::Failed;
    }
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
