#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmaris {

// The program keeps paths as UTF-8 text; std::filesystem wants its own encoding on Windows.
inline std::filesystem::path path_from_utf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path)
{
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace velmaris
