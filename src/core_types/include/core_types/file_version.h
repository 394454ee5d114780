#pragma once

// What tells one version of a file from another, for the job, the ledger of processed files
// and the stations' claims alike.

#include <cstdint>
#include <string>

namespace velmaris {

struct FileVersion {
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;  // last modification, milliseconds since 1970-01-01 UTC
    std::string hash;           // BLAKE2b-256 of the content, lower-case hex; empty when not known

    bool operator==(const FileVersion&) const = default;
};

}  // namespace velmaris
