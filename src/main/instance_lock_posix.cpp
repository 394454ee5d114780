/*
 * Takes a non-blocking flock on an open file for the object's lifetime and keeps the outcome in
 * state_.
 */
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace velmaris {

InstanceLock::InstanceLock(const std::string& utf8_path)
{
    const int fd = ::open(utf8_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is read before close, which may overwrite it.
        state_ = errno == EWOULDBLOCK ? State::taken : State::failed;
        ::close(fd);
        return;
    }
    // Boxed because descriptor 0 is valid but would look like a null handle.
    handle_ = new int(fd);
    state_ = State::held;
}

InstanceLock::~InstanceLock()
{
    if (auto* fd = static_cast<int*>(handle_)) {
        ::close(*fd);  // closing the only descriptor releases the lock
        delete fd;
    }
}

}  // namespace velmaris
