// Data folder and file access on Windows: PROGRAMDATA chooses the parent folder.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <windows.h>

#include "core_logger/logger.h"
#include "core_win32/win32_text.h"

namespace velmaris {
namespace {

// A path that is not valid UTF-8 names no file: the open fails like any other.
void* open_wide(const std::string& path, const wchar_t* mode)
{
    try {
        return _wfopen(win32::to_wide(path).c_str(), mode);
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
}

}  // namespace

const char* platform_line_break() { return "\r\n"; }

namespace detail {

std::string data_folder_parent()
{
    if (const wchar_t* pd = _wgetenv(L"PROGRAMDATA"); pd && *pd)
        return win32::to_utf8(pd);
    return "C:\\ProgramData";
}

std::string join_path(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + "\\" + name;
}

void* open_append(const std::string& path) { return open_wide(path, L"ab"); }
void* open_truncate(const std::string& path) { return open_wide(path, L"wb"); }
void* open_read(const std::string& path) { return open_wide(path, L"rb"); }

std::tm local_time_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

}  // namespace detail
}  // namespace velmaris
