#include "core_app/source_path.h"

namespace velmaris {

// POSIX file systems tell names apart by every byte.
QString path_compare_key(const QString& normalised_path) { return normalised_path; }

}  // namespace velmaris
