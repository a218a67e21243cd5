#include "system/folderlock.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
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
// Whether no other copy can be saving into `folder`: this process holds its lock, or nobody does.
bool NoOtherSaver(const QString& folder)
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
