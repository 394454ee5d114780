#include "write_failure.h"

#include <cstdlib>

namespace velmaris::test {

namespace {
const char* const TEMP_VARIABLES[2] = {"TMP", "TEMP"};  // GetTempPath reads them in this order
}

TemporaryFolder::TemporaryFolder(const std::string& folder)
{
    for (int i = 0; i < 2; ++i) {
        if (const char* old = std::getenv(TEMP_VARIABLES[i]))
            m_old[i] = old;
        _putenv_s(TEMP_VARIABLES[i], folder.c_str());
    }
}

TemporaryFolder::~TemporaryFolder()
{
    for (int i = 0; i < 2; ++i)
        _putenv_s(TEMP_VARIABLES[i], m_old[i] ? m_old[i]->c_str() : "");
}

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
