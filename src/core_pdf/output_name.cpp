#include "core_pdf/output_name.h"

namespace velmaris {

std::string numbered_output_path(const std::string& path, int n)
{
    if (n <= 1)
        return path;
    // The file name starts after the last separator of either platform.
    const std::size_t name_at = path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= name_at)
        dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

}  // namespace velmaris
