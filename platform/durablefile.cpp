/*
 * Reads a file together with an identity taken from its status, and replaces a file in one step by
 * a temporary made beside it. The identity from ReadFileWhole can come back in a
 * TReplaceCondition, so that ReplaceFileDurably refuses when the path has since come to name
 * something else. The order matters: the temporary is written, synced and closed before it takes
 * the target's name, and the folder is synced last. A condition not met is returned as Changed;
 * other failures of a replacement raise TError.
 */
#include "platform/durablefile.h"

#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Seconds and nanoseconds go into one number: 2 s and 5 ns become 2000000005.
TFileIdentity identityOf(const struct stat& st)
{
    return TFileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                         int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Uses lstat, so a symbolic link at `path` is described itself and not followed. On failure
// `identity` is left as it was.
bool identityAt(const QByteArray& path, TFileIdentity* identity)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    *identity = identityOf(st);
    return true;
}

// A write may take fewer bytes than it was offered, so the loop goes on from where it stopped. A
// signal's interruption is retried; a return of 0 counts as failure, or the loop could spin. An
// empty array succeeds without writing.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// A new file beside the target, open for writing; made with the usual mode, so the umask holds.
int createTemporary(const QString& folder, const QString& name, QByteArray* tempPath)
{
    // Only a name already taken leads to another try; any other error, such as a folder without
    // write permission, would recur and is returned at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = folder + QStringLiteral("/.") + name + u'.' +
                                  QString::number(QRandomGenerator::global()->generate(), 36);
        *tempPath = QFile::encodeName(candidate);
        // O_EXCL makes the check and the creation one step, so a file that already has this name
        // is never opened or overwritten.
        const int fd = ::open(tempPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The errors that mean the kernel or file system lacks renameat2 or the flag asked for, as opposed
// to a rename that was tried and failed.
bool notSupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}
} // namespace

TReadState ReadFileWhole(const QString& path, QByteArray* bytes, TFileIdentity* identity)
{
    bytes->clear();
    QFile file(path);
    if (!file.exists())
        return TReadState::Missing;
    // The file may have been deleted since the check above, so a failed open asks again before
    // calling it unreadable.
    if (!file.open(QIODevice::ReadOnly))
        return file.exists() ? TReadState::Unreadable : TReadState::Missing;
    if (identity) {
        // Taken from the open descriptor, so it describes the file being read even if the path is
        // replaced meanwhile. It is taken before the bytes: a write during the read that changes
        // size or time then makes a later WhileSame fail.
        struct stat st {};
        if (::fstat(file.handle(), &st) != 0)
            return TReadState::Unreadable;
        *identity = identityOf(st);
    }
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? TReadState::Read : TReadState::Unreadable;
}

TReplaceResult ReplaceFileDurably(const QString& path, const QByteArray& bytes,
                                  const TReplaceCondition& condition)
{
    const QString failed = QStringLiteral("%1 に書き込めません").arg(QFileInfo(path).fileName());
    // Replace the target of a symbolic link, not the link.
    QString target = path;
    // The limit ends the walk when links point at each other in a circle.
    for (int depth = 0; depth < 40 && QFileInfo(target).isSymLink(); ++depth)
        target = QFileInfo(target).symLinkTarget();
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw TError(failed);
    const QByteArray targetPath = QFile::encodeName(info.absoluteFilePath());

    QByteArray tempPath;
    const int fd = createTemporary(folder, info.fileName(), &tempPath);
    if (fd < 0)
        throw TError(failed);
    bool removeTemp = true;
    const auto cleanUp = [&] {
        if (removeTemp)
            ::unlink(tempPath.constData());
    };
    struct stat existing {};
    bool written = true;
    // An existing file's mode is carried over: 0100640 & 07777 leaves 0640. With no existing file
    // the temporary keeps the mode it was created with.
    if (::stat(targetPath.constData(), &existing) == 0)
        written = ::fchmod(fd, existing.st_mode & 07777) == 0;
    written = written && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is closed even when writing failed; its own error
    // counts as a failed write.
    written = ::close(fd) == 0 && written;
    if (!written) {
        cleanUp();
        throw TError(failed);
    }

    switch (condition.kind) {
    case TReplaceCondition::Always:
        if (::rename(tempPath.constData(), targetPath.constData()) != 0) {
            cleanUp();
            throw TError(failed);
        }
        removeTemp = false;
        break;
    case TReplaceCondition::WhileMissing:
        // Created only if nobody else created it meanwhile.
        if (::renameat2(AT_FDCWD, tempPath.constData(), AT_FDCWD, targetPath.constData(),
                        RENAME_NOREPLACE) == 0) {
            removeTemp = false;
            break;
        }
        // Somebody created the file first, so theirs stays and only the temporary goes.
        if (errno == EEXIST) {
            cleanUp();
            return TReplaceResult::Changed;
        }
        if (!notSupported(errno) || QFileInfo::exists(info.absoluteFilePath())) {
            cleanUp();
            if (notSupported(errno))
                return TReplaceResult::Changed;
            throw TError(failed);
        }
        if (::rename(tempPath.constData(), targetPath.constData()) != 0) {
            cleanUp();
            throw TError(failed);
        }
        removeTemp = false;
        break;
    case TReplaceCondition::WhileSame: {
        // Swap the new file in, then look at what came out: if it is not the file we read,
        // somebody wrote in between, and their file goes back in place.
        if (::renameat2(AT_FDCWD, tempPath.constData(), AT_FDCWD, targetPath.constData(),
                        RENAME_EXCHANGE) == 0) {
            // After the swap the temporary's name holds the old file, so its identity is read
            // there. Renaming leaves device, inode, size and modification time alone, so an
            // untouched file still matches.
            TFileIdentity replaced;
            if (!identityAt(tempPath, &replaced) || !(replaced == condition.identity)) {
                ::renameat2(AT_FDCWD, tempPath.constData(), AT_FDCWD, targetPath.constData(),
                            RENAME_EXCHANGE);
                cleanUp();
                return TReplaceResult::Changed;
            }
            cleanUp(); // the old file
            removeTemp = false;
            break;
        }
        // An exchange needs both names to exist.
        if (errno == ENOENT) { // the file is gone
            cleanUp();
            return TReplaceResult::Changed;
        }
        if (!notSupported(errno)) {
            cleanUp();
            throw TError(failed);
        }
        // No exchange on this file system: check as late as we can, then rename.
        TFileIdentity now;
        if (!identityAt(targetPath, &now) || !(now == condition.identity)) {
            cleanUp();
            return TReplaceResult::Changed;
        }
        if (::rename(tempPath.constData(), targetPath.constData()) != 0) {
            cleanUp();
            throw TError(failed);
        }
        removeTemp = false;
        break;
    }
    }
    // The rename is durable only once the folder that records it is on disk.
    if (!syncFolder(QFile::encodeName(folder)))
        throw TError(failed);
    return TReplaceResult::Replaced;
}
