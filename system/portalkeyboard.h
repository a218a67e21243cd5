#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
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
    // `answerMs`: how long the desktop's question may stay open before the paste is given up.
    explicit TPortalKeyboard(QObject* parent = nullptr, int answerMs = AnswerMs);
    ~TPortalKeyboard() override;

    bool IsOpen() const { return !m_session.isEmpty(); }

    // Asks for the keyboard, the desktop's question placed over `parentWindow` ("x11:<id>" in
    // hexadecimal, or empty). `done` is told whether it was lent: not where the session bus has
    // no such portal, nor where the user refused. Once lent and typing, `done` comes at once; a
    // later call before then takes the earlier one's answer.
    void Open(const QString& parentWindow, std::function<void(bool)> done);
    // Presses the keys (X keysyms) in order and lets go of them in reverse; nothing where the
    // keyboard is not lent. `sent` is told once the desktop has taken the last of them (at once
    // where nothing is sent).
    void Press(const QList<quint32>& keysyms, std::function<void()> sent = nullptr);

    // How long the desktop's question may stay open before the paste is given up.
    static constexpr int AnswerMs = 120000;
    // How long a new keyboard is tried before it is taken to type (see Step::Typing).
    static constexpr int TypingMs = 2000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void response(uint code, const QVariantMap& results);
    void closed();

private:
    // Typing: lent, but a new keyboard's first keys are lost while the desktop sets it up (the
    // longer, the busier the machine): a key that does nothing alone is pressed until one
    // reaches a window of this program, which has the keys after the question, or TypingMs.
    enum class Step { None, Create, Devices, Start, Typing };
    void call(const char* method, const QList<QVariant>& arguments, QVariantMap options);
    // Listens for the answer on that request path only (none for an empty one).
    void listenAt(const QString& path);
    void finish(bool lent);
    void sendNext();
    void startTyping();
    void typed();

    Step m_step = Step::None;
    QString m_requestPath; // the request whose answer is awaited
    QString m_session;     // the session, once lent
    QString m_pendingSession;
    QString m_parent;
    int m_tokens = 0;
    int m_answerMs;
    int m_opens = 0; // each question's own count, which its deadline checks
    std::function<void(bool)> m_done;
    std::deque<std::pair<quint32, uint>> m_keys; // (keysym, pressed) still to send, in order
    bool m_sending = false;
    std::function<void()> m_sent; // told when the keys still to send have all gone
    QTimer* m_typing = nullptr;   // presses the key again while Step::Typing lasts
    int m_typingTries = 0;
};
