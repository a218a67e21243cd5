#include "platform/singleinstance.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int AnswerTimeoutMs = 5000;
const QByteArray Activate = "activate ";
const QByteArray Done = "ok\n";

// Whether the other end of a local socket runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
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
    if (m_server)
        m_server->close(); // removes the socket file
}

TSingleInstance::Outcome TSingleInstance::Start(const QByteArray& token)
{
    // Two starts at once must not both decide to be the first.
    QLockFile lock(m_lockPath);
    lock.setStaleLockTime(0); // a lock whose process is gone is stale at once
    if (!lock.tryLock(AnswerTimeoutMs)) {
        m_error = QStringLiteral("cannot lock %1").arg(m_lockPath);
        return Outcome::Failed;
    }

    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (socket.waitForConnected(AnswerTimeoutMs)) {
        socket.write(Activate + token.toBase64() + '\n');
        socket.waitForBytesWritten(AnswerTimeoutMs);
        QByteArray answer;
        while (!answer.contains('\n') && socket.waitForReadyRead(AnswerTimeoutMs))
            answer += socket.readAll();
        if (answer == Done)
            return Outcome::HandedOver;
        m_error = QStringLiteral("the running copy does not answer on %1").arg(m_socketPath);
        return Outcome::Failed;
    }

    // Nobody answers: a copy that crashed may have left its socket behind.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return Outcome::Failed;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::onConnection);
    return Outcome::First;
}

void TSingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine().trimmed();
            if (!line.startsWith(Activate.trimmed())) {
                socket->abort();
                return;
            }
            const QByteArray token =
                QByteArray::fromBase64(line.mid(Activate.size() - 1).trimmed());
            socket->write(Done);
            socket->flush();
            socket->disconnectFromServer();
            emit activationRequested(token);
        });
    }
}
