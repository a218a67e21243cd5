#include "system/fileread.h"

#include <openssl/evp.h>

#include "system/background.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace {
// libcrypto's SHA-1 uses the processor's SHA instructions, twice as fast as Qt's own over a large
// file; but mapping the library costs every start more than Qt's hash of a small file. It is
// loaded the first time a large file is hashed.
constexpr qsizetype LargeForHashing = 1 << 20;

struct TLibCrypto {
    decltype(&EVP_MD_CTX_new) contextNew;
    decltype(&EVP_MD_CTX_free) contextFree;
    decltype(&EVP_sha1) sha1;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) final;
};

const TLibCrypto* libCrypto()
{
    static const TLibCrypto* loaded = []() -> const TLibCrypto* {
        void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static TLibCrypto crypto;
        const auto take = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(library, name));
            return function != nullptr;
        };
        if (take(crypto.contextNew, "EVP_MD_CTX_new") &&
            take(crypto.contextFree, "EVP_MD_CTX_free") && take(crypto.sha1, "EVP_sha1") &&
            take(crypto.init, "EVP_DigestInit_ex") && take(crypto.update, "EVP_DigestUpdate") &&
            take(crypto.final, "EVP_DigestFinal_ex"))
            return &crypto;
        return nullptr; // kept loaded: a half-found library is not unloaded under a caller
    }();
    return loaded;
}

bool sha1ByLibCrypto(QByteArrayView bytes, QByteArray* digest)
{
    const TLibCrypto* crypto = libCrypto();
    if (!crypto)
        return false;
    EVP_MD_CTX* context = crypto->contextNew();
    bool done = context && crypto->init(context, crypto->sha1(), nullptr) == 1;
    for (qsizetype at = 0; done && at < bytes.size(); at += qsizetype(FilePiece)) {
        done = crypto->update(context, bytes.data() + at,
                              std::min(size_t(bytes.size() - at), FilePiece)) == 1;
        GiveWayToTheWindow(GiveWayPerPiece);
    }
    digest->resize(20);
    done = done &&
           crypto->final(context, reinterpret_cast<unsigned char*>(digest->data()), nullptr) == 1;
    if (context)
        crypto->contextFree(context);
    return done;
}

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
    QByteArray digest;
    if (bytes.size() >= LargeForHashing && sha1ByLibCrypto(bytes, &digest))
        return digest;
    // A piece at a time, as the file is read.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(FilePiece)) {
        hash.addData(bytes.sliced(at, std::min(bytes.size() - at, qsizetype(FilePiece))));
        GiveWayToTheWindow(GiveWayPerPiece);
    }
    return hash.result();
}
