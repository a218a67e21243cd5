#pragma once

#include "system/keycombo.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusObjectPath;

// A key combination bound through the desktop's global shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts): the desktop keeps it from one run to the next and
// says when it is pressed. The session lasts as long as the program.
class TPortalShortcut : public QObject {
    Q_OBJECT
public:
    explicit TPortalShortcut(QObject* parent = nullptr);
    ~TPortalShortcut() override;

    // Whether the session's portal offers global shortcuts: asked on the bus, waiting for the
    // answer at most `waitMs`.
    static bool Offered(int waitMs);

    // Binds `combo` in place of what was bound (none: lets go of it). `parentWindow`
    // ("x11:<id>" in hexadecimal, or empty) is where the desktop's own dialog goes, where it
    // shows one; `ask` whether it is shown (not for a binding taken up again at the start).
    // `done` gets the reason where it failed (another program has the keys, no portal), empty
    // where it worked.
    void Bind(const std::optional<TKeyCombo>& combo, const QString& parentWindow, bool ask,
              std::function<void(const QString& error)> done);

    // What `done` gets where the session has no such portal.
    static QString NoPortalError();

    // How long the portal may take to answer.
    static constexpr int AnswerMs = 60000;

signals:
    void Activated();

private slots:
    void activated(const QDBusObjectPath& session, const QString& id, qulonglong time,
                   const QVariantMap& options);

private:
    void closeSession();
    void created(const std::optional<TKeyCombo>& combo, const QString& parentWindow, bool ask,
                 uint code, const QVariantMap& results);
    void checkBound(const std::optional<TKeyCombo>& combo, uint code, const QVariantMap& results);

    QString m_session;
    bool m_keeper = false; // KDE Plasma's keeper of shortcuts runs
    int m_binding = 0;     // the latest Bind: an answer for an earlier one is dropped
    std::function<void(const QString&)> m_done;
};
