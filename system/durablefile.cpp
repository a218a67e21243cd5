#include "system/durablefile.h"

#include "system/background.h"
#include "system/durablefolder.h"
#include "system/error.h"
#include "system/folderlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::min(size_t(left), FilePiece));
        GiveWayToTheWindow(GiveWayPerPiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

constexpr int MarkLength = 8;
const char Digits36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

QString randomMark()
{
    QString random;
    for (int i = 0; i < MarkLength; ++i)
        random += QLatin1Char(Digits36[QRandomGenerator::global()->bounded(36)]);
    return random;
}

// The temporary name for `name` with `mark`; the first attempt takes the mark of the file being
// replaced, later ones (that name is taken) a random one.
QByteArray temporaryName(const QString& folder, const QString& name, const QString& mark,
                         int attempt)
{
    return QFile::encodeName(folder + QStringLiteral("/.") + name + QStringLiteral(".tolvaren-") +
                             (attempt == 0 ? mark : randomMark()) + QStringLiteral(".tmp"));
}

// A new file beside the target, open for writing; made with the usual mode, so the umask holds.
int createNamed(const QString& folder, const QString& name, const QString& mark,
                QByteArray* tempPath)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempPath = temporaryName(folder, name, mark, attempt);
        const int fd = ::open(tempPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A file without a name in the folder: a crash before it is linked leaves nothing behind. Needs
// O_TMPFILE from the file system and /proc to link it by.
int createUnnamed(const QString& folder)
{
    static const bool procThere = ::access("/proc/self/fd", X_OK) == 0;
    if (!procThere)
        return -1;
    return ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file `fd` the name `to`; fails with EEXIST when `to` exists.
bool linkUnnamed(int fd, const QByteArray& to)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0;
}

bool notSupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Temporary files whose removal failed: tried again before the next replacement, so that none
// stays in the folder (which a sync engine would copy to every machine).
QMutex leftoverLock;
QList<QByteArray> leftovers;

void removeTemporary(const QByteArray& path)
{
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        QMutexLocker lock(&leftoverLock);
        leftovers.append(path);
    }
}

void retryLeftovers()
{
    QMutexLocker lock(&leftoverLock);
    leftovers.removeIf(
        [](const QByteArray& path) { return ::unlink(path.constData()) == 0 || errno == ENOENT; });
}

bool holds(const QByteArray& path, const QByteArray& expected)
{
    QByteArray bytes;
    return ReadFileWhole(QFile::decodeName(path), &bytes, nullptr, expected.size()) ==
               TReadState::Read &&
           bytes == expected;
}

bool stillTheFileRead(const QByteArray& path, const TReplaceCondition& condition)
{
    TFileIdentity now;
    return IdentifyLink(path, &now) && now == condition.identity &&
           (condition.contents.isNull() || holds(path, condition.contents));
}

// The file a path names, through symbolic links.
QFileInfo targetOf(const QString& path)
{
    QString target = path;
    for (int depth = 0; depth < 40 && QFileInfo(target).isSymLink(); ++depth)
        target = QFileInfo(target).symLinkTarget();
    return QFileInfo(target);
}
} // namespace

QString TemporaryMark(const QByteArray& replaced)
{
    return TemporaryMarkOfHash(Sha1Of(replaced));
}

QString TemporaryMarkOfHash(const QByteArray& hash)
{
    quint64 n = 0;
    for (int i = 0; i < 5; ++i)
        n = n << 8 | uint8_t(hash[i]);
    QString mark(MarkLength, u'0');
    for (int i = MarkLength - 1; i >= 0; --i, n /= 36)
        mark[i] = QLatin1Char(Digits36[n % 36]);
    return mark;
}

namespace {
// The mark in a temporary name that IsTemporaryNameOf accepted.
QStringView markOf(QStringView name)
{
    return name.sliced(name.size() - 4 - MarkLength, MarkLength);
}

bool isMark(QStringView text)
{
    return text.size() == MarkLength && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
           });
}

// What stands before and after the mark in the name of a conflict copy of `target`.
std::pair<QString, QString> conflictParts(const QFileInfo& target)
{
    const QString suffix = target.suffix();
    if (suffix.isEmpty())
        return {target.fileName() + QStringLiteral(".tolvaren-conflict-"), QString()};
    return {target.completeBaseName() + QStringLiteral(".tolvaren-conflict-"), u'.' + suffix};
}

QString conflictName(const QFileInfo& target, const QString& mark)
{
    const auto [head, tail] = conflictParts(target);
    return head + mark + tail;
}
} // namespace

bool IsTemporaryNameOf(const QString& name, const QString& fileName)
{
    // Checked by hand, not by a regular expression: this runs at every start, before the window
    // is shown, and compiling a pattern costs more than the whole check.
    const QString head = u'.' + fileName + QStringLiteral(".tolvaren-");
    const QLatin1String tail(".tmp");
    return name.size() == head.size() + MarkLength + tail.size() && name.startsWith(head) &&
           name.endsWith(tail) && isMark(markOf(name));
}

bool IsOwnConflictCopyName(QStringView name, const QString& fileName)
{
    const auto [head, tail] = conflictParts(QFileInfo(fileName));
    return name.size() == head.size() + MarkLength + tail.size() && name.startsWith(head) &&
           name.endsWith(tail) && isMark(name.sliced(head.size(), MarkLength));
}

bool KeepAsConflictCopy(const QByteArray& from, const QByteArray& target)
{
    const QFileInfo info(QFile::decodeName(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray to =
            QFile::encodeName(info.absolutePath() + u'/' + conflictName(info, randomMark()));
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0)
            return true;
        if (errno == EEXIST)
            continue;
        if (!notSupported(errno))
            return false;
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0)
            continue;
        return ::rename(from.constData(), to.constData()) == 0;
    }
    return false;
}

TCleanUp RemoveTemporaryFiles(const QString& path)
{
    const QFileInfo info = targetOf(path);
    const QString fileName = info.fileName();
    TCleanUp done;
    const QDir folder(info.absolutePath());
    if (!NoOtherSaver(folder.absolutePath()))
        return done;
    QString currentMark; // of the file in place, taken at the first leftover
    for (const QString& name :
         folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (!IsTemporaryNameOf(name, fileName))
            continue;
        if (currentMark.isEmpty()) {
            QByteArray current;
            ReadFileWhole(info.absoluteFilePath(), &current); // missing: empty, as its mark
            currentMark = TemporaryMark(current);
        }
        const QByteArray at = QFile::encodeName(folder.filePath(name));
        // The mark names the file the temporary one was made to replace. It holds that file
        // (a crash after the exchange), or that file is still in place (a crash before it):
        // ours, and unfinished or done with. Otherwise another writer's file came out of an
        // exchange that a crash cut short: kept, to be merged.
        QByteArray bytes;
        const QStringView mark = markOf(name);
        const bool ours = mark == currentMark ||
                          (ReadFileWhole(QFile::decodeName(at), &bytes) == TReadState::Read &&
                           mark == TemporaryMark(bytes));
        if (ours) {
            if (::unlink(at.constData()) == 0)
                ++done.removed;
        } else if (KeepAsConflictCopy(at, QFile::encodeName(info.absoluteFilePath()))) {
            ++done.kept;
        }
    }
    if (done.kept)
        SyncFolder(QFile::encodeName(folder.absolutePath()));
    return done;
}

TReplaceResult ReplaceFileDurably(const QString& path, const QByteArray& bytes,
                                  const TReplaceCondition& condition)
{
    const QString failed = QStringLiteral("%1 に書き込めません").arg(QFileInfo(path).fileName());
    retryLeftovers();
    // Replace the target of a symbolic link, not the link.
    const QFileInfo info = targetOf(path);
    const QString folder = info.absolutePath();
    if (!MakeFolderDurably(folder))
        throw TError(failed);
    const QByteArray targetPath = QFile::encodeName(info.absoluteFilePath());
    // The temporary name carries the mark of the file this one replaces, so that what a crash
    // leaves under it can be told from another writer's file (RemoveTemporaryFiles).
    QString mark;
    if (condition.kind == TReplaceCondition::WhileSame && condition.contentsHash.size() >= 5) {
        mark = TemporaryMarkOfHash(condition.contentsHash);
    } else {
        QByteArray replaced = condition.contents;
        if (condition.kind == TReplaceCondition::Always ||
            (condition.kind == TReplaceCondition::WhileSame && condition.contents.isNull()))
            ReadFileWhole(info.absoluteFilePath(), &replaced);
        else if (condition.kind == TReplaceCondition::WhileMissing)
            replaced.clear();
        mark = TemporaryMark(replaced);
    }

    QByteArray tempPath; // empty while the new file has no name
    int fd = createUnnamed(folder);
    if (fd < 0)
        fd = createNamed(folder, info.fileName(), mark, &tempPath);
    if (fd < 0)
        throw TError(failed);
    bool removeTemp = true;
    const auto cleanUp = [&] {
        if (removeTemp && !tempPath.isEmpty())
            removeTemporary(tempPath);
    };
    struct stat existing {};
    bool written = true;
    if (::stat(targetPath.constData(), &existing) == 0 &&
        ::fchmod(fd, existing.st_mode & 07777) != 0)
        // A file system without modes (FAT, some network shares) keeps its own.
        written = errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP;
    written = written && writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (written && tempPath.isEmpty()) {
        if (condition.kind == TReplaceCondition::WhileMissing) {
            // Linked straight into the file's place: the link itself fails if the file is there.
            const bool linked = linkUnnamed(fd, targetPath);
            const int error = errno;
            if (::close(fd) != 0 && linked) {
                // Not known to be whole: the file goes again.
                ::unlink(targetPath.constData());
                throw TError(failed);
            }
            if (!linked) {
                if (error == EEXIST)
                    return TReplaceResult::Changed;
                throw TError(failed);
            }
            if (!SyncFolder(QFile::encodeName(folder)))
                throw TError(failed);
            return TReplaceResult::Replaced;
        }
        // Named only now, right before it takes the file's place.
        written = false;
        for (int attempt = 0; attempt < 100 && !written; ++attempt) {
            tempPath = temporaryName(folder, info.fileName(), mark, attempt);
            written = linkUnnamed(fd, tempPath);
            if (!written && errno != EEXIST)
                break;
        }
        if (!written)
            tempPath.clear();
    }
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
        struct stat ours {};
        const bool known = ::lstat(tempPath.constData(), &ours) == 0;
        if (::renameat2(AT_FDCWD, tempPath.constData(), AT_FDCWD, targetPath.constData(),
                        RENAME_EXCHANGE) == 0) {
            if (!stillTheFileRead(tempPath, condition)) {
                ::renameat2(AT_FDCWD, tempPath.constData(), AT_FDCWD, targetPath.constData(),
                            RENAME_EXCHANGE);
                // The other writer's file back in place is on disk before anything goes: a cut
                // must not keep a removal without the exchange back.
                if (!SyncFolder(QFile::encodeName(folder))) {
                    removeTemp = false; // what it holds is not known to be ours
                    throw TError(failed);
                }
                // What the exchange back brought out should be our own new file; a third
                // writer's rename in between would have put theirs there, and that is kept.
                struct stat out {};
                if (known && ::lstat(tempPath.constData(), &out) == 0 &&
                    (out.st_dev != ours.st_dev || out.st_ino != ours.st_ino)) {
                    if (KeepAsConflictCopy(tempPath, targetPath))
                        SyncFolder(QFile::encodeName(folder));
                } else {
                    cleanUp();
                }
                return TReplaceResult::Changed;
            }
            cleanUp(); // the old file
            removeTemp = false;
            break;
        }
        if (errno == ENOENT) { // the file is gone
            cleanUp();
            return TReplaceResult::Changed;
        }
        if (!notSupported(errno)) {
            cleanUp();
            throw TError(failed);
        }
        // No exchange on this file system: check as late as we can, then rename.
        if (!stillTheFileRead(targetPath, condition)) {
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
    if (!SyncFolder(QFile::encodeName(folder)))
        throw TError(failed);
    return TReplaceResult::Replaced;
}
