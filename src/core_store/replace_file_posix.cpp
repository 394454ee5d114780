// Whole-file replacement on systems other than Windows.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "core_types/system_reason.h"
#include "replace_file.h"

namespace velmaris::store_detail {

namespace {

// The operator reads these in a box; the system's own text follows for anything rarer.
std::string reason_of(int error)
{
    if (const char* reason = errno_reason(error))
        return reason;
    return std::string("sistem hatası: ") + std::strerror(error);
}

[[noreturn]] void fail(const char* what, const std::string& path, int error)
{
    throw std::runtime_error(std::string(what) + " (" + path + "): " + reason_of(error));
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Beside the target, so that the final rename stays on one file system; hidden, and named
// after the process so that two programs never pick the same name.
std::string temporary_name(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

}  // namespace

void write_file_atomically(const std::string& path, const std::string& bytes)
{
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporary_name(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            fail("Dosya yazmak için açılamadı", path, errno);
    }
    if (fd < 0)
        fail("Dosya yazmak için açılamadı", path, EEXIST);

    // From here on every failure removes the temporary file; the old file is never touched.
    const auto abandon = [&](const char* what, int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        fail(what, path, error);
    };

    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);  // keep the permissions the operator gave the file

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            abandon("Dosyaya yazılamadı", n < 0 ? errno : ENOSPC);
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // A file system may report a full disk only when the data reaches it.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        abandon("Dosyaya yazılamadı", errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        abandon("Dosyaya yazılamadı", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        abandon("Dosya kaydedilemedi", errno);

    // The new name itself reaches the disk with the folder; a failure here changes nothing.
    const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace velmaris::store_detail
