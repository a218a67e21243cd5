/*
 * Puts one call to the desktop portal on the session bus and turns whichever outcome comes first
 * into a single answer: the Response signal, an error reply, a missing bus or the deadline. Ask
 * creates the request and subscribes through listenAt before it calls; each outcome then ends in
 * tell, which runs the callback and schedules the deletion. A request is a child of its owner, so
 * it goes when the owner does and its callback is not run.
 */
#include "system/portalrequest.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

const QString TPortalRequest::Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString TPortalRequest::DesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

namespace {
const QString Request = QStringLiteral("org.freedesktop.portal.Request");
}

TPortalRequest::TPortalRequest(QObject* owner, Answer answer)
    : QObject(owner), m_answer(std::move(answer))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { tell(NoAnswer); });
}

void TPortalRequest::Ask(QObject* owner, const QString& interface, const QString& method,
                         const QList<QVariant>& arguments, QVariantMap options, int deadlineMs,
                         Answer answer)
{
    auto* request = new TPortalRequest(owner, std::move(answer));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Told from the event loop, so that the callback does not run before Ask has returned.
        QTimer::singleShot(0, request, [request] { request->tell(NoPortal); });
        return;
    }
    // The answer comes as a signal on a path made of our name and a token of ours: listened to
    // before the call, so that no answer comes before the listening.
    static unsigned tokens = 0;
    const QString token = QStringLiteral("tolvaren_q%1").arg(++tokens);
    // The bus name :1.42 becomes 1_42, so the first request listens at
    // /org/freedesktop/portal/desktop/request/1_42/tolvaren_q1.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    request->listenAt(DesktopPath + QStringLiteral("/request/") + sender + u'/' + token);
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage message = QDBusMessage::createMethodCall(Service, DesktopPath, interface, method);
    QList<QVariant> all = arguments;
    all.append(options);
    message.setArguments(all);
    request->m_deadline.start(deadlineMs);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request,
            [request](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                // A successful reply carries only the request's path, so the request goes on
                // waiting for Response or the deadline.
                if (reply.isError()) {
                    request->tell(NoPortal);
                    return;
                }
                // A portal older than the path's rule answers on a path of its own.
                if (const QString path = reply.value().path(); path != request->m_path)
                    request->listenAt(path);
            });
}

void TPortalRequest::listenAt(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_path.isEmpty())
        bus.disconnect(Service, m_path, Request, QStringLiteral("Response"), this,
                       SLOT(response(uint, QVariantMap)));
    m_path = path;
    bus.connect(Service, path, Request, QStringLiteral("Response"), this,
                SLOT(response(uint, QVariantMap)));
}

void TPortalRequest::response(uint code, const QVariantMap& results)
{
    tell(code, results);
}

void TPortalRequest::tell(uint code, const QVariantMap& results)
{
    if (m_told)
        return;
    // Set before the callback runs, so that a second outcome, such as an error reply after the
    // deadline, is dropped.
    m_told = true;
    m_deadline.stop();
    QDBusConnection::sessionBus().disconnect(Service, m_path, Request, QStringLiteral("Response"),
                                             this, SLOT(response(uint, QVariantMap)));
    m_answer(code, results);
    // Not deleted at once, since tell can be running inside a signal of this object's own timer or
    // watcher.
    deleteLater();
}
