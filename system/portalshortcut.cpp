#include "system/portalshortcut.h"

#include "system/portalrequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTimer>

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

// KDE Plasma's keeper of global shortcuts, where it runs. Its portal (5.27) leaves two things
// undone that the program needs: it says a combination another program has is bound (the
// desktop gives it no keys), and it never forgets a shortcut of an earlier session. Both are
// asked of the keeper itself, about this program's own record alone.
namespace Keeper {
const QString Service = QStringLiteral("org.kde.kglobalaccel");
const QString Path = QStringLiteral("/kglobalaccel");
const QString Interface = QStringLiteral("org.kde.KGlobalAccel");

bool runs()
{
    // Asked without starting it: on other desktops it must not start for this.
    const QDBusReply<bool> owned =
        QDBusConnection::sessionBus().interface()->call(QStringLiteral("NameHasOwner"), Service);
    return owned.isValid() && owned.value();
}

QDBusMessage call(const QString& method, const QList<QVariant>& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

// Who has the combination, as the user knows them ("KWin: Show Desktop"); empty for none, or
// for this program.
QString holderOf(const TKeyCombo& combo)
{
    const QDBusMessage reply =
        call(QStringLiteral("action"), {int(combo.modifiers.toInt()) | combo.key});
    const QStringList action =
        reply.arguments().isEmpty() ? QStringList() : reply.arguments().first().toStringList();
    if (action.size() < 4 || action[0].isEmpty() || action[0] == SessionToken)
        return {};
    return action[2] + QStringLiteral(": ") + action[3];
}

// Forgets every shortcut of this program's but `keep`.
void forgetAllBut(const QString& keep)
{
    const QDBusMessage reply =
        call(QStringLiteral("allActionsForComponent"),
             {QStringList{SessionToken, QString(), SessionToken, QString()}});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    const auto actions = qdbus_cast<QList<QStringList>>(reply.arguments().first());
    for (const QStringList& action : actions)
        if (action.size() > 1 && action[1] != keep)
            call(QStringLiteral("unregister"), {SessionToken, action[1]});
}
} // namespace Keeper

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
    qDBusRegisterMetaType<QList<QStringList>>();
    QDBusConnection::sessionBus().connect(
        TPortalRequest::Service, TPortalRequest::DesktopPath, GlobalShortcuts,
        QStringLiteral("Activated"), this,
        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

TPortalShortcut::~TPortalShortcut()
{
    closeSession();
}

QString TPortalShortcut::NoPortalError()
{
    return QStringLiteral("このデスクトップにはショートカットのポータルがありません");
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
    m_keeper = Keeper::runs();
    if (combo && m_keeper) {
        if (const QString holder = Keeper::holderOf(*combo); !holder.isEmpty()) {
            QTimer::singleShot(0, this, [this, binding, combo, holder] {
                if (binding == m_binding)
                    m_done(QStringLiteral("%1 はほかのプログラム (%2) が使っています")
                               .arg(combo->Shown(), holder));
            });
            return;
        }
    }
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
                   ? NoPortalError()
                   : QStringLiteral("デスクトップがショートカットを受け付けませんでした"));
        return;
    }
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                     : handle.toString();
    if (m_keeper)
        Keeper::forgetAllBut(combo ? shortcutId(*combo) : QString());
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
