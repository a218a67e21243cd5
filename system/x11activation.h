#pragma once

#include <QByteArray>
#include <QtGlobal>

class QWindow;

// Brings a top-level window forward on X11 for a start handed over from another, as the user's
// own act: activates it with the time of the launch (`startupId`'s _TIME) or, where the launcher
// gave none, with a time fresh from the X server, since the user started it a moment ago. Qt
// would use the time of the last event it saw, which window managers with focus-stealing
// prevention (mutter, KWin) refuse once the user has typed elsewhere since. Ends the launch's
// startup notification. `userTime`, where given, is the X time of the user's act itself (a key
// pressed). Returns false where the program does not run on X11.
bool ActivateOnX11(QWindow* window, const QByteArray& startupId, quint32 userTime = 0);
