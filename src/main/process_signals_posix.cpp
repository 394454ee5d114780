/*
 * Makes the whole process ignore SIGXFSZ through the C signal call.
 */
#include "process_signals.h"

#include <csignal>

namespace velmaris {

void ignore_file_size_signal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace velmaris
