#pragma once

// How the system's file systems compare path names.

#include <string>
#include <string_view>

namespace velmaris {

// A text that is equal for two spellings of one path name: the name itself where letter case
// counts, its case-folded form on Windows, where it does not. Paths are UTF-8.
std::string path_compare_key(std::string_view path);

}  // namespace velmaris
