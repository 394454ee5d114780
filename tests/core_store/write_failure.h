#pragma once

#include <cstdint>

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

// False when folder permissions do not stop this user from writing (root).
bool permissions_apply();

}  // namespace velmaris::test
