#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWindow;

// Pastes into the window the user was typing in before this program, on X11 (Xwayland
// windows included): follows the window manager's active window, gives the keyboard back to
// the last one that is none of this program's, and sends the paste key through XTest once it
// is active and the user has let go of the modifier keys.
class TX11Paster : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Empty where the program does not run on X11, or the X server has no XTest.
    static std::unique_ptr<TX11Paster> Create();
    ~TX11Paster() override;

    // The last active window that is none of this program's (0 for none known).
    quint32 Previous() const { return m_previous; }
    // Whether the user came to this program from a window X cannot see (one on Wayland
    // itself), where they had stayed a while.
    bool CameFromElsewhere() const { return !m_previous && m_elsewhere; }

    // Whether a window of this class (WM_CLASS: instance, then class) is a terminal, where
    // Ctrl+V is no paste and Shift+Insert pastes the primary selection.
    static bool IsTerminal(QByteArrayView instance, QByteArrayView windowClass);

    // Activates the previous window and pastes there. `beforeKey` runs just before the key is
    // sent, told whether the window is a terminal; `done` is told whether the key was sent
    // (not when the window has gone, or did not become active in time).
    void Paste(std::function<void(bool terminal)> beforeKey, std::function<void(bool)> done);

    // Gives the keyboard back to the window the compositor had it in before: `window` is
    // minimised, once the user has let go of the modifier keys. `done` is told whether a window X
    // cannot see has the keys then (not when an X window took them, which is not where the user
    // was, nor when the window stayed); the caller shows the window again either way.
    void GiveBack(QWindow* window, std::function<void(bool given)> done);
    // Maps a window given back again, without taking the keys: what a window manager that
    // unmaps a minimised window (KWin, openbox) shows it again for.
    void Map(QWindow* window);
    // Whether the window is mapped (a window manager that keeps a minimised window mapped, as
    // mutter does, takes no map of it as a wish to see it).
    bool Mapped(QWindow* window) const;
    // Whether the window manager has let go of the window (its WM_STATE gone or Withdrawn), as a
    // window hidden must be before it is shown again: one shown before that may be taken for
    // the same, still minimised.
    bool Withdrawn(QWindow* window) const;
    // How long none of the X windows must have the keys to count as given back: window managers
    // pass through none for a moment on the way to another X window.
    static constexpr int GivenBackAfterMs = 100;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

    static constexpr int ActivationMs = 400;
    static constexpr int ModifiersMs = 2000;
    // How long no X window may have the keys before the window before counts as left.
    static constexpr int NoneCountsAfterMs = 200;

private:
    TX11Paster(void* connection, quint32 root);
    quint32 activeWindow() const;
    bool viewable(quint32 window) const;
    // Whether the X server's keyboard focus is in that window (or a window inside it).
    bool keyboardIn(quint32 window) const;
    bool ours(quint32 window) const;
    bool modifiersDown() const;
    void step();
    void finish(bool sent);
    bool sendKeys(bool terminal); // false where the keyboard has none of the keys

    void* m_connection; // xcb_connection_t, Qt's own
    quint32 m_root;
    quint32 m_activeAtom = 0;
    quint32 m_wmStateAtom = 0;
    quint8 m_xinput = 0; // the XInput extension's major opcode (0: none)
    quint32 m_previous = 0;
    bool m_elsewhere = false; // see CameFromElsewhere
    // Since when (the server's time) no X window has had the keys, while that lasts.
    std::optional<quint32> m_noneSince;
    quint32 m_lastTime = 0; // the server time of the last event seen (0: now)
    QTimer* m_poll;
    QElapsedTimer m_since;
    void activeChanged(quint32 now, quint32 time);
    enum class Stage { Idle, Activating, Releasing, ReleasingToGive, Giving } m_stage = Stage::Idle;
    QPointer<QWindow> m_giving;
    QElapsedTimer m_noneFor;
    quint32 m_target = 0;
    std::function<void(bool)> m_beforeKey;
    std::function<void(bool)> m_done;
};
