#pragma once

// Whole-file replacement of a stored file (one implementation file per OS).

#include <string>

namespace velmaris::store_detail {

// Writes bytes to a temporary file beside path, checks every write, the flush to the disk
// and the close, and only then puts it in the place of path. On any failure the temporary
// file is removed, the old file stays byte for byte as it was, and std::runtime_error
// carries a Turkish description that names path.
void write_file_atomically(const std::string& path, const std::string& bytes);

}  // namespace velmaris::store_detail
