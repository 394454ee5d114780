/*
 * Shared helpers of the store tests for loading expected files and preparing input files.
 */
#pragma once

#include <string>

#include "temp_home.h"
#include "core_types/utf8_path.h"

namespace velmaris::test {

inline std::string expected_file(const std::string& name)
{
    return read_file_bytes(std::string(VELMARIS_STORE_EXPECTED_DIR) + "/" + name);
}

// Puts '\r' before each '\n', so "a\nb" becomes "a\r\nb". Text that already has CRLF would get a
// second '\r'.
inline std::string with_crlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Writes bytes to a fresh file and returns its path.
inline std::string file_with(const std::string& bytes, const std::string& name = "stored.json")
{
    const std::string path = make_temp_dir() + "/" + name;
    write_file_bytes(path, bytes);
    return path;
}

}  // namespace velmaris::test
