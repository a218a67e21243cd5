#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Which file a path named when it was read: a file replaced by rename, or written in place,
// is another file.
struct TFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;
    bool operator==(const TFileIdentity&) const = default;
};

enum class TReadState { Missing, Unreadable, Read };

// Which file `path` names now (through symbolic links), without reading it; false if none.
bool IdentifyFile(const QString& path, TFileIdentity* identity);

// Reads the whole file. A file that exists but cannot be opened or read is Unreadable, and so is
// anything but a regular file (a named pipe would block the reader for good, a device never
// end) and a file larger than `maxSize` bytes (when maxSize >= 0).
TReadState ReadFileWhole(const QString& path, QByteArray* bytes, TFileIdentity* identity = nullptr,
                         qint64 maxSize = -1);

// When a replacement may go ahead.
struct TReplaceCondition {
    enum Kind { Always, WhileMissing, WhileSame } kind = Always;
    TFileIdentity identity; // for WhileSame: the file as it was read
    // For WhileSame, when not null: the file's contents as they were read. A write in place
    // within one tick of the clock keeps size and time stamp; the contents still tell.
    QByteArray contents;
    // For WhileSame, when not empty: the SHA-1 of `contents`, which the caller has at hand
    // (spares hashing a large file once more for the temporary name's mark).
    QByteArray contentsHash;
};

enum class TReplaceResult {
    Replaced,
    // The file was not what the condition expected (written or replaced meanwhile): nothing
    // was replaced.
    Changed,
};

// Replaces the file by `bytes` so that a crash or a power cut leaves either the old file or the
// new one, whole: written to a temporary file in the same folder, synced, put in the file's place
// in one step, and the folder synced. The file's permissions are kept; a symbolic link stays a
// link and its target is replaced. Raises TError "<name> に書き込めません" on failure, the file
// then unchanged (or, if only the folder's sync failed, replaced but perhaps not yet durable).
// The new file is written without a name (O_TMPFILE) where the file system allows it and named
// only right before it takes the file's place; a name it needs on the way is
// ".name.tolvaren-XXXXXXXX.tmp", hidden, beside the file, X the mark of the file it replaces. A
// writer whose file lands in place between the exchange and the exchange back gets it back; a
// third one's, brought out by the exchange back, is kept as a conflict copy. Every folder made on
// the way, and the folder after every rename, is synced.
TReplaceResult ReplaceFileDurably(const QString& path, const QByteArray& bytes,
                                  const TReplaceCondition& condition = {});

// Makes `folder` and every folder above it that is missing, each synced into its parent.
bool MakeFolderDurably(const QString& folder);
// The same for an absolute path given as the bytes the file system keeps, which need not be
// UTF-8.
bool MakeFolderDurably(const QByteArray& folder);

// Takes the lock of the folder (flock on the folder's own descriptor, held until that is closed):
// one running copy per settings folder, however it is reached. Returns the descriptor, or -1;
// `heldElsewhere` tells whether another holder is why.
int LockFolder(const QString& folder, bool* heldElsewhere);
// Lets go of a lock LockFolder took.
void UnlockFolder(int fd);

// The SHA-1 of `bytes` (20 bytes), at the speed of the processor's own SHA instructions where it
// has them: a settings file of 100,000 phrases per page is 12 MB, hashed at every save.
QByteArray Sha1Of(QByteArrayView bytes);

// The mark a temporary name carries: 8 of 0-9 and a-z, from the contents of the file being
// replaced (empty for a missing one).
QString TemporaryMark(const QByteArray& replaced);
// The same mark from the contents' SHA-1.
QString TemporaryMarkOfHash(const QByteArray& sha1);

// Whether `name` is one of the temporary files for "fileName": ".fileName.tolvaren-X.tmp", X
// exactly 8 of 0-9 and a-z.
bool IsTemporaryNameOf(const QString& name, const QString& fileName);

// Whether `name` is a conflict copy the program made of "fileName" (base.ext):
// "base.tolvaren-conflict-X.ext", X as above. Merged like a sync engine's copies.
bool IsOwnConflictCopyName(QStringView name, const QString& fileName);

// Renames `from` beside `target` as a conflict copy of it, under a name nobody has.
bool KeepAsConflictCopy(const QByteArray& from, const QByteArray& target);

struct TCleanUp {
    int removed = 0; // temporary files of the program's own saves
    int kept = 0;    // another writer's files a cut-short save left under a temporary name
};
// Deals with what a crash or a failed unlink left of ReplaceFileDurably's temporary files for
// `path` (only names IsTemporaryNameOf accepts): the program's own go, another writer's file
// becomes a conflict copy. Does nothing while another process holds the folder's lock.
TCleanUp RemoveTemporaryFiles(const QString& path);
