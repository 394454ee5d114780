/*
 * Lowers the calling thread to below-normal priority, ignoring a refusal.
 */
#include "thread_priority.h"

#include <windows.h>

namespace velmaris::detail {

void lower_current_thread_priority()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace velmaris::detail
