#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmaris::test {

// Lowers this process's file size limit while it lives, so that writes past `bytes` fail
// as on a full disk (also for root). inactive() where the system has no such limit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_active; }

private:
    bool m_active = false;
    std::uint64_t m_old = 0;
};

// Makes `folder` the system's temporary folder for this process while it lives (TMPDIR on
// POSIX, TMP and TEMP on Windows), then puts the old value back.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& folder);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

private:
    std::optional<std::string> m_old[2];
};

// Runs body in a child process in which `folder` (an empty folder) is a file system of its
// own of `size_bytes` (a tmpfs in a private mount namespace, so nothing outside the child
// sees it). body's result becomes the child's; its messages go to standard error. nullopt
// when this system does not let the test mount one (no user namespaces, not Linux).
std::optional<bool> run_on_small_file_system(const std::string& folder, std::size_t size_bytes,
                                             const std::function<bool()>& body);

// Fills the file system that holds `folder` with a file of the given name until no byte
// fits, then gives `keep_free` bytes back. False when the disk did not fill up.
bool fill_file_system(const std::string& filler_path, std::size_t keep_free);

// False when folder permissions do not stop this user from writing (root).
bool permissions_apply();

}  // namespace velmaris::test
