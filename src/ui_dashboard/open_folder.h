#pragma once

#include <string>

namespace velmaris {

enum class OpenFolderResult {
    opened,   // handed to the file manager
    missing,  // no folder at the path: nothing was started
    failed,   // the system could not open it
};

// Shows a folder (UTF-8 path) in the system's file manager, as a double click on it would.
// One implementation per platform. A folder that the system could not show is `failed`.
OpenFolderResult open_folder_in_file_manager(const std::string& utf8_path);

}  // namespace velmaris
