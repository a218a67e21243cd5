#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

// One question to a desktop portal (org.freedesktop.portal.*): the call, then its answer, which
// comes on a request object of its own, or the deadline. Each request is its own object, which
// deletes itself once it has told its answer.
class TPortalRequest : public QObject {
    Q_OBJECT
public:
    // The portal's answer: 0 done, 1 refused by the user, 2 failed; and two of ours.
    enum Code : uint { Done = 0, Refused = 1, Failed = 2, NoAnswer = 3, NoPortal = 4 };
    using Answer = std::function<void(uint code, const QVariantMap& results)>;

    // Calls `method` of the portal `interface` with `arguments` and then `options`, to which
    // the request's token is added, and tells `answer` what came back within `deadlineMs` (a
    // portal missing or refusing the call: NoPortal; no answer in time: NoAnswer). Nothing is
    // told once `owner` has gone.
    static void Ask(QObject* owner, const QString& interface, const QString& method,
                    const QList<QVariant>& arguments, QVariantMap options, int deadlineMs,
                    Answer answer);

    static const QString Service;     // org.freedesktop.portal.Desktop
    static const QString DesktopPath; // /org/freedesktop/portal/desktop

private slots:
    void response(uint code, const QVariantMap& results);

private:
    TPortalRequest(QObject* owner, Answer answer);
    void listenAt(const QString& path);
    void tell(uint code, const QVariantMap& results = {});

    Answer m_answer;
    QString m_path;
    QTimer m_deadline;
    bool m_told = false;
};
