/*
 * Creates a file on Windows only where none of that name exists, so of several callers racing for
 * one path just one gets true.
 */
#include "core_jobs/station_claim.h"

#include <windows.h>

#include "core_win32/win32_text.h"

namespace velmaris::detail {

bool create_new_file(const std::string& path, const std::string& text)
{
    std::wstring wide;
    try {
        wide = win32::to_wide(path);
    } catch (...) {
        // A path that cannot be converted is reported like one already taken.
        return false;
    }
    // CREATE_NEW is decided by the file server on a share.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    return true;
}

}  // namespace velmaris::detail
