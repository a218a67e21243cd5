#include "system/background.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
// A tenth of the window's share of the processor when both run: enough that the work ends
// soon on a busy machine, little enough that the window's own work goes first.
constexpr int BackgroundNice = 10;
// How long the thread may keep a processor the window's thread wakes up wanting. Linux gives a
// thread a slice of a few milliseconds that a waking thread of the same class does not cut
// short, at any nice value; a thread may ask for a shorter one (Linux 6.12 and later).
constexpr std::uint64_t BackgroundSliceNs = 300 * 1000;

// How much work a background thread does between two looks at the window's thread, and how
// long it steps aside at most: a look costs a few microseconds.
constexpr std::int64_t LookEveryNs = 250 * 1000;
constexpr std::int64_t StepAsideNs = 200 * 1000;
constexpr int StepAsideAtMost = 10;
// At most this much of each period is given away: on a machine that other programs keep busy,
// the window's thread may wait for this processor however often this thread steps off it, and
// the work must still end.
constexpr std::int64_t PeriodNs = 20 * 1000 * 1000;
constexpr std::int64_t GivenPerPeriodNs = 4 * 1000 * 1000;

// /proc/self/task/<window's thread>/stat, open once; -1 where there is none.
std::atomic<int> windowStat{-1};
std::atomic<long> windowThread{0};

std::int64_t now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether the window's thread is ready to run on the processor the calling thread is on: it
// cannot be running there, so it waits for it.
bool windowQueuedHere()
{
    const int fd = windowStat.load(std::memory_order_relaxed);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // The thread's name, in parentheses, may hold anything: the fields follow the last ')'.
    const char* field = std::strrchr(text, ')');
    if (!field || field[1] != ' ' || field[2] != 'R')
        return false;
    // The processor it last ran on is the 39th field; the state was the 3rd.
    for (int i = 3; i <= 39 && field; ++i)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return false;
    return std::atoi(field + 1) == ::sched_getcpu();
}

// As the kernel's struct sched_attr up to its first version's size; glibc has no wrapper.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};
} // namespace

void YieldToTheWindow()
{
    // Linux keeps the nice value and the slice per thread: this one, not the process. A program
    // the user started at a lower priority still (nice) stays there; where the call fails, the
    // work is done all the same.
    const auto thread = static_cast<pid_t>(::syscall(SYS_gettid));
    const int nice = std::max(::getpriority(PRIO_PROCESS, id_t(thread)), BackgroundNice);
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = nice;
    attr.runtime = BackgroundSliceNs;
    if (::syscall(SYS_sched_setattr, thread, &attr, 0u) != 0)
        ::setpriority(PRIO_PROCESS, id_t(thread), nice);
}

void TheWindowIsThisThread()
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", long(::syscall(SYS_gettid)));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    windowThread.store(long(::syscall(SYS_gettid)));
    if (const int old = windowStat.exchange(fd); old >= 0)
        ::close(old);
}

void GiveWayToTheWindow(unsigned steps)
{
    // The clock is read once in so many steps.
    thread_local unsigned stepsSinceLook = 0;
    thread_local std::int64_t nextLook = 0;
    if ((stepsSinceLook += steps) < GiveWayPerPiece)
        return;
    stepsSinceLook = 0;
    const std::int64_t t = now();
    if (t < nextLook)
        return;
    thread_local const long self = long(::syscall(SYS_gettid));
    if (self == windowThread.load(std::memory_order_relaxed)) {
        nextLook = INT64_MAX; // the window's own work, where it runs the same code
        return;
    }
    thread_local std::int64_t periodStart = 0, given = 0;
    if (t - periodStart >= PeriodNs) {
        periodStart = t;
        given = 0;
    }
    for (int i = 0; i < StepAsideAtMost && given < GivenPerPeriodNs && windowQueuedHere(); ++i) {
        const timespec pause{0, StepAsideNs};
        const std::int64_t before = now();
        ::nanosleep(&pause, nullptr);
        given += now() - before;
    }
    nextLook = now() + LookEveryNs;
}
