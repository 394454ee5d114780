#include "core_jobs/station_claim.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmaris::detail {

bool create_new_file(const std::string& path, const std::string& text)
{
    // O_EXCL is carried out by the server on NFS 3 and later and on SMB shares.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    return true;
}

}  // namespace velmaris::detail
