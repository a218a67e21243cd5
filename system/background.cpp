#include "system/background.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {
// A tenth of the window's share of the processor when both run: enough that the work ends
// soon on a busy machine, little enough that the window's own work goes first.
constexpr int BackgroundNice = 10;
// How long the thread may keep a processor the window's thread wakes up wanting. Linux gives a
// thread a slice of a few milliseconds that a waking thread of the same class does not cut
// short, at any nice value; a thread may ask for a shorter one (Linux 6.12 and later).
constexpr std::uint64_t BackgroundSliceNs = 300 * 1000;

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
