#include "instance_lock.h"

#include <windows.h>

#include <stdexcept>

#include "core_win32/win32_text.h"

namespace velmaris {

InstanceLock::InstanceLock(const std::string& utf8_path)
{
    std::wstring wide;
    try {
        wide = win32::to_wide(utf8_path);
    } catch (const std::invalid_argument&) {
        return;
    }
    // Others may open the file; only the lock on its first byte counts. No sharing for delete:
    // a name removed under a running program would let the next one lock a new file.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED at{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        state_ = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? State::taken : State::failed;
        CloseHandle(file);
        return;
    }
    handle_ = file;
    state_ = State::held;
}

InstanceLock::~InstanceLock()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));  // the lock goes with the last handle
}

}  // namespace velmaris
