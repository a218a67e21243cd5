/*
 * Makes missing folders so that they outlast a power cut, and flushes a folder's entries to disk.
 * Both overloads climb from the wanted path to the nearest ancestor that exists, collecting what
 * is missing, then create from the top down and have SyncFolder flush each new folder's parent
 * before going deeper. The first failure ends the run with false; folders already made stay.
 */
#include "system/durablefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool SyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Makes `folder` and the folders above it that are missing, each synced into its parent: a
// folder that is not yet recorded in its parent vanishes with everything in it at a power cut.
bool MakeFolderDurably(const QString& folder)
{
    QStringList missing;
    QString at = QDir::cleanPath(folder);
    while (!at.isEmpty() && !QFileInfo(at).exists()) {
        missing.prepend(at);
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            break;
        at = up;
    }
    // Outermost first, since mkdir makes one level only: with just /a there, /a/b/c gives /a/b,
    // synced into /a, then /a/b/c, synced into /a/b.
    for (const QString& made : missing) {
        const QByteArray path = QFile::encodeName(made);
        if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (!SyncFolder(QFile::encodeName(QFileInfo(made).absolutePath())))
            return false;
    }
    return QFileInfo(folder).isDir();
}

bool MakeFolderDurably(const QByteArray& folder)
{
    const auto isDir = [](const QByteArray& path) {
        struct stat st {};
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    const auto parentOf = [](const QByteArray& path) {
        const qsizetype slash = path.lastIndexOf('/');
        return slash <= 0 ? QByteArray("/") : path.left(slash);
    };
    QByteArray at = folder;
    while (at.size() > 1 && at.endsWith('/'))
        at.chop(1);
    QList<QByteArray> missing;
    while (at.size() > 1 && ::access(at.constData(), F_OK) != 0) {
        missing.prepend(at);
        at = parentOf(at);
    }
    for (const QByteArray& made : missing) {
        if (::mkdir(made.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (!SyncFolder(parentOf(made)))
            return false;
    }
    // EEXIST passes above, as another process may make the folder meanwhile; a plain file of that
    // name is caught here.
    return isDir(folder);
}
