#pragma once

#include <QString>

#include <functional>

class QWidget;

// The desktop's file dialog, to open a file or to save one; an empty path when the user cancels.
// Tests install a hook that answers in place of the user: it gets whether the dialog saves and
// its caption, and returns the path it would choose.
QString ChooseFileToOpen(QWidget* parent, const QString& caption, const QString& filter);
QString ChooseFileToSave(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& suggested);

using FileDialogHook = std::function<QString(bool save, const QString& caption)>;
void SetFileDialogHook(FileDialogHook hook);
