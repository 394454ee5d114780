/*
 * Makes disk writes fail on purpose on POSIX systems, through a lowered size limit, a redirected
 * temporary folder or a tiny file system that fills up. The two classes change state of the whole
 * process and put it back in their destructors, so the effect lasts as long as the object. The
 * small file system is mounted in a forked child, whose exit status carries the result to the
 * parent: 0 for true, 1 for false, 77 for a refused mount.
 */
#include "write_failure.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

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
    // Read again so that the hard limit goes back unchanged; only the soft value is replaced.
    rlimit current{};
    getrlimit(RLIMIT_FSIZE, &current);
    current.rlim_cur = static_cast<rlim_t>(m_old);
    setrlimit(RLIMIT_FSIZE, &current);
}

TemporaryFolder::TemporaryFolder(const std::string& folder)
{
    if (const char* old = std::getenv("TMPDIR"))
        m_old[0] = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
}

TemporaryFolder::~TemporaryFolder()
{
    // An empty slot means the variable was not set at all, which differs from set but empty.
    if (m_old[0])
        ::setenv("TMPDIR", m_old[0]->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

namespace {

constexpr int CANNOT_MOUNT = 77;

#if defined(__linux__)
bool write_proc_file(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as failure, as the kernel takes an id map in a single write.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In the child: a mount namespace of its own (through a user namespace unless the process
// may mount already), with nothing propagating back, and the tmpfs on `folder`.
bool mount_private_tmpfs(const std::string& folder, std::size_t size_bytes)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before the new user namespace exists: inside it, unmapped ids read as the overflow
        // id.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        // Without privilege, the kernel accepts gid_map only after setgroups is denied.
        write_proc_file("/proc/self/setgroups", "deny");
        // For uid 1000 the text is "0 1000 1": one id, root inside, 1000 outside.
        if (!write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string options = "size=" + std::to_string(size_bytes);
    return ::mount("velmaris-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}
#endif

}  // namespace

std::optional<bool> run_on_small_file_system(const std::string& folder, std::size_t size_bytes,
                                             const std::function<bool()>& body)
{
#if defined(__linux__)
    // Output still buffered at the fork would be printed by both processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        if (!mount_private_tmpfs(folder, size_bytes))
            ::_exit(CANNOT_MOUNT);
        const bool ok = body();
        // _exit flushes no stdio and runs no atexit handlers, which would remove the parent's
        // private home.
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == CANNOT_MOUNT)
        return std::nullopt;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    (void)folder;
    (void)size_bytes;
    (void)body;
    return std::nullopt;
#endif
}

bool fill_file_system(const std::string& filler_path, std::size_t keep_free)
{
    const int fd = ::open(filler_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    off_t size = 0;
    bool full = false;
    // At most 2^20 blocks of 4096 bytes, 4 GiB, so a large disk ends the loop with full still
    // false.
    for (int i = 0; i < 1 << 20; ++i) {
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n > 0) {
            size += n;
            continue;
        }
        full = n < 0 && errno == ENOSPC;
        break;
    }
    // The size check keeps the new length from going negative.
    const bool ok = full && size >= static_cast<off_t>(keep_free) &&
                    ::ftruncate(fd, size - static_cast<off_t>(keep_free)) == 0;
    ::close(fd);
    return ok;
}

bool permissions_apply()
{
    return geteuid() != 0;
}

}  // namespace velmaris::test
