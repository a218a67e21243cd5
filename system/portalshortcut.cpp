#include "system/portalshortcut.h"

#include "system/portalrequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace {
const QString GlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// The session's token names the desktop's record of the program's shortcuts (KDE names it by
// the token where the program has no application id): the same in every run, so that a
// binding lasts.
const QString SessionToken = QStringLiteral("tolvaren");

struct Shortcut {
    QString id;
    QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& shortcut)
{
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& shortcut)
{
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}
} // namespace

Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(Shortcuts)

namespace {
// One shortcut, named by its keys: the desktop keeps the keys it has for a name, so other keys
// need another name (and the old one goes, being no longer asked for).
QString shortcutId(const TKeyCombo& combo)
{
    return QStringLiteral("show-window:") + combo.PortalTrigger();
}

Shortcuts asked(const std::optional<TKeyCombo>& combo)
{
    if (!combo)
        return {};
    return {{shortcutId(*combo),
             {{QStringLiteral("description"), QStringLiteral("Tolvaren のウィンドウを前に出す")},
              {QStringLiteral("preferred_trigger"), combo->PortalTrigger()}}}};
}

Shortcuts shortcutsIn(const QVariantMap& results)
{
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    return qdbus_cast<Shortcuts>(value.value<QDBusArgument>());
}
} // namespace

TPortalShortcut::TPortalShortcut(QObject* parent) : QObject(parent)
{
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<Shortcuts>();
    QDBusConnection::sessionBus().connect(
        TPortalRequest::Service, TPortalRequest::DesktopPath, GlobalShortcuts,
        QStringLiteral("Activated"), this,
        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

TPortalShortcut::~TPortalShortcut()
{
    closeSession();
}

bool TPortalShortcut::Offered(int waitMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        TPortalRequest::Service, TPortalRequest::DesktopPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({GlobalShortcuts, QStringLiteral("version")});
    const QDBusMessage reply = bus.call(get, QDBus::Block, waitMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void TPortalShortcut::closeSession()
{
    if (m_session.isEmpty())
        return;
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(TPortalRequest::Service, m_session,
                                       QStringLiteral("org.freedesktop.portal.Session"),
                                       QStringLiteral("Close")),
        QDBus::Block, 2000);
    m_session.clear();
}

void TPortalShortcut::Bind(const std::optional<TKeyCombo>& combo, const QString& parentWindow,
                           bool ask, std::function<void(const QString&)> done)
{
    m_done = std::move(done);
    const int binding = ++m_binding;
    // A session of the same token holds the old shortcuts; the new one names the new.
    closeSession();
    TPortalRequest::Ask(
        this, GlobalShortcuts, QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), SessionToken},
         {QStringLiteral("shortcuts"), QVariant::fromValue(asked(combo))}},
        AnswerMs, [this, binding, combo, parentWindow, ask](uint code, const QVariantMap& results) {
            if (binding == m_binding)
                created(combo, parentWindow, ask, code, results);
        });
}

void TPortalShortcut::created(const std::optional<TKeyCombo>& combo, const QString& parentWindow,
                              bool ask, uint code, const QVariantMap& results)
{
    if (code != TPortalRequest::Done) {
        m_done(code == TPortalRequest::NoPortal
                   ? QStringLiteral("このデスクトップにはショートカットのポータルがありません")
                   : QStringLiteral("デスクトップがショートカットを受け付けませんでした"));
        return;
    }
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                     : handle.toString();
    if (!combo) {
        // Nothing asked for: the desktop has forgotten the old keys, and the session is done.
        closeSession();
        m_done({});
        return;
    }
    // Some desktops bind what the session names at once (KDE Plasma); the others bind on
    // BindShortcuts, showing their own dialog, which KDE Plasma opens too.
    if (!ask) {
        bool bound = false;
        for (const Shortcut& shortcut : shortcutsIn(results))
            bound |= shortcut.id == shortcutId(*combo);
        if (bound) {
            checkBound(combo, code, results);
            return;
        }
    }
    const int binding = m_binding;
    TPortalRequest::Ask(this, GlobalShortcuts, QStringLiteral("BindShortcuts"),
                        {QVariant::fromValue(QDBusObjectPath(m_session)),
                         QVariant::fromValue(asked(combo)), parentWindow},
                        {}, AnswerMs,
                        [this, binding, combo](uint code, const QVariantMap& results) {
                            if (binding == m_binding)
                                checkBound(combo, code, results);
                        });
}

void TPortalShortcut::checkBound(const std::optional<TKeyCombo>& combo, uint code,
                                 const QVariantMap& results)
{
    if (code != TPortalRequest::Done) {
        m_done(QStringLiteral("デスクトップがショートカットを受け付けませんでした"));
        return;
    }
    for (const Shortcut& shortcut : shortcutsIn(results))
        if (shortcut.id == shortcutId(*combo)) {
            // The desktop gives no keys to a combination another program has.
            if (shortcut.properties.value(QStringLiteral("trigger_description"))
                    .toString()
                    .isEmpty()) {
                m_done(QStringLiteral("%1 はほかのプログラムが使っています").arg(combo->Shown()));
                return;
            }
            m_done({});
            return;
        }
    m_done(QStringLiteral("デスクトップがショートカットを受け付けませんでした"));
}

void TPortalShortcut::activated(const QDBusObjectPath& session, const QString&, qulonglong,
                                const QVariantMap&)
{
    if (!m_session.isEmpty() && session.path() == m_session)
        emit Activated();
}
