#pragma once

namespace velmaris::detail {

// The allocator's side of a long run of jobs. Where the C library keeps freed memory in
// per-thread arenas (glibc), every job's imaging threads leave some behind and the idle
// process grows from job to job; elsewhere these do nothing.

// Sets the allocator up for large short-lived buffers; called once, before the first job.
void bound_allocator_arenas();

// Hands the memory freed by a job back to the system; called after each job.
void release_memory_after_job();

}  // namespace velmaris::detail
