#include "memory_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmaris::detail {

void bound_allocator_arenas()
{
#if defined(__GLIBC__)
    // Four arenas keep the imaging threads from queuing on one lock, and keep what
    // fragmentation leaves behind to four heaps instead of one per thread that ever ran.
    mallopt(M_ARENA_MAX, 4);
#endif
}

void release_memory_after_job()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace velmaris::detail
