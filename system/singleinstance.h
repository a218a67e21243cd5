#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>

class QSocketNotifier;

// One running copy per settings folder. The copy holds the folder's lock (flock on the folder
// itself, whatever path or runtime folder reaches it) and listens on a local (Unix-domain) socket
// in the user's runtime folder; a later start finds the lock held, connects, checks that the
// copy is this user's, hands over and ends. A copy that crashed leaves a socket nobody answers,
// which the next start, holding the lock, takes over.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,      // no copy runs: this one listens now
        HandedOver, // a running copy took over and was asked to come forward
        Failed,     // neither: the running copy does not answer, or the socket cannot be made
    };

    // `key` names what one copy owns (the settings file's path).
    explicit TSingleInstance(const QString& key, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Hands over to a running copy, passing `token` (the desktop's activation token, if any),
    // or starts listening. The check and the start of listening are one step for all starts.
    Outcome Start(const QByteArray& token);

    QString SocketPath() const;
    QString Error() const { return m_error; }

signals:
    // A later start asked this copy to come forward.
    void activationRequested(const QByteArray& token);

private:
    Outcome handOver(const QByteArray& token);
    bool listen();
    void onConnection();
    void onReadable(int fd);
    void drop(int fd);

    QString m_folder;
    QStringList m_socketPaths; // the names to listen on, in order; none without a runtime folder
    QString m_socketPath;      // the one listened on
    int m_lock = -1;
    bool m_folderMade = false;
    QString m_error;
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
    struct Peer {
        QSocketNotifier* notifier;
        QByteArray received;
    };
    std::map<int, Peer> m_peers;
};

// The user's runtime folder ($XDG_RUNTIME_DIR, else Qt's private fallback), open to the user
// alone.
QString RuntimeFolder();
