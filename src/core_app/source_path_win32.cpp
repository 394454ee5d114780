#include "core_app/source_path.h"

namespace velmaris {

// NTFS and FAT compare names without letter case: "A.PDF" and "a.pdf" are one file.
QString path_compare_key(const QString& normalised_path) { return normalised_path.toCaseFolded(); }

}  // namespace velmaris
