// Paste after copy: with the option on, the keys go back to the window the user came from and
// the copied text is pasted there; where no window can be reached, a middle-click pastes it.
#include "app/main.h"

#include "system/placement.h"
#include "system/portalkeyboard.h"
#include "system/x11paste.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <utility>

namespace {
constexpr quint32 ShiftL = 0xffe1, Insert = 0xff63; // X keysyms
} // namespace

void TMainForm::createPasteOption()
{
    connect(PasteAfterCopy1, &QAction::toggled, this, [this](bool on) {
        // From then on the window the user types in is followed, to paste there.
        if (on && !m_paster)
            m_paster = TX11Paster::Create();
        SettingsChanged();
    });
    // Ticked from the menu, which closes at once: said, so that it is heard.
    connect(PasteAfterCopy1, &QAction::triggered, this, [this](bool on) {
        showNote(on ? QStringLiteral("貼り付けまで行う: オン")
                    : QStringLiteral("貼り付けまで行う: オフ"));
    });
}

void TMainForm::copyDone(const QString& text)
{
    // An empty text put nothing on the clipboard: nothing to paste.
    const QString tail =
        !text.isEmpty() && PasteAfterCopy1->isChecked() ? pasteAfterCopy(text) : QString();
    confirmCopy(text, tail);
}

QString TMainForm::middleClickNote()
{
    return std::exchange(m_toldMiddleClick, true)
               ? QString()
               : QStringLiteral("。貼り付け先が分からないため、中クリックで貼り付けてください");
}

QString TMainForm::pasteAfterCopy(const QString& text)
{
    // From a window on Wayland itself, in a Wayland session: the desktop's own keyboard
    // reaches it, once the compositor has handed it the keys back.
    if (m_paster && m_paster->CameFromElsewhere() && !m_portalRefused &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return pasteThroughPortal(text);
    if (!m_paster || !m_paster->Previous()) {
        // No window to give the keys back to (none known, or the desktop's keyboard refused):
        // never guess. A middle-click pastes the text there; said once, with the copy.
        QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
        return middleClickNote();
    }
    m_paster->Paste(
        [text](bool terminal) {
            // A terminal's Shift+Insert pastes the primary selection.
            if (terminal)
                QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
        },
        [this](bool sent) {
            if (!sent)
                showNote(QStringLiteral("貼り付けできませんでした (コピーは済んでいます)"));
        });
    return {};
}

QString TMainForm::pasteThroughPortal(const QString& text)
{
    // Shift+Insert, which a browser pastes the clipboard with and a terminal the primary
    // selection: both hold the text. The window is not known, so no key is chosen for it.
    QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
    if (!m_portalKeyboard)
        m_portalKeyboard = new TPortalKeyboard(this);
    // Asked with no parent window: a question over this window would be modal to it, and
    // while nobody answered it no copy could be made, nor would a second start bring this
    // window forward (the question would come, and the keys would answer it).
    m_portalKeyboard->Open(QString(), [this, text](bool lent) {
        if (!lent) {
            // As where there is no such keyboard: the copy's note, with the middle-click.
            m_portalRefused = true;
            confirmCopy(text, middleClickNote());
            return;
        }
        // Where the user sees it, framed and at rest: where it comes back to.
        m_backAt = OuterGeometry(this).topLeft();
        m_backClient = geometry();
        m_paster->GiveBack(windowHandle(), [this](bool given) {
            if (!given) {
                comeBackWithoutKeys();
                showNote(QStringLiteral("貼り付けできませんでした (コピーは済んでいます)"));
                return;
            }
            // Back once the last key has gone: the keys are sent one at a time, and a window
            // shown before the last might be given them.
            m_portalKeyboard->Press({ShiftL, Insert}, [this] { comeBackWithoutKeys(); });
        });
    });
    return {};
}

void TMainForm::comeBackWithoutKeys()
{
    // Back where it was, the keys left where they went. A window manager that unmaps a
    // minimised window (KWin, openbox) shows it again for a map.
    if (!m_paster || !windowHandle())
        return;
    if (!m_paster->Mapped(windowHandle())) {
        m_paster->Map(windowHandle());
        return;
    }
    // One that keeps it mapped (mutter) takes no map as a wish to see it, and every other way
    // out of the minimised state is an activation, which would take the keys from the chat:
    // the window is hidden, and shown anew once the window manager has let go of it, as one
    // that asks for no keys (_NET_WM_USER_TIME 0, which Qt's X11 platform writes for a window
    // with this property as it maps it).
    hide();
    auto* wait = new QTimer(this);
    wait->setInterval(10);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    connect(wait, &QTimer::timeout, this, [this, wait, since] {
        // Withdrawn, and known so to Qt too: while Qt still takes the window for minimised,
        // the state set below maps it at once, before the window manager has been told to keep
        // it on top and not to give it the keys (a busy mutter then took it in as an ordinary
        // window). A window manager that never says so is not waited for long.
        if (!(m_paster && windowHandle() && m_paster->Withdrawn(windowHandle()) &&
              !(windowState() & Qt::WindowMinimized)) &&
            !since->hasExpired(WithdrawWaitMs))
            return;
        wait->deleteLater();
        QWindow* window = windowHandle();
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (window)
            window->setProperty("_q_showWithoutActivating", true);
        setWindowState(windowState() & ~Qt::WindowMinimized);
        // The window manager let go of it where its frame stood, which Qt then takes for the
        // client area's place: the place the window is shown at is asked for again.
        if (m_backClient.isValid())
            setGeometry(m_backClient);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        // Only for this showing: a second start's must take the keys.
        if (window)
            window->setProperty("_q_showWithoutActivating", QVariant());
        m_backWatch.start();
    });
    wait->start();
}

void TMainForm::keepPlaceShownAgain()
{
    // A window shown anew is placed by the window manager's own rule, which may put the client
    // area where the frame was (mutter, now and then): moved back where the user saw it, once.
    // Long enough for the window manager's placing, far too short for a drag of the user's.
    static constexpr qint64 WatchMs = 2000;
    if (!m_backWatch.isValid() || m_backWatch.hasExpired(WatchMs) || !m_backAt || !windowHandle() ||
        windowHandle()->frameMargins().isNull() || OuterGeometry(this).topLeft() == *m_backAt)
        return;
    m_backWatch.invalidate();
    move(*m_backAt);
}
