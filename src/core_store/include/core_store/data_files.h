#pragma once

// Where the stored files live: their names, and their places in the program's data folder.

#include <string>

namespace velmaris {

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";
inline constexpr const char* TEMPLATES_FILE_NAME = "templates.json";
// The ledger of processed files (processed_ledger.h).
inline constexpr const char* LEDGER_FILE_NAME = "processed_files.json";
// Where the main window was last closed (window_place.h).
inline constexpr const char* WINDOW_PLACE_FILE_NAME = "window.json";

// Full paths in the data folder (which is created when missing), with the platform's separators.
std::string settings_file_path();
std::string templates_file_path();
std::string ledger_file_path();
std::string window_place_file_path();

}  // namespace velmaris
