/*
 * Asks the desktop for a path and opens each dialog in the folder of the last path chosen, at
 * first the home folder. An installed hook answers first, and its path leaves that folder as it
 * was.
 */
#include "widgets/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
FileDialogHook& fileDialogHook()
{
    static FileDialogHook hook;
    return hook;
}

// The folder the last dialog went to, for the next one in this run.
QString& lastFolder()
{
    static QString folder = QDir::homePath();
    return folder;
}

QString remember(const QString& path)
{
    // An empty path means a cancel and must not move the folder: after /a/b.txt and then a cancel,
    // the next dialog still opens in /a.
    if (!path.isEmpty())
        lastFolder() = QFileInfo(path).absolutePath();
    return path;
}
} // namespace

void SetFileDialogHook(FileDialogHook hook)
{
    fileDialogHook() = std::move(hook);
}

QString ChooseFileToOpen(QWidget* parent, const QString& caption, const QString& filter)
{
    if (fileDialogHook())
        return fileDialogHook()(false, caption);
    return remember(QFileDialog::getOpenFileName(parent, caption, lastFolder(), filter));
}

QString ChooseFileToSave(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& suggested)
{
    if (fileDialogHook())
        return fileDialogHook()(true, caption);
    return remember(QFileDialog::getSaveFileName(parent, caption,
                                                 QDir(lastFolder()).filePath(suggested), filter));
}
