#pragma once

#include "system/keycombo.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TPortalShortcut;
class TX11Shortcut;

// The program's key from anywhere in the session, the way this desktop offers one: a grab on
// the X root window in an X11 session; in a Wayland session the global shortcuts portal, or
// GNOME's own custom shortcuts where GNOME has no such portal; elsewhere none.
class TGlobalShortcut : public QObject {
    Q_OBJECT
public:
    enum class Way { X11, Portal, Gnome, None };

    explicit TGlobalShortcut(QObject* parent = nullptr);
    ~TGlobalShortcut() override;

    // Which way this session has (found once; the portal is asked on the bus, `waitMs` at
    // most).
    Way FindWay(int waitMs = 3000);

    // Binds `combo` in place of the last (none: lets go). `parentWindow` as for the portal's
    // dialog; `ask`: the user chose the keys now (the desktop may show its own dialog). `done`
    // gets the reason where it failed, empty where it worked; it may come later (the portal).
    void Bind(const std::optional<TKeyCombo>& combo, const QString& parentWindow, bool ask,
              std::function<void(const QString& error)> done);

    // One line that tells how to bind the program's command where no way is offered.
    static QString ElsewhereHint();

signals:
    // Pressed: with its X time where it came through X, else 0.
    void Pressed(quint32 x11Time);

private:
    // The way the session suggests, without asking the bus: the portal may still be missing.
    Way guessWay() const;
    static Way noPortal();

    std::optional<Way> m_way;
    std::unique_ptr<TX11Shortcut> m_x11;
    TPortalShortcut* m_portal = nullptr;
};
