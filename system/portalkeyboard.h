#pragma once

#include <QDeadlineTimer>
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
    // Between two keys: GNOME Shell hands each key to its input method (IBus) and on to the
    // window later; a Shift let go of before that reached the window as none (a bare Insert).
    // Measured under the Shell with its IBus, up to 8 busy processes on 2 cores: 2 ms lost
    // Shift in 1 paste of 10, 5 ms in none of 30; four times that.
    static constexpr int KeyGapMs = 20;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void closed();

private:
    // Asking: the question's three calls (a session, its keyboard, its start, which the desktop
    // asks the user at), each answered on a request of its own within the question's one
    // deadline. Typing: lent, but a new keyboard's first keys are lost while the desktop sets
    // it up (the longer, the busier the machine): a key that does nothing alone is pressed
    // until one reaches a window of this program, which has the keys after the question, or
    // TypingMs.
    enum class Step { None, Asking, Typing };
    // One call of the question; `next` gets the answer's results where it was granted, and
    // anything else ends the question unlent.
    void ask(const QString& method, const QList<QVariant>& arguments, QVariantMap options,
             std::function<void(const QVariantMap&)> next);
    void finish(bool lent);
    void sendNext();
    void startTyping();
    void typed();

    Step m_step = Step::None;
    int m_answerMs;
    QDeadlineTimer m_deadline; // the question's
    QString m_session;         // the session, once lent
    QString m_pendingSession;
    std::function<void(bool)> m_done;
    std::deque<std::pair<quint32, uint>> m_keys; // (keysym, pressed) still to send, in order
    bool m_sending = false;
    std::function<void()> m_sent; // told when the keys still to send have all gone
    QTimer* m_typing = nullptr;   // presses the key again while Step::Typing lasts
    int m_typingTries = 0;
};
