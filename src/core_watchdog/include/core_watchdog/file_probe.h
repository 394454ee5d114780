#pragma once

#include <cstdint>
#include <string>

namespace velmaris {

// What can be seen of a file from outside, to tell whether it is still being written.
struct FileSnapshot {
    bool present = false;       // a regular file (links followed) lies at the path
    std::uint64_t size = 0;
    std::int64_t mtime = 0;     // last modification, in the system's finest unit
    bool readable = false;      // it could be opened for reading (Windows: without a sharing violation)
    bool in_use = false;        // another process still holds it open for writing, where the system tells
};

// Looks at the file once. Never blocks on special files and never throws.
FileSnapshot probe_file(const std::string& path);

// Complete: unchanged between two looks (size and modification time), not empty, openable
// for reading and not held open for writing.
inline bool looks_complete(const FileSnapshot& before, const FileSnapshot& after)
{
    return before.present && after.present && before.size == after.size && before.mtime == after.mtime &&
        after.size > 0 && after.readable && !after.in_use;
}

// A file that is still empty this long after it appeared, with no writer holding it open, is
// given up waiting for: its job then fails with a clear message instead of waiting for
// content that never comes.
inline constexpr double EMPTY_FILE_SECONDS = 5.0;

// Empty, and nothing shows that a writer is still at it.
inline bool empty_and_idle(const FileSnapshot& s)
{
    return s.present && s.size == 0 && s.readable && !s.in_use;
}

}  // namespace velmaris
