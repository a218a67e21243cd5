#include "system/globalshortcut.h"

#include "system/gnomeshortcut.h"
#include "system/portalshortcut.h"
#include "system/x11shortcut.h"
#include "system/xcbconnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace {
bool waylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

bool gnome()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP")
        .split(u':')
        .contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

// Whether GNOME's own portal backend binds shortcuts (GNOME 48 and later): before it, a portal
// that offers them in GNOME would hand them to another desktop's backend installed beside it,
// whose keys GNOME never sees.
bool gnomePortalBindsShortcuts()
{
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        QFile portal(dir + QStringLiteral("/xdg-desktop-portal/portals/gnome.portal"));
        if (portal.open(QIODevice::ReadOnly))
            return portal.readAll().contains("org.freedesktop.impl.portal.GlobalShortcuts");
    }
    return false;
}
} // namespace

TGlobalShortcut::TGlobalShortcut(QObject* parent) : QObject(parent) {}

TGlobalShortcut::~TGlobalShortcut() = default;

TGlobalShortcut::Way TGlobalShortcut::guessWay() const
{
    if (m_way)
        return *m_way;
    // In a Wayland session an X grab sees only the keys typed into X windows.
    if (!waylandSession())
        return QtXcbConnection() ? Way::X11 : Way::None;
    if (gnome() && !gnomePortalBindsShortcuts())
        return Way::Gnome;
    return Way::Portal; // to be confirmed by the portal's answer
}

TGlobalShortcut::Way TGlobalShortcut::FindWay(int waitMs)
{
    if (!m_way) {
        const Way guess = guessWay();
        m_way = guess != Way::Portal || TPortalShortcut::Offered(waitMs) ? guess : noPortal();
    }
    return *m_way;
}

TGlobalShortcut::Way TGlobalShortcut::noPortal()
{
    return gnome() ? Way::Gnome : Way::None;
}

QString TGlobalShortcut::ElsewhereHint()
{
    return QStringLiteral("このデスクトップでは、デスクトップのキーボード設定でキーにコマンド "
                          "tolvaren を割り当ててください。");
}

void TGlobalShortcut::Bind(const std::optional<TKeyCombo>& combo, const QString& parentWindow,
                           bool ask, std::function<void(const QString&)> done)
{
    // Not asked on the bus first, which would keep the window waiting at a start: the portal's
    // answer to the binding says whether it is there.
    switch (guessWay()) {
    case Way::X11:
        if (!m_x11) {
            m_x11 = TX11Shortcut::Create();
            connect(m_x11.get(), &TX11Shortcut::Pressed, this, &TGlobalShortcut::Pressed);
        }
        done(m_x11->Grab(combo));
        return;
    case Way::Portal:
        if (!m_portal) {
            m_portal = new TPortalShortcut(this);
            connect(m_portal, &TPortalShortcut::Activated, this, [this] { emit Pressed(0); });
        }
        m_portal->Bind(combo, parentWindow, ask,
                       [this, ask, done = std::move(done)](const QString& error) {
                           if (error == TPortalShortcut::NoPortalError()) {
                               m_way = noPortal();
                               // Kept from another desktop that has one: nothing to say here.
                               done(ask ? error : QString());
                               return;
                           }
                           m_way = Way::Portal;
                           done(error);
                       });
        return;
    case Way::Gnome:
        // GNOME runs the program for the keys, and the second start hands over: nothing to
        // listen for here. The entry lasts in GNOME's settings; it is written when chosen.
        done(ask ? GnomeShortcut::Set(combo, QCoreApplication::applicationFilePath()) : QString());
        return;
    // Where nothing can bind, keys kept from another desktop are said only when chosen here.
    case Way::None: done(combo && ask ? ElsewhereHint() : QString()); return;
    }
}
