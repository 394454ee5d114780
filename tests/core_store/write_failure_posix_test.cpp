#include "write_failure.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace velmaris::test {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    // Without this the write past the limit would end the process with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit current{};
    if (getrlimit(RLIMIT_FSIZE, &current) != 0)
        return;
    m_old = current.rlim_cur;
    // Only the soft limit: raising it back needs no privilege.
    rlimit lowered = current;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    m_active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_active)
        return;
    rlimit current{};
    getrlimit(RLIMIT_FSIZE, &current);
    current.rlim_cur = static_cast<rlim_t>(m_old);
    setrlimit(RLIMIT_FSIZE, &current);
}

bool permissions_apply()
{
    return geteuid() != 0;
}

}  // namespace velmaris::test
