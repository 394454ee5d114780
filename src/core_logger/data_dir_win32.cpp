// Data folder and file access on Windows: PROGRAMDATA chooses the parent folder.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <windows.h>

#include "core_logger/logger.h"

namespace velmaris {
namespace {

std::wstring widen(const std::string& s)
{
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w)
{
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

const char* platform_line_break() { return "\r\n"; }

namespace detail {

std::string data_folder_parent()
{
    if (const wchar_t* pd = _wgetenv(L"PROGRAMDATA"); pd && *pd)
        return narrow(pd);
    return "C:\\ProgramData";
}

std::string join_path(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + "\\" + name;
}

void* open_append(const std::string& path) { return _wfopen(widen(path).c_str(), L"ab"); }
void* open_truncate(const std::string& path) { return _wfopen(widen(path).c_str(), L"wb"); }
void* open_read(const std::string& path) { return _wfopen(widen(path).c_str(), L"rb"); }

std::tm local_time_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

}  // namespace detail
}  // namespace velmaris
