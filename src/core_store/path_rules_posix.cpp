/*
 * Letter case counts here, so the path's own bytes serve as key.
 */
#include "core_store/path_rules.h"

namespace velmaris {

std::string path_compare_key(std::string_view path)
{
    return std::string(path);
}

}  // namespace velmaris
