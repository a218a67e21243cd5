#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <utility>

// A keyboard lent by the desktop through the remote desktop portal
// (org.freedesktop.portal.RemoteDesktop): its keys go to the window that has the keyboard,
// native Wayland windows included, which no X11 client can reach. The desktop asks the user
// once per session whether to lend it; the session lasts as long as the program.
class TPortalKeyboard : public QObject {
    Q_OBJECT
public:
    explicit TPortalKeyboard(QObject* parent = nullptr);
    ~TPortalKeyboard() override;

    bool IsOpen() const { return !m_session.isEmpty(); }

    // Asks for the keyboard, the desktop's question placed over `parentWindow` ("x11:<id>" in
    // hexadecimal, or empty). `done` is told whether it was lent: not where the session bus has
    // no such portal, nor where the user refused. Once lent, `done` comes at once.
    void Open(const QString& parentWindow, std::function<void(bool)> done);
    // Presses the keys (X keysyms) in order and lets go of them in reverse; nothing where the
    // keyboard is not lent.
    void Press(const QList<quint32>& keysyms);

    // How long the desktop's question may stay open before the paste is given up.
    static constexpr int AnswerMs = 120000;

private slots:
    void response(uint code, const QVariantMap& results);
    void closed();

private:
    enum class Step { None, Create, Devices, Start };
    void call(const char* method, const QList<QVariant>& arguments, QVariantMap options);
    // Listens for the answer on that request path only (none for an empty one).
    void listenAt(const QString& path);
    void finish(bool lent);
    void sendNext();

    Step m_step = Step::None;
    QString m_requestPath; // the request whose answer is awaited
    QString m_session;     // the session, once lent
    QString m_pendingSession;
    QString m_parent;
    int m_tokens = 0;
    std::function<void(bool)> m_done;
    std::deque<std::pair<quint32, uint>> m_keys; // (keysym, pressed) still to send, in order
    bool m_sending = false;
};
