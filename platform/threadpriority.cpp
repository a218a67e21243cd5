#include "platform/threadpriority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int ThreadNiceValue(long threadId)
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

void SetBackgroundPriority()
{
    // The main thread's id is the process id; a value, not a step, so calling again is harmless.
    const int target = std::min(19, ThreadNiceValue(getpid()) + 10);
    const auto self = static_cast<id_t>(syscall(SYS_gettid));
    if (ThreadNiceValue(long(self)) < target)
        setpriority(PRIO_PROCESS, self, target);
}
