#pragma once

#include "system/keycombo.h"

#include <QString>
#include <QStringList>

#include <optional>

// A custom shortcut of GNOME's own keyboard settings (the media-keys plugin's custom
// keybindings) that runs this program, named "Tolvaren": where GNOME offers no shortcuts
// portal, the one way a program gets a key of its own there. Only that one entry is changed.
// The settings are reached through the gsettings tool.
namespace GnomeShortcut {
// The entry's place among GNOME's custom keybindings.
inline constexpr char Path[] =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tolvaren/";

// Writes the entry for `combo` (none: removes it), to run `program`. Returns the reason where
// it fails (another shortcut of GNOME's has the keys: named; no gsettings), empty where done.
QString Set(const std::optional<TKeyCombo>& combo, const QString& program);

// The command GNOME runs for `program`: its path, quoted where the shell would split it.
QString Command(const QString& program);

// The strings of a GVariant text of strings or an array of them ("['a', 'b']", "@as []").
QStringList StringsIn(const QString& variantText);
// Whether two GNOME accelerators name the same keys ("<Control><Alt>y", "<Primary><Alt>Y").
bool SameAccelerator(const QString& a, const QString& b);
} // namespace GnomeShortcut
