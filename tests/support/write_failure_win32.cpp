#include "write_failure.h"

namespace velmaris::test {

// Windows has no per-process file size limit; the test that needs one is skipped.
FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

std::optional<bool> run_on_small_file_system(const std::string&, std::size_t, const std::function<bool()>&)
{
    return std::nullopt;
}

bool fill_file_system(const std::string&, std::size_t)
{
    return false;
}

bool permissions_apply()
{
    return false;  // folder read-only attributes do not stop writes into the folder
}

}  // namespace velmaris::test
