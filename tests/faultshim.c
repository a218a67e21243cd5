/* A fault layer for the settings file's tests, preloaded into a process: once armed, it counts
 * the file calls made on the settings folder (by path, or on a descriptor opened there) and
 * makes the FAULT_AT-th fail with FAULT_ERRNO (EIO, ENOSPC) or kills the process there
 * (FAULT_ERRNO=KILL). The process arms and disarms it through tolvaren_fault_arm() and
 * tolvaren_fault_disarm(), looked up with dlsym, so a process without the layer runs as ever.
 * Environment: FAULT_DIR (the folder), FAULT_AT (1-based; 0: count only), FAULT_ERRNO (EIO,
 * ENOSPC, ENOSYS, EPERM, EOPNOTSUPP or KILL), FAULT_ONLY (a call's name: only those count).
 *
 * It also records, where FAULT_LOG names a file, every call that changed something in the
 * folder (or below it), in order, one per line, for the crash-state checker; and plays a second
 * writer: FAULT_RACE names a file that is renamed over the target of the save's first exchange
 * right before it, FAULT_RACE2 one renamed over it right after it (each then synced into the
 * folder, as a writer's completed save). Marks come through tolvaren_fault_mark(). */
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
static const char* only;
static FILE* logFile;
static int exchanges;

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static void record(const char* format, ...)
{
    if (!logFile)
        return;
    va_list ap;
    va_start(ap, format);
    vfprintf(logFile, format, ap);
    va_end(ap);
    fputc('\n', logFile);
    fflush(logFile);
}

void tolvaren_fault_mark(const char* text)
{
    record("mark\t%s", text);
}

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
    failWith = !with || !strcmp(with, "EIO") ? EIO
               : !strcmp(with, "ENOSPC")     ? ENOSPC
               : !strcmp(with, "ENOSYS")     ? ENOSYS
               : !strcmp(with, "EPERM")      ? EPERM
               : !strcmp(with, "EOPNOTSUPP") ? EOPNOTSUPP
                                             : -1;
    only = getenv("FAULT_ONLY");
    const char* log = getenv("FAULT_LOG");
    if (log && !logFile)
        logFile = REAL(fopen)(log, "a");
    calls = 0;
    exchanges = 0;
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

static int trackedFd(int fd)
{
    return fd >= 0 && fd < 65536 && tracked[fd];
}

/* Whether this call fails: set errno and return 1. A kill does not return. */
#define fault(ours) faultIn(__func__, (ours))
static int faultIn(const char* call, int ours)
{
    if (!armed || !ours || (only && strcmp(only, call) != 0))
        return 0;
    if (++calls != failAt)
        return 0;
    if (failWith < 0)
        kill(getpid(), SIGKILL);
    errno = failWith;
    return 1;
}

static int opened(int fd, const char* path)
{
    if (fd >= 0 && fd < 65536)
        tracked[fd] = (unsigned char)inFolder(path);
    return fd;
}

static int openCommon(int dirfd, const char* path, int flags, mode_t mode, int at)
{
    if (faultIn("open", inFolder(path)))
        return -1;
    struct stat before;
    const int existed = lstat(path, &before) == 0;
    const int fd = at ? REAL(openat)(dirfd, path, flags, mode) : REAL(open)(path, flags, mode);
    if (fd >= 0 && armed && inFolder(path)) {
        if ((flags & __O_TMPFILE) == __O_TMPFILE)
            record("tmpfile\t%d\t%s", fd, path);
        else if (!existed && (flags & O_CREAT))
            record("create\t%d\t%s", fd, path);
        else
            record("open\t%d\t%s%s", fd, path, (flags & O_TRUNC) ? "\ttrunc" : "");
    }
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
    if (fault(trackedFd(fd)))
        return -1;
    const ssize_t done = REAL(write)(fd, buf, n);
    if (done > 0 && armed && trackedFd(fd) && logFile) {
        fprintf(logFile, "write\t%d\t", fd);
        for (ssize_t i = 0; i < done; ++i)
            fprintf(logFile, "%02x", ((const unsigned char*)buf)[i]);
        fputc('\n', logFile);
        fflush(logFile);
    }
    return done;
}

/* A sync that went through is recorded as one, whichever call made it. */
static int synced(int fd, int rc)
{
    if (rc == 0 && armed && trackedFd(fd))
        record("fsync\t%d", fd);
    return rc;
}

int fsync(int fd) { return fault(trackedFd(fd)) ? -1 : synced(fd, REAL(fsync)(fd)); }
int fdatasync(int fd) { return fault(trackedFd(fd)) ? -1 : synced(fd, REAL(fdatasync)(fd)); }

int mkdir(const char* path, mode_t mode)
{
    if (fault(inFolder(path)))
        return -1;
    const int rc = REAL(mkdir)(path, mode);
    if (rc == 0 && armed && inFolder(path))
        record("mkdir\t%s", path);
    return rc;
}
int fchmod(int fd, mode_t mode)
{
    return fault(trackedFd(fd)) ? -1 : REAL(fchmod)(fd, mode);
}

int close(int fd)
{
    const int ours = trackedFd(fd);
    if (ours) {
        tracked[fd] = 0;
        if (armed)
            record("close\t%d", fd);
    }
    if (fault(ours)) {
        REAL(close)(fd); /* as Linux does: the descriptor is gone even when close fails */
        return -1;
    }
    return REAL(close)(fd);
}

int rename(const char* from, const char* to)
{
    if (fault(inFolder(from) || inFolder(to)))
        return -1;
    const int rc = REAL(rename)(from, to);
    if (rc == 0 && armed && (inFolder(from) || inFolder(to)))
        record("rename\t%s\t%s", from, to);
    return rc;
}

/* The second writer's save: its file renamed over `to`, and the folder synced. */
static void writerSaves(const char* variable, const char* to)
{
    const char* file = getenv(variable);
    if (!file || REAL(rename)(file, to) != 0)
        return;
    record("rename\t%s\t%s", file, to);
    char dir[4096];
    snprintf(dir, sizeof dir, "%s", to);
    char* slash = strrchr(dir, '/');
    if (slash)
        *slash = 0;
    const int fd = REAL(open)(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        record("open\t%d\t%s", fd, dir);
        REAL(fsync)(fd);
        record("fsync\t%d", fd);
        REAL(close)(fd);
        record("close\t%d", fd);
    }
    record("mark\t%s done", variable);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags)
{
    if (fault(inFolder(from) || inFolder(to)))
        return -1;
    const int first = armed && (flags & RENAME_EXCHANGE) && inFolder(to) && exchanges++ == 0;
    if (first)
        writerSaves("FAULT_RACE", to);
    const int rc = REAL(renameat2)(fromdir, from, todir, to, flags);
    if (rc == 0 && armed && (inFolder(from) || inFolder(to)))
        record("%s\t%s\t%s",
               (flags & RENAME_EXCHANGE)    ? "exchange"
               : (flags & RENAME_NOREPLACE) ? "noreplace"
                                            : "rename",
               from, to);
    if (first && rc == 0)
        writerSaves("FAULT_RACE2", to);
    return rc;
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags)
{
    if (fault(inFolder(to)))
        return -1;
    const int rc = REAL(linkat)(fromdir, from, todir, to, flags);
    int fd = -1;
    if (rc == 0 && armed && inFolder(to)) {
        if (sscanf(from, "/proc/self/fd/%d", &fd) == 1)
            record("linkfd\t%d\t%s", fd, to);
        else
            record("link\t%s\t%s", from, to);
    }
    return rc;
}

int unlink(const char* path)
{
    if (fault(inFolder(path)))
        return -1;
    const int rc = REAL(unlink)(path);
    if (rc == 0 && armed && inFolder(path))
        record("unlink\t%s", path);
    return rc;
}
