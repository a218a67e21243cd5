#include "system/portalkeyboard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

namespace {
const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString RemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString Request = QStringLiteral("org.freedesktop.portal.Request");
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
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(Service, m_session, Session, QStringLiteral("Close")),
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
    m_parent = parentWindow;
    m_step = Step::Create;
    // Counted apart from the requests' tokens, which every step of the question takes more of:
    // a deadline that checked those never came.
    QTimer::singleShot(m_answerMs, this, [this, open = ++m_opens] {
        // The question's deadline: typing, once lent, has a limit of its own.
        if (m_step != Step::None && m_step != Step::Typing && m_opens == open)
            finish(false);
    });
    call("CreateSession", {},
         {{QStringLiteral("session_handle_token"), QStringLiteral("tolvaren%1").arg(m_tokens)}});
}

void TPortalKeyboard::call(const char* method, const QList<QVariant>& arguments,
                           QVariantMap options)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The answer comes as a signal on a path made of our name and a token of ours: listened to
    // before the call, so that no answer comes before the listening.
    const QString token = QStringLiteral("tolvaren%1").arg(++m_tokens);
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    listenAt(DesktopPath + QStringLiteral("/request/") + sender + u'/' + token);
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage message = QDBusMessage::createMethodCall(Service, DesktopPath, RemoteDesktop,
                                                          QString::fromLatin1(method));
    QList<QVariant> all = arguments;
    all.append(options);
    message.setArguments(all);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, step = m_step](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (m_step != step)
                    return;
                if (reply.isError()) {
                    finish(false); // no portal, or none with a remote desktop
                    return;
                }
                // A portal older than the path's rule answers on a path of its own.
                if (const QString path = reply.value().path(); path != m_requestPath)
                    listenAt(path);
            });
}

void TPortalKeyboard::listenAt(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_requestPath.isEmpty())
        bus.disconnect(Service, m_requestPath, Request, QStringLiteral("Response"), this,
                       SLOT(response(uint, QVariantMap)));
    m_requestPath = path;
    if (!path.isEmpty())
        bus.connect(Service, path, Request, QStringLiteral("Response"), this,
                    SLOT(response(uint, QVariantMap)));
}

void TPortalKeyboard::response(uint code, const QVariantMap& results)
{
    if (code != 0) {
        finish(false); // refused (1), or failed (2)
        return;
    }
    switch (m_step) {
    case Step::None: return;
    case Step::Create: {
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        m_pendingSession = handle.canConvert<QDBusObjectPath>()
                               ? handle.value<QDBusObjectPath>().path()
                               : handle.toString();
        if (m_pendingSession.isEmpty()) {
            finish(false);
            return;
        }
        m_step = Step::Devices;
        call("SelectDevices", {QVariant::fromValue(QDBusObjectPath(m_pendingSession))},
             {{QStringLiteral("types"), QVariant::fromValue(Keyboard)}});
        return;
    }
    case Step::Devices:
        m_step = Step::Start;
        call("Start", {QVariant::fromValue(QDBusObjectPath(m_pendingSession)), m_parent}, {});
        return;
    case Step::Start:
        if (!(results.value(QStringLiteral("devices")).toUInt() & Keyboard)) {
            finish(false);
            return;
        }
        m_session = m_pendingSession;
        QDBusConnection::sessionBus().connect(Service, m_session, Session, QStringLiteral("Closed"),
                                              this, SLOT(closed()));
        startTyping();
        return;
    case Step::Typing: return;
    }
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
    QDBusConnection::sessionBus().disconnect(Service, m_session, Session, QStringLiteral("Closed"),
                                             this, SLOT(closed()));
    m_session.clear();
}

void TPortalKeyboard::finish(bool lent)
{
    listenAt(QString());
    if (!lent && !m_pendingSession.isEmpty() && m_session.isEmpty())
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(Service, m_pendingSession,
                                                                          Session,
                                                                          QStringLiteral("Close")),
                                           QDBus::NoBlock);
    m_pendingSession.clear();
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
    QDBusMessage message = QDBusMessage::createMethodCall(Service, DesktopPath, RemoteDesktop,
                                                          QStringLiteral("NotifyKeyboardKeysym"));
    message.setArguments(
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), int(keysym), state});
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        sendNext();
    });
}
