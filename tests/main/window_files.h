#pragma once

// What the window tests write into the data folder before a window starts.

#include <string>

#include "core_logger/logger.h"

namespace velmaris::test {

// A data file's path in the (private) data folder.
inline std::string data_file(const char* name) { return velmaris::get_app_data_dir() + "/" + name; }

// A JSON string literal holding `s` (quotes and backslashes escaped).
inline std::string json_str(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace velmaris::test
