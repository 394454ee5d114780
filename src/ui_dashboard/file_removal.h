#pragma once

#include <string>

namespace velmaris {

// True when anything (file or folder) lies at the UTF-8 path.
bool something_exists_at(const std::string& utf8_path);

// Deletes the file at the UTF-8 path. Empty on success, otherwise a description of the
// failure. A folder is never deleted: only files leave the queue's disk.
std::string remove_file_at(const std::string& utf8_path);

}  // namespace velmaris
