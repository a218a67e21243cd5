#pragma once

#include "system/startwork.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

// The input methods that run in the user's session, and those Qt has a plugin for.
struct TInputMethods {
    bool fcitx5 = false;
    bool ibus = false;
};

// Whether Qt will open its window through X11: the platform named by -platform or
// QT_QPA_PLATFORM (its first choice), else Qt's own choice from the session.
bool RunsOnX11(const QProcessEnvironment& environment, const QStringList& arguments);

// The input module to ask Qt for (QT_IM_MODULE), empty to leave Qt's choice. Qt on X11 loads only
// its compose module unless told, and many sessions tell only GTK, so Japanese would come out as
// romaji: pick the input method that runs where Qt has its plugin. Fcitx5 first (whoever runs it
// beside the IBus a desktop starts by itself chose it), unless XMODIFIERS names IBus. A module
// the user set is never overridden, and outside X11 Qt's own choice stands.
QByteArray ChooseInputMethod(const QProcessEnvironment& environment, bool x11,
                             const TInputMethods& running, const TInputMethods& installed);

// What the session runs: Fcitx5 and IBus by their names on the session bus, IBus also by its
// address (IBUS_ADDRESS, or the file ibus-daemon writes for the display with a live daemon). The
// bus is asked only at an address the session gives, never one started for the purpose, and an
// answer that does not come within half a second counts as nothing running.
TInputMethods RunningInputMethods(const QProcessEnvironment& environment);

// The input-context plugins Qt would find (its plugin folder and QT_PLUGIN_PATH).
TInputMethods InstalledInputMethods(const QProcessEnvironment& environment);

// Asks the session on a thread of its own while the rest of the start goes on, where there is a
// choice to make; Apply() waits for it and sets QT_IM_MODULE, before the application is made.
class TInputMethodPick {
public:
    TInputMethodPick(const QProcessEnvironment& environment, const QStringList& arguments);
    void Apply();

private:
    QByteArray m_module;
    TStartWork m_work; // last: it ends first, and the thread it waits for writes m_module
};
