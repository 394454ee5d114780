// Data folder and file access on systems other than Windows.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

#include "core_logger/logger.h"

namespace velmaris {

const char* platform_line_break() { return "\n"; }

namespace detail {

std::string data_folder_parent()
{
    // An empty HOME counts as unset and falls through to the password database, then to the
    // current folder.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return ".";
}

std::string join_path(const std::string& folder, const std::string& name)
{
    // Avoids a doubled slash: "/" and "a" give "/a". An empty folder gives the bare name, which
    // stays relative.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Each returns a FILE* as void*, null when the open fails.
void* open_append(const std::string& path) { return std::fopen(path.c_str(), "ab"); }
void* open_truncate(const std::string& path) { return std::fopen(path.c_str(), "wb"); }
void* open_read(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

std::tm local_time_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // Fills the caller's own struct, unlike localtime, whose result is shared between threads.
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace detail
}  // namespace velmaris
