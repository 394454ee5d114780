// The current user's Run key. Qt-free; UTF-8 at the interface, UTF-16 towards the registry.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "autostart.h"
#include "core_win32/win32_text.h"

namespace velmaris {
namespace {

// "RegSetValueExW: <system text> (kod 5)"
std::string describe(const char* call, LONG code)
{
    const std::string text = win32::system_message(static_cast<unsigned long>(code));
    std::string out = call;
    out += ": ";
    out += text.empty() ? "bilinmeyen hata" : text;
    out += " (kod " + std::to_string(code) + ")";
    return out;
}

// Closes the key however the function leaves.
struct KeyCloser {
    HKEY key = nullptr;
    ~KeyCloser()
    {
        if (key)
            RegCloseKey(key);
    }
};

}  // namespace

bool autostart_is_supported() { return true; }

// Converts the texts first, then opens the key, then changes the value, so a path that fails its
// check is returned as an error before the registry is touched. When disabling, the paths are not
// looked at, so an empty or malformed one cannot prevent the removal.
std::string apply_autostart(bool enable, const std::string& exe_path, const std::string& launch_path)
{
    std::wstring value_name;
    std::wstring command;
    try {
        value_name = win32::to_wide(AUTOSTART_APP_NAME);
        if (enable)
            command = win32::to_wide(build_autostart_command(exe_path, launch_path));
    } catch (const std::exception& e) {
        return e.what();
    }

    KeyCloser run;
    const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, win32::to_wide(AUTOSTART_REG_PATH).c_str(), 0, KEY_ALL_ACCESS,
                                      &run.key);
    if (opened != ERROR_SUCCESS) {
        // After a failed open there is no key to close, and KeyCloser tells that by the null.
        run.key = nullptr;
        return describe("RegOpenKeyExW", opened);
    }

    if (enable) {
        // The registry wants the size in bytes with the terminating null included: a command of 10
        // characters gives (10 + 1) * 2 = 22, as wchar_t has two bytes on Windows.
        const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
        const LONG set = RegSetValueExW(run.key, value_name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(command.c_str()), bytes);
        if (set != ERROR_SUCCESS)
            return describe("RegSetValueExW", set);
    } else {
        // The value not being there is already the wanted state, so ERROR_FILE_NOT_FOUND passes as
        // success.
        const LONG deleted = RegDeleteValueW(run.key, value_name.c_str());
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
            return describe("RegDeleteValueW", deleted);
    }
    return {};
}

}  // namespace velmaris
