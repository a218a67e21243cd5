#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

// The most one read or write of a file, or one step of its hash, takes: a large file is read
// and written on a background thread, which gives way to the window's between the pieces.
inline constexpr size_t FilePiece = 256 * 1024;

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
// Which file `path` names itself, a symbolic link not followed; false if none.
bool IdentifyLink(const QByteArray& path, TFileIdentity* identity);

// Reads the whole file. A file that exists but cannot be opened or read is Unreadable, and so is
// anything but a regular file (a named pipe would block the reader for good, a device never
// end) and a file larger than `maxSize` bytes (when maxSize >= 0).
TReadState ReadFileWhole(const QString& path, QByteArray* bytes, TFileIdentity* identity = nullptr,
                         qint64 maxSize = -1);

// The SHA-1 of `bytes` (20 bytes); for a large file at the speed of the processor's own SHA
// instructions where it has them: a settings file of 100,000 phrases per page is 12 MB, hashed at
// every save.
QByteArray Sha1Of(QByteArrayView bytes);
