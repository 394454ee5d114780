// The current user's Run key. Qt-free; UTF-8 at the interface, UTF-16 towards the registry.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "autostart.h"

namespace velmaris {
namespace {

std::wstring to_wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    if (n <= 0)
        throw std::invalid_argument("metin UTF-16'ya çevrilemedi");
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string to_utf8(const wchar_t* text, int length)
{
    if (length <= 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

// "RegSetValueExW: <system text> (kod 5)"
std::string describe(const char* call, LONG code)
{
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                   nullptr);
    std::string text;
    if (n > 0 && buffer) {
        int len = static_cast<int>(n);
        while (len > 0 && (buffer[len - 1] == L'\r' || buffer[len - 1] == L'\n' || buffer[len - 1] == L' ' ||
                           buffer[len - 1] == L'.'))
            --len;
        text = to_utf8(buffer, len);
    }
    if (buffer)
        LocalFree(buffer);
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

std::string apply_autostart(bool enable, const std::string& exe_path, const std::string& launch_path)
{
    std::wstring value_name;
    std::wstring command;
    try {
        value_name = to_wide(AUTOSTART_APP_NAME);
        if (enable)
            command = to_wide(build_autostart_command(exe_path, launch_path));
    } catch (const std::exception& e) {
        return e.what();
    }

    KeyCloser run;
    const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(AUTOSTART_REG_PATH).c_str(), 0, KEY_ALL_ACCESS,
                                      &run.key);
    if (opened != ERROR_SUCCESS) {
        run.key = nullptr;
        return describe("RegOpenKeyExW", opened);
    }

    if (enable) {
        const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
        const LONG set = RegSetValueExW(run.key, value_name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(command.c_str()), bytes);
        if (set != ERROR_SUCCESS)
            return describe("RegSetValueExW", set);
    } else {
        const LONG deleted = RegDeleteValueW(run.key, value_name.c_str());
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
            return describe("RegDeleteValueW", deleted);
    }
    return {};
}

}  // namespace velmaris
