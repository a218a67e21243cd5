/* A fault layer for the settings file's tests, preloaded into a process: once armed, it counts
 * the file calls made on the settings folder (by path, or on a descriptor opened there) and
 * makes the FAULT_AT-th fail with FAULT_ERRNO (EIO, ENOSPC) or kills the process there
 * (FAULT_ERRNO=KILL). The process arms and disarms it through tolvaren_fault_arm() and
 * tolvaren_fault_disarm(), looked up with dlsym, so a process without the layer runs as ever.
 * Environment: FAULT_DIR (the folder), FAULT_AT (1-based; 0: count only), FAULT_ERRNO. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int armed;
static long calls;
static long failAt;
static int failWith; /* an errno, or -1 for a kill */
static char folder[4096];
static size_t folderLength;
static unsigned char tracked[65536]; /* descriptors opened in the folder */

int tolvaren_fault_arm(void)
{
    const char* dir = getenv("FAULT_DIR");
    const char* at = getenv("FAULT_AT");
    const char* with = getenv("FAULT_ERRNO");
    if (!dir)
        return -1;
    snprintf(folder, sizeof folder, "%s", dir);
    folderLength = strlen(folder);
    failAt = at ? atol(at) : 0;
    failWith = !with || !strcmp(with, "EIO") ? EIO : !strcmp(with, "ENOSPC") ? ENOSPC : -1;
    calls = 0;
    armed = 1;
    return 0;
}

long tolvaren_fault_disarm(void)
{
    armed = 0;
    return calls;
}

static int inFolder(const char* path)
{
    return path && folderLength && !strncmp(path, folder, folderLength) &&
           (path[folderLength] == '/' || path[folderLength] == 0);
}

static int trackedFd(int fd) { return fd >= 0 && fd < 65536 && tracked[fd]; }

/* Whether this call fails: set errno and return 1. A kill does not return. */
static int fault(int ours)
{
    if (!armed || !ours)
        return 0;
    if (++calls != failAt)
        return 0;
    if (failWith < 0)
        kill(getpid(), SIGKILL);
    errno = failWith;
    return 1;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int opened(int fd, const char* path)
{
    if (fd >= 0 && fd < 65536)
        tracked[fd] = (unsigned char)inFolder(path);
    return fd;
}

static int openCommon(int dirfd, const char* path, int flags, mode_t mode, int at)
{
    if (fault(inFolder(path)))
        return -1;
    const int fd = at ? REAL(openat)(dirfd, path, flags, mode) : REAL(open)(path, flags, mode);
    return opened(fd, path);
}

/* The mode argument, present only where the flags create a file. */
#define MODE_AFTER(flags, mode)                                                                    \
    do {                                                                                           \
        if ((flags) & (O_CREAT | __O_TMPFILE)) {                                                   \
            va_list ap;                                                                            \
            va_start(ap, flags);                                                                   \
            (mode) = va_arg(ap, mode_t);                                                           \
            va_end(ap);                                                                            \
        }                                                                                          \
    } while (0)

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_AFTER(flags, mode);
    return openCommon(AT_FDCWD, path, flags, mode, 0);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dirfd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_AFTER(flags, mode);
    return openCommon(dirfd, path, flags, mode, 1);
}
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t read(int fd, void* buf, size_t n)
{
    return fault(trackedFd(fd)) ? -1 : REAL(read)(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n)
{
    return fault(trackedFd(fd)) ? -1 : REAL(write)(fd, buf, n);
}

int fsync(int fd) { return fault(trackedFd(fd)) ? -1 : REAL(fsync)(fd); }
int fdatasync(int fd) { return fault(trackedFd(fd)) ? -1 : REAL(fdatasync)(fd); }
int fchmod(int fd, mode_t mode) { return fault(trackedFd(fd)) ? -1 : REAL(fchmod)(fd, mode); }

int close(int fd)
{
    const int ours = trackedFd(fd);
    if (ours)
        tracked[fd] = 0;
    if (fault(ours)) {
        REAL(close)(fd); /* as Linux does: the descriptor is gone even when close fails */
        return -1;
    }
    return REAL(close)(fd);
}

int rename(const char* from, const char* to)
{
    return fault(inFolder(from) || inFolder(to)) ? -1 : REAL(rename)(from, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags)
{
    return fault(inFolder(from) || inFolder(to)) ? -1
                                                 : REAL(renameat2)(fromdir, from, todir, to, flags);
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags)
{
    return fault(inFolder(to)) ? -1 : REAL(linkat)(fromdir, from, todir, to, flags);
}

int unlink(const char* path) { return fault(inFolder(path)) ? -1 : REAL(unlink)(path); }
