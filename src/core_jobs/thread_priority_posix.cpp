#include "thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace velmaris::detail {

void lower_current_thread_priority()
{
#ifdef __linux__
    // On Linux the nice value belongs to the thread and is inherited by the threads it starts.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, 10);
#endif
}

}  // namespace velmaris::detail
