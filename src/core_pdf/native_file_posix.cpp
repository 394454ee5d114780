/*
 * Implements NativeFile on one POSIX descriptor, using positioned reads and writes so that no call
 * depends on a shared file position. temporary() and create() return an object only once the
 * descriptor is open; it then belongs to that object until close() or the destructor gives it up.
 * Failures passed to reason() yield the system's text for the caller and leave a second wording in
 * a thread-local, so last_failure_reason() must be asked on the thread that failed, before its
 * next failure.
 */
#include "native_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "core_types/system_reason.h"

namespace velmaris::detail {

struct NativeFile::Handle {
    int fd = -1;
};

namespace {

// A success does not reset this, so it means something only right after a failed call.
thread_local const char* t_last_reason = nullptr;

std::string reason(int code)
{
    t_last_reason = errno_reason(code);
    return std::generic_category().message(code);
}

}  // namespace

std::string NativeFile::last_failure_reason() { return t_last_reason ? t_last_reason : ""; }

std::string NativeFile::reason_of(const std::error_code& ec)
{
    const char* r = errno_reason(ec.value());
    return r ? r : "";
}

NativeFile::NativeFile(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}

NativeFile::~NativeFile()
{
    // close() leaves -1 here, so a number the system may have handed out again is not closed a
    // second time.
    if (m_handle->fd >= 0)
        ::close(m_handle->fd);
}

std::unique_ptr<NativeFile> NativeFile::temporary(std::string& error)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = ec.message();
        return nullptr;
    }
    // mkstemp writes the chosen letters over the six X in place; the unlink below needs that
    // finished name.
    std::string name = (folder / "velmaris-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = reason(errno);
        return nullptr;
    }
    // Nameless at once: the system frees the file when its last descriptor closes, which a
    // killed process does too.
    ::unlink(name.c_str());
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // not inherited by a program this one starts
    auto handle = std::make_unique<Handle>();
    handle->fd = fd;
    return std::unique_ptr<NativeFile>(new NativeFile(std::move(handle)));
}

std::unique_ptr<NativeFile> NativeFile::create(const std::string& path, std::string& error)
{
    // Opened for writing only, so read_at fails on such a file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = reason(errno);
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->fd = fd;
    return std::unique_ptr<NativeFile>(new NativeFile(std::move(handle)));
}

NativeFile::Move NativeFile::move_no_replace(const std::string& from, const std::string& to, std::string& error)
{
    // The kernel checks and renames in one step; a separate existence test would let another
    // writer in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Move::Done;
    if (errno == EEXIST)
        return Move::Taken;
    // These three codes mean the flag or the call is not supported here; any other is a real
    // failure and ends the attempt.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error = reason(errno);
        return Move::Failed;
    }
    // A file system without the flag: a second name for the file, which fails where the
    // name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return Move::Done;
    }
    if (errno == EEXIST)
        return Move::Taken;
    // EPERM is how link() reports a file system without hard links.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
        error = reason(errno);
        return Move::Failed;
    }
    // Without links either: the name is held by an empty file made exclusively, then the
    // finished file takes its place.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return Move::Taken;
        error = reason(errno);
        return Move::Failed;
    }
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        // errno is read before unlink can change it; removing the placeholder then frees the name
        // again.
        error = reason(errno);
        ::unlink(to.c_str());
        return Move::Failed;
    }
    return Move::Done;
}

bool NativeFile::write_at(std::uint64_t offset, const void* data, std::size_t size, std::string& error)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A call may write less than asked: if 4 of 10 bytes at offset 100 go out, the next round
        // writes 6 at 104.
        const ssize_t n = ::pwrite(m_handle->fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written sets no errno and would loop forever, so it is reported as a full
        // disk.
        if (n <= 0) {
            error = reason(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool NativeFile::read_at(std::uint64_t offset, void* data, std::size_t size) const
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(m_handle->fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file: a short read fails, though the buffer may be partly filled.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool NativeFile::close(std::string& error)
{
    const int fd = m_handle->fd;
    // Cleared before the result is known, so a failed close is not repeated by the destructor and
    // a second close() returns true.
    m_handle->fd = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        error = reason(errno);
        return false;
    }
    return true;
}

}  // namespace velmaris::detail
