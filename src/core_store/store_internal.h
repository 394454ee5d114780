#pragma once

// Pieces shared by the settings and templates files; not part of the unit's interface.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_store/stored_files.h"
#include "replace_file.h"

namespace velmaris::store_detail {

// Written values keep the order in which their members were put in.
using Json = nlohmann::ordered_json;
// Read values: lookups by key only. The order of the top-level names comes separately, since
// an ordered object finds its keys by linear search (quadratic for a big file).
using ReadJson = nlohmann::json;

// The stored layout: 4-space indent, one member per line, non-ASCII as itself,
// no line break after the last brace. Floats go through format_fraction.
std::string to_layout_text(const Json& value, const char* line_break);

// The same for a top-level object given as its members, in order.
std::string object_to_layout_text(const std::vector<std::pair<std::string_view, Json>>& members,
                                  const char* line_break);

// Appends the text as a JSON string, quoted and escaped as in the stored layout (non-ASCII as
// itself; bytes that are not UTF-8 become U+FFFD).
void append_json_string(std::string& out, std::string_view text);

// line_break, or the platform's when null.
const char* line_break_or_default(const char* line_break);

struct ParsedFile {
    ReadStatus status = ReadStatus::Missing;
    std::string error;
    ReadJson root;                  // an object when status is Ok
    std::vector<std::string> keys;  // its member names in file order, each once
};

// Reads the whole file and parses it. Never throws.
ParsedFile read_json_object_file(const std::string& path);

// The readers' common course: read and parse the file, then let read_members fill the result
// from its object. A failure inside read_members leaves the whole result empty and Unreadable.
template <typename Result, typename ReadMembers>
Result read_object_file_into(const std::string& path, ReadMembers&& read_members)
{
    ParsedFile parsed = read_json_object_file(path);
    Result result;
    result.status = parsed.status;
    result.error = std::move(parsed.error);
    if (parsed.status != ReadStatus::Ok)
        return result;
    try {
        read_members(parsed, result);
    } catch (const std::exception& e) {
        result = Result{};
        result.status = ReadStatus::Unreadable;
        result.error = std::string("Dosya okunamadı: ") + e.what();
    }
    return result;
}

// Integer value of a JSON number that holds a whole number in the range of int64.
std::optional<std::int64_t> whole_number(const ReadJson& value);

}  // namespace velmaris::store_detail
