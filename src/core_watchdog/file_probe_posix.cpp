#include "core_watchdog/file_probe.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmaris {

namespace {

void fill(FileProbe& s, const struct stat& st)
{
    s.present = true;
    s.version.size = static_cast<std::uint64_t>(st.st_size);
    s.version.mtime_fine = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // As the ledger reads it (floored, so a time before 1970 too).
    s.version.mtime_ms = s.version.mtime_fine / 1000000 - (s.version.mtime_fine % 1000000 < 0 ? 1 : 0);
}

#ifdef F_SETLEASE
// A read lease is refused with EAGAIN while any process holds the file open for writing.
// Where leases are not allowed (another owner, a file system without them) nothing is known.
bool held_open_for_writing(int fd)
{
    // Should a writer open the file during the instant the lease is held, the kernel signals
    // its holder; SIGURG is ignored by default, unlike the usual SIGIO, which would end us.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return false;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN;
}
#endif

bool ends_as_pdf(int fd, std::uint64_t size)
{
    const std::size_t n = static_cast<std::size_t>(size < PDF_END_WINDOW ? size : PDF_END_WINDOW);
    char tail[PDF_END_WINDOW];
    const ssize_t got = ::pread(fd, tail, n, static_cast<off_t>(size - n));
    return got > 0 && holds_pdf_end(std::string_view(tail, static_cast<std::size_t>(got)));
}

}  // namespace

FileProbe probe_file(const std::string& path)
{
    FileProbe s;
    // Non-blocking: a FIFO must not hang the event thread, and a lease held by another
    // process must not make us wait for its break.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            fill(s, st);
            s.in_use = error == EWOULDBLOCK;
            s.access_denied = error == EACCES || error == EPERM;
        }
        return s;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        fill(s, st);
        s.readable = true;
        s.pdf_end = ends_as_pdf(fd, s.version.size);
#ifdef F_SETLEASE
        s.in_use = held_open_for_writing(fd);
#endif
    }
    ::close(fd);
    return s;
}

}  // namespace velmaris
