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

// Reads the whole file. A file that exists but cannot be opened or read is Unreadable.
TReadState ReadFileWhole(const QString& path, QByteArray* bytes, TFileIdentity* identity = nullptr);

// When a replacement may go ahead.
struct TReplaceCondition {
    enum Kind { Always, WhileMissing, WhileSame } kind = Always;
    TFileIdentity identity; // for WhileSame: the file as it was read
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
TReplaceResult ReplaceFileDurably(const QString& path, const QByteArray& bytes,
                                  const TReplaceCondition& condition = {});
