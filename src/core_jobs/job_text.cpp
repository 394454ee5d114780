/*
 * Plain string work on names, paths and UTF-8 text; the file system is not consulted.
 */
#include "core_jobs/job_text.h"

namespace velmaris {

namespace {
#ifdef _WIN32
constexpr std::string_view separators = "/\\";
constexpr char native_separator = '\\';
#else
constexpr std::string_view separators = "/";
constexpr char native_separator = '/';
#endif
}  // namespace

// Expects a bare name: a dot in a folder part would be taken for the extension's.
std::string base_name_without_extension(std::string_view file_name)
{
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(file_name);
    // For "..pdf" the last dot is at 1 and the first other character at 2, so the name stays
    // whole; ".a.pdf" becomes ".a".
    if (file_name.find_first_not_of('.') >= dot)
        return std::string(file_name);  // only dots before the last one: no extension
    return std::string(file_name.substr(0, dot));
}

std::string first_characters(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each byte that is not a continuation byte starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cuts where the next character starts, so the last one kept is complete: "Şablon"
            // with count 1 returns both bytes of "Ş".
            if (seen == count)
                return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

std::string file_name_of(std::string_view path)
{
    const std::size_t sep = path.find_last_of(separators);
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string join_native(std::string_view folder, std::string_view name)
{
    // Also keeps back() below from being called on an empty string.
    if (folder.empty())
        return std::string(name);
    std::string out(folder);
    if (separators.find(out.back()) == std::string_view::npos)
        out += native_separator;
    out += name;
    return out;
}

}  // namespace velmaris
