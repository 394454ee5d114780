#pragma once

namespace velmaris {

// A file-size limit (ulimit -f) would end the process with SIGXFSZ in the middle of writing
// an output or a stored file; ignored, the write fails with EFBIG and is reported like any
// other failed write. Nothing to do where the signal does not exist.
void ignore_file_size_signal();

}  // namespace velmaris
