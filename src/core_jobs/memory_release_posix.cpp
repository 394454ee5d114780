#include "memory_release.h"

#include <cstdlib>  // defines __GLIBC__ where it applies
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmaris::detail {

void bound_allocator_arenas()
{
#if defined(__GLIBC__)
    // glibc raises its mmap threshold to the size of the largest block freed (up to 32 MB),
    // so after the first page the label-sized buffers of every job are carved from the
    // arenas' heaps, which fragment and never shrink: the idle process grew by tens of MB
    // a job. A fixed threshold keeps every buffer of 1 MB and more in its own mapping,
    // returned whole when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Four arenas keep the imaging threads from queuing on one lock and bound what the
    // small blocks leave behind.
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
