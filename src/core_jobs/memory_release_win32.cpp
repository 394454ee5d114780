#include "memory_release.h"

namespace velmaris::detail {

// The Windows heap returns freed memory on its own; nothing to do.
void bound_allocator_arenas() {}
void release_memory_after_job() {}

}  // namespace velmaris::detail
