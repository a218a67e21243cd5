#include "system/fileread.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "system/background.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
TFileIdentity identityOf(const struct stat& st)
{
    return TFileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                         int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
} // namespace

bool IdentifyLink(const QByteArray& path, TFileIdentity* identity)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    *identity = identityOf(st);
    return true;
}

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
        const ssize_t n = ::read(fd, into, std::min(room, FilePiece));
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
    for (qsizetype at = 0; done && at < bytes.size(); at += qsizetype(FilePiece)) {
        done = EVP_DigestUpdate(context, bytes.data() + at,
                                std::min(size_t(bytes.size() - at), FilePiece)) == 1;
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
