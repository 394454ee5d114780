/*
 * Builds numbered variants of an output path and recognises, whatever the letter case, file names
 * that carry the output prefix and suffix.
 */
#include "core_pdf/output_name.h"

#include <cctype>
#include <string_view>

namespace velmaris {

std::string numbered_output_path(const std::string& path, int n)
{
    if (n <= 1)
        return path;
    // The file name starts after the last separator of either platform.
    const std::size_t name_at = path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    std::size_t dot = path.rfind('.');
    // A dot in a folder name or at the start of the file name begins no extension: "/a.b/file"
    // with 2 gives "/a.b/file (2)", while "scan.pdf" gives "scan (2).pdf".
    if (dot == std::string::npos || dot <= name_at)
        dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

bool has_output_name(const std::string& file_name)
{
    const auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    const std::string_view name(file_name);
    constexpr std::string_view prefix = "CROPPED_", suffix = ".pdf";
    // The length test keeps both substr calls in range and the two parts from overlapping; the
    // shortest match has 12 characters.
    return name.size() >= prefix.size() + suffix.size() && same(name.substr(0, prefix.size()), prefix) &&
        same(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace velmaris
