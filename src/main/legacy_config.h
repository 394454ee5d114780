#pragma once

#include <string>

namespace velmaris {

// Copies a configuration file left beside the program by an older installation into the
// data folder, once: only when the source exists and the target does not. The text is
// copied unchanged; it must be valid UTF-8. Returns an empty string when nothing went
// wrong (copied or nothing to do), else the error description.
std::string copy_legacy_file(const std::string& source, const std::string& target);

}  // namespace velmaris
