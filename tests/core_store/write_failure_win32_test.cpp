#include "write_failure.h"

namespace velmaris::test {

// Windows has no per-process file size limit; the test that needs one is skipped.
FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

bool permissions_apply()
{
    return false;  // folder read-only attributes do not stop writes into the folder
}

}  // namespace velmaris::test
