#pragma once

// Starting the program when the current user logs on (the Run key on Windows).
// Qt-free: the Windows implementation is also built by the MinGW-w64 cross build.

#include <string>

namespace velmaris {

// Registry key under HKEY_CURRENT_USER and the value name the program owns there.
inline constexpr const char* AUTOSTART_REG_PATH = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* AUTOSTART_APP_NAME = "Velmaris";

// True where the platform has an autostart mechanism (Windows only).
bool autostart_is_supported();

// The start command: "exe_path" "launch_path", each path quoted. Throws std::invalid_argument
// (Turkish message) when a path is empty, not UTF-8, or holds a double quote or a control
// character, which would let it break out of its quotes.
std::string build_autostart_command(const std::string& exe_path, const std::string& launch_path);

// Sets (enable) or removes the value; a value that is already absent is not an error.
// Returns the error description, or empty on success. Does nothing where unsupported.
std::string apply_autostart(bool enable, const std::string& exe_path, const std::string& launch_path);

// apply_autostart, with a failure written to standard output only:
// "Windows Otomatik Başlatma Registry hatası: {error}".
void set_autostart(bool enable, const std::string& exe_path, const std::string& launch_path);

}  // namespace velmaris
