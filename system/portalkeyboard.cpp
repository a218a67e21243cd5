#include "system/portalkeyboard.h"

#include "system/portalrequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

namespace {
const QString RemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString Session = QStringLiteral("org.freedesktop.portal.Session");
constexpr uint Keyboard = 1;
// A key that does nothing alone, pressed until it arrives: a new keyboard's first keys only tell
// the desktop that it types now, and are lost. Not Shift, which switches input methods (fcitx5)
// and modes (Mozc).
constexpr quint32 ControlR = 0xffe4;
constexpr int TypingIntervalMs = 100;
} // namespace

TPortalKeyboard::TPortalKeyboard(QObject* parent, int answerMs)
    : QObject(parent), m_answerMs(answerMs)
{
}

TPortalKeyboard::~TPortalKeyboard()
{
    if (IsOpen())
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(TPortalRequest::Service,
                                                                          m_session, Session,
                                                                          QStringLiteral("Close")),
                                           QDBus::NoBlock);
}

void TPortalKeyboard::Open(const QString& parentWindow, std::function<void(bool)> done)
{
    if (m_step != Step::None) {
        // Asked again while the question is open, or while the new keyboard is not yet typing:
        // the later paste takes the answer.
        m_done = std::move(done);
        return;
    }
    if (IsOpen()) {
        done(true);
        return;
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        done(false);
        return;
    }
    m_done = std::move(done);
    m_step = Step::Asking;
    m_deadline.setRemainingTime(m_answerMs);
    // The question, step by step; a refusal, a failure or the deadline at any step ends it.
    static unsigned sessions = 0;
    ask(QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), QStringLiteral("tolvaren%1").arg(++sessions)}},
        [this, parentWindow](const QVariantMap& created) {
            const QVariant handle = created.value(QStringLiteral("session_handle"));
            m_pendingSession = handle.canConvert<QDBusObjectPath>()
                                   ? handle.value<QDBusObjectPath>().path()
                                   : handle.toString();
            if (m_pendingSession.isEmpty())
                return finish(false);
            const QVariant session = QVariant::fromValue(QDBusObjectPath(m_pendingSession));
            ask(QStringLiteral("SelectDevices"), {session},
                {{QStringLiteral("types"), QVariant::fromValue(Keyboard)}},
                [this, session, parentWindow](const QVariantMap&) {
                    // The desktop asks the user here.
                    ask(QStringLiteral("Start"), {session, parentWindow}, {},
                        [this](const QVariantMap& started) {
                            if (!(started.value(QStringLiteral("devices")).toUInt() & Keyboard))
                                return finish(false);
                            m_session = std::exchange(m_pendingSession, QString());
                            QDBusConnection::sessionBus().connect(
                                TPortalRequest::Service, m_session, Session,
                                QStringLiteral("Closed"), this, SLOT(closed()));
                            startTyping();
                        });
                });
        });
}

void TPortalKeyboard::ask(const QString& method, const QList<QVariant>& arguments,
                          QVariantMap options, std::function<void(const QVariantMap&)> next)
{
    // Each call's own request, answered once: a late answer to a question given up finds no
    // one listening.
    TPortalRequest::Ask(this, RemoteDesktop, method, arguments, std::move(options),
                        int(std::max<qint64>(0, m_deadline.remainingTime())),
                        [this, next = std::move(next)](uint code, const QVariantMap& results) {
                            if (code != TPortalRequest::Done)
                                return finish(false); // refused, failed, no portal, no answer
                            next(results);
                        });
}

void TPortalKeyboard::startTyping()
{
    m_step = Step::Typing;
    m_typingTries = 0;
    qGuiApp->installEventFilter(this);
    if (!m_typing) {
        m_typing = new QTimer(this);
        m_typing->setInterval(TypingIntervalMs);
        connect(m_typing, &QTimer::timeout, this, [this] {
            if (++m_typingTries * TypingIntervalMs >= TypingMs) {
                typed(); // it may type all the same, where another window has the keys
                return;
            }
            if (!m_sending)
                Press({ControlR});
        });
    }
    Press({ControlR});
    m_typing->start();
}

void TPortalKeyboard::typed()
{
    m_typing->stop();
    qGuiApp->removeEventFilter(this);
    finish(true);
}

bool TPortalKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    // Its release: the paste that follows must find no key held.
    if (m_step == Step::Typing && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->nativeVirtualKey() == ControlR)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_step == Step::Typing)
                    typed();
            },
            Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void TPortalKeyboard::closed()
{
    QDBusConnection::sessionBus().disconnect(TPortalRequest::Service, m_session, Session,
                                             QStringLiteral("Closed"), this, SLOT(closed()));
    m_session.clear();
}

void TPortalKeyboard::finish(bool lent)
{
    if (!m_pendingSession.isEmpty())
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(TPortalRequest::Service,
                                           std::exchange(m_pendingSession, QString()), Session,
                                           QStringLiteral("Close")),
            QDBus::NoBlock);
    m_step = Step::None;
    if (auto done = std::exchange(m_done, nullptr))
        done(lent);
}

void TPortalKeyboard::Press(const QList<quint32>& keysyms, std::function<void()> sent)
{
    if (!IsOpen()) {
        if (sent)
            sent();
        return;
    }
    if (sent) {
        // After the keys pressed before these too: the keys go in order.
        m_sent = [earlier = std::move(m_sent), sent = std::move(sent)] {
            if (earlier)
                earlier();
            sent();
        };
    }
    for (quint32 keysym : keysyms)
        m_keys.push_back({keysym, 1});
    for (auto it = keysyms.crbegin(); it != keysyms.crend(); ++it)
        m_keys.push_back({*it, 0});
    if (!m_sending)
        sendNext();
}

void TPortalKeyboard::sendNext()
{
    // One at a time, each once the portal has answered the one before: it hands each on to the
    // desktop by itself, and keys sent together may arrive in another order (a key before its
    // Shift, a release before its press).
    if (m_keys.empty() || !IsOpen()) {
        m_keys.clear();
        m_sending = false;
        if (auto sent = std::exchange(m_sent, nullptr))
            sent();
        return;
    }
    m_sending = true;
    const auto [keysym, state] = m_keys.front();
    m_keys.pop_front();
    QDBusMessage message =
        QDBusMessage::createMethodCall(TPortalRequest::Service, TPortalRequest::DesktopPath,
                                       RemoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
    message.setArguments(
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), int(keysym), state});
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (m_keys.empty())
            sendNext();
        else
            QTimer::singleShot(KeyGapMs, this, &TPortalKeyboard::sendNext);
    });
}
