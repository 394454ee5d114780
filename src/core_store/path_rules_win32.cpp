#include "core_store/path_rules.h"

#include <QString>

namespace velmaris {

// NTFS and FAT compare names without regard to letter case.
std::string path_compare_key(std::string_view path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).toCaseFolded().toStdString();
}

}  // namespace velmaris
