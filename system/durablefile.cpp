#include "system/durablefile.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "system/background.h"
#include "system/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The most one read or write of a file, or one step of its hash, takes: see ReadFileWhole.
constexpr size_t Piece = 256 * 1024;
TFileIdentity identityOf(const struct stat& st)
{
    return TFileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                         int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool identityAt(const QByteArray& path, TFileIdentity* identity)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    *identity = identityOf(st);
    return true;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::min(size_t(left), Piece));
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

bool syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The folders this process holds the lock of, as (device, inode).
QMutex heldLock;
std::set<std::pair<dev_t, ino_t>> held;
} // namespace

int LockFolder(const QString& folder, bool* heldElsewhere)
{
    *heldElsewhere = false;
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0) {
        *heldElsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    QMutexLocker lock(&heldLock);
    held.insert({st.st_dev, st.st_ino});
    return fd;
}

void UnlockFolder(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        QMutexLocker lock(&heldLock);
        held.erase({st.st_dev, st.st_ino});
    }
    ::close(fd);
}

namespace {
// Whether no other copy can be saving into `folder`: this process holds its lock, or nobody does.
bool noOtherSaver(const QString& folder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return true;
    {
        QMutexLocker lock(&heldLock);
        if (held.count({st.st_dev, st.st_ino}))
            return true;
    }
    bool elsewhere = false;
    const int fd = LockFolder(folder, &elsewhere);
    if (fd < 0)
        return !elsewhere;
    UnlockFolder(fd);
    return true;
}
} // namespace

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
    for (const QString& made : missing) {
        const QByteArray path = QFile::encodeName(made);
        if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (!syncFolder(QFile::encodeName(QFileInfo(made).absolutePath())))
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
        if (!syncFolder(parentOf(made)))
            return false;
    }
    return isDir(folder);
}

namespace {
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
    return identityAt(path, &now) && now == condition.identity &&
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

bool IdentifyFile(const QString& path, TFileIdentity* identity)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *identity = identityOf(st);
    return true;
}

TReadState ReadFileWhole(const QString& path, QByteArray* bytes, TFileIdentity* identity,
                         qint64 maxSize)
{
    bytes->clear();
    // Without blocking: a named pipe in the file's place must not hold the reader.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? TReadState::Missing : TReadState::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (maxSize >= 0 && st.st_size > maxSize)) {
        ::close(fd);
        return TReadState::Unreadable;
    }
    if (identity)
        *identity = identityOf(st);
    // Made in its size (a resize would leave room to grow, up to twice the file).
    *bytes = QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    bool failed = false;
    char probe[4096];
    while (true) {
        char* into = bytes->data() + got;
        size_t room = size_t(bytes->size() - got);
        if (room == 0) {
            // The size looked at is read: whether the file grew since is asked with a small
            // read, so that a file of the usual kind is held in exactly its size (growing the
            // array here would double its memory for the rest of its life).
            if (maxSize >= 0 && got >= maxSize + 1)
                break;
            into = probe;
            room = sizeof probe;
        }
        // A piece at a time: a large file is read on a background thread, which gives way
        // to the window's between the pieces.
        const ssize_t n = ::read(fd, into, std::min(room, Piece));
        GiveWayToTheWindow(GiveWayPerPiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        if (into == probe)
            bytes->append(probe, n); // grown since the look: read on, within the limit
        got += n;
    }
    ::close(fd);
    bytes->resize(got);
    if (failed || (maxSize >= 0 && got > maxSize)) {
        bytes->clear();
        return TReadState::Unreadable;
    }
    return TReadState::Read;
}

QByteArray Sha1Of(QByteArrayView bytes)
{
    // A piece at a time, as the file is read.
    QByteArray digest(SHA_DIGEST_LENGTH, Qt::Uninitialized);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool done = context && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1;
    for (qsizetype at = 0; done && at < bytes.size(); at += qsizetype(Piece)) {
        done = EVP_DigestUpdate(context, bytes.data() + at,
                                std::min(size_t(bytes.size() - at), Piece)) == 1;
        GiveWayToTheWindow(GiveWayPerPiece);
    }
    done = done && EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char*>(digest.data()),
                                      nullptr) == 1;
    EVP_MD_CTX_free(context);
    if (!done) // out of memory in the library: the one-call form needs none
        SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), size_t(bytes.size()),
             reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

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
    if (!noOtherSaver(folder.absolutePath()))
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
        syncFolder(QFile::encodeName(folder.absolutePath()));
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
            if (!syncFolder(QFile::encodeName(folder)))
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
                if (!syncFolder(QFile::encodeName(folder))) {
                    removeTemp = false; // what it holds is not known to be ours
                    throw TError(failed);
                }
                // What the exchange back brought out should be our own new file; a third
                // writer's rename in between would have put theirs there, and that is kept.
                struct stat out {};
                if (known && ::lstat(tempPath.constData(), &out) == 0 &&
                    (out.st_dev != ours.st_dev || out.st_ino != ours.st_ino)) {
                    if (KeepAsConflictCopy(tempPath, targetPath))
                        syncFolder(QFile::encodeName(folder));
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
    if (!syncFolder(QFile::encodeName(folder)))
        throw TError(failed);
    return TReplaceResult::Replaced;
}
