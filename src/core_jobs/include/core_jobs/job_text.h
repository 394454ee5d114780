#pragma once

// Names and texts of one job, in UTF-8.

#include <string>
#include <string_view>

namespace velmaris {

// File name without its last extension: only the last dot counts, and leading dots of a
// name do not start an extension ("fatura.2024.PDF" -> "fatura.2024", ".pdf" -> ".pdf").
std::string base_name_without_extension(std::string_view file_name);

// The first `count` Unicode characters (code points, not bytes) of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);

// Last component of a path (either separator on Windows).
std::string file_name_of(std::string_view path);

// Folder joined with a name using the platform's separator.
std::string join_native(std::string_view folder, std::string_view name);

}  // namespace velmaris
