#pragma once

#include "system/error.h"

#include <QString>

#include <functional>

class QAbstractButton;
class QMessageBox;
class QWidget;

// The caption of the program's error box and its entry on the taskbar.
inline constexpr char16_t ApplicationTitle[] = u"Tolvaren";

// Shows the default error box: the message followed by ".", caption "Tolvaren", a stop icon
// and one OK button. Modal; returns when the user has dismissed it.
void ShowDefaultErrorBox(QWidget* parent, const QString& message);

// The same box for news from the background (a save that failed, a file beside the settings that
// cannot be read): it blocks nothing, so copies go on while it is open, and it opens beside
// the window rather than over its list. Returns at once.
void ShowBackgroundErrorBox(QWidget* window, const QString& message);

// Runs one event handler; an error it raises ends the handler and goes to the default error box,
// and the program goes on.
void Guard(QWidget* parent, const std::function<void()>& handler);

// Runs a message box modally. Tests install a hook that answers in place of the user: it gets
// the fully built box and returns the button it would press (nullptr for Esc or the close box).
// Lays the box's buttons out in the order they were added, whatever the desktop's convention
// (GNOME and KDE would otherwise reorder them by role).
void KeepButtonOrder(QMessageBox& box);

using MessageBoxHook = std::function<QAbstractButton*(QMessageBox&)>;
void SetMessageBoxHook(MessageBoxHook hook);
QAbstractButton* ExecMessageBox(QMessageBox& box);
