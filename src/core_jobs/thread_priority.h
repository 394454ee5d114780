#pragma once

namespace velmaris::detail {

// Lowers the calling thread's scheduling priority, so that the window's thread wins the
// processor whenever both want it. Threads it starts afterwards inherit the lower priority
// where the system passes it on (Linux). Never fails loudly: a refusal keeps the priority.
void lower_current_thread_priority();

}  // namespace velmaris::detail
