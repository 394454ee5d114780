#pragma once

// What tells one version of a file from another, for the watcher's looks, the job, the ledger
// of processed files and the stations' claims alike.

#include <cstdint>
#include <string>

namespace velmaris {

struct FileVersion {
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;  // last modification, milliseconds since 1970-01-01 UTC
    std::string hash = {};      // BLAKE2b-256 of the content, lower-case hex; empty when not known
    // The last modification in the system's finest unit (nanoseconds on POSIX, 100 ns since
    // 1601 on Windows), as the watcher's probe reads it; 0 where only milliseconds are known
    // (a stored version). Two looks a moment apart tell a write only by this.
    std::int64_t mtime_fine = 0;

    // Versions compare as they are stored: by size, milliseconds and hash.
    bool operator==(const FileVersion& other) const
    {
        return size == other.size && mtime_ms == other.mtime_ms && hash == other.hash;
    }
};

// Two looks at a file agree: the same size and time to the system's finest unit.
inline bool same_size_and_time(const FileVersion& a, const FileVersion& b)
{
    return a.size == b.size && a.mtime_fine == b.mtime_fine;
}

}  // namespace velmaris
