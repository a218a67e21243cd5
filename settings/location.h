#pragma once

#include <QString>

// The settings file's bare name, as messages name it.
inline constexpr char16_t SettingsFileName[] = u"mirvake.ini";
// The section that holds every key of the program.
inline constexpr char16_t SettingsSection[] = u"Tolvaren";

// $XDG_CONFIG_HOME/tolvaren/mirvake.ini, or ~/.config/tolvaren/mirvake.ini.
QString SettingsFilePath();
