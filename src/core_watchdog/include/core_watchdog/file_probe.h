#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core_types/file_version.h"

namespace velmaris {

// What can be seen of a file from outside, to tell whether it is still being written: its
// version (size and time, in milliseconds and the system's finest unit; no hash) and flags.
struct FileProbe {
    bool present = false;       // a regular file (links followed) lies at the path
    FileVersion version;
    bool readable = false;      // it could be opened for reading (Windows: without a sharing violation)
    bool in_use = false;        // another process still holds it open for writing, where the system tells
    // Present, but the system refuses us its bytes: no read permission (Windows: also locked
    // by another program).
    bool access_denied = false;
    bool pdf_end = false;       // its last PDF_END_WINDOW bytes hold "%%EOF", as a finished PDF's do
};

// A PDF ends with "%%EOF" within its last 1024 bytes; a writer's piece mostly does not.
inline constexpr std::size_t PDF_END_WINDOW = 1024;
inline bool holds_pdf_end(std::string_view tail) { return tail.find("%%EOF") != std::string_view::npos; }

// Looks at the file once. Never blocks on special files and never throws.
FileProbe probe_file(const std::string& path);

// Complete: unchanged between two looks (size and modification time), not empty, openable
// for reading and not held open for writing.
inline bool looks_complete(const FileProbe& before, const FileProbe& after)
{
    return before.present && after.present && same_size_and_time(before.version, after.version) &&
        after.version.size > 0 && after.readable && !after.in_use;
}

// At rest (looks_complete) but without a PDF's end: a writer that closes the file between
// pieces may still come back, so it is taken only once it has been left alone this long.
// Such writers pause for seconds; a file that is just damaged then gets its job.
inline constexpr double UNFINISHED_PDF_QUIET_SECONDS = 10.0;

// Unchanged between two looks and refused to us: reported as it is (its job tells why),
// and looked at anew when its permissions change.
inline bool denied_at_rest(const FileProbe& before, const FileProbe& after)
{
    return before.present && after.present && same_size_and_time(before.version, after.version) &&
        after.access_denied && !after.in_use;
}

// A file that is still empty this long after it appeared, with no writer holding it open, is
// given up waiting for: its job then fails with a clear message instead of waiting for
// content that never comes.
inline constexpr double EMPTY_FILE_SECONDS = 5.0;

// Empty, and nothing shows that a writer is still at it.
inline bool empty_and_idle(const FileProbe& s)
{
    return s.present && s.version.size == 0 && s.readable && !s.in_use;
}

}  // namespace velmaris
