#include "process_signals.h"

namespace velmaris {

// Windows has no file-size signal: a write past a quota simply fails.
void ignore_file_size_signal() {}

}  // namespace velmaris
