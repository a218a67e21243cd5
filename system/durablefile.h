#pragma once

#include "system/fileread.h"

#include <QByteArray>
#include <QString>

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
