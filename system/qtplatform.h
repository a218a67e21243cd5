#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

// The Qt platform the program asks for, from its environment and command line; empty to leave
// the choice to Qt. In a Wayland session that also offers an X server (Xwayland: DISPLAY set),
// the window goes through X11, where its stored place, stay-on-top and the stacking of windows
// are the program's to set; native Wayland remains the fallback if the X connection fails. A
// platform the user chose (QT_QPA_PLATFORM, -platform) is left as it is.
QByteArray ChooseQtPlatform(const QProcessEnvironment& environment, const QStringList& arguments);

// The platform named on the command line (the last -platform or --platform given, with its
// value apart or after "="), if one was named; Qt takes it over QT_QPA_PLATFORM.
std::optional<QString> PlatformArgument(const QStringList& arguments);
