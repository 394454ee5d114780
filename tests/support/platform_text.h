#pragma once

// What the program writes the platform's way, read as the tests spell it: a text file's lines
// end in the platform's line break ("\r\n" on Windows) and read as "\n"; a path a test joins
// with '/' names its folders with the platform's separator ('\' on Windows).

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "core_logger/logger.h"
#include "temp_home.h"

namespace velmaris::test {

// Only the platform's own line break is read as "\n": a bare "\r\n" in a file written on
// POSIX stays as it is, so no test there gets laxer.
inline std::string read_text_file(const std::string& path)
{
    const std::string bytes = read_file_bytes(path);
    const std::string_view line_break = velmaris::platform_line_break();
    if (line_break == "\n")
        return bytes;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0;;) {
        const std::size_t next = bytes.find(line_break, at);
        if (next == std::string::npos) {
            out.append(bytes, at);
            return out;
        }
        out.append(bytes, at, next - at).push_back('\n');
        at = next + line_break.size();
    }
}

inline std::string log_text() { return read_text_file(velmaris::get_log_file_path()); }

inline std::string native_separators(std::string path)
{
    std::replace(path.begin(), path.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
    return path;
}

}  // namespace velmaris::test
