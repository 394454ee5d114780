#include "core_watchdog/file_probe.h"

#include <stdexcept>

#include <windows.h>

#include "core_win32/win32_text.h"

namespace velmaris {

namespace {

// A read of its last bytes, with every sharing allowed, is refused for a lock.
bool locked_by_another(const std::wstring& wide, std::uint64_t size)
{
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size > 0 ? size - 1 : 0);
    char byte = 0;
    DWORD got = 0;
    const bool locked = size > 0 && SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
        !ReadFile(h, &byte, 1, &got, nullptr) && GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(h);
    return locked;
}

void set_size_and_time(FileProbe& s, DWORD size_high, DWORD size_low, const FILETIME& written)
{
    s.version.size = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
    s.version.mtime_fine =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    // 100 ns ticks since 1601 as milliseconds since 1970, as the ledger reads them.
    constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000;
    const std::int64_t since_1970 = s.version.mtime_fine - ticks_1601_to_1970;
    s.version.mtime_ms = since_1970 / 10000 - (since_1970 % 10000 < 0 ? 1 : 0);
}

}  // namespace

FileProbe probe_file(const std::string& path)
{
    FileProbe s;
    std::wstring wide;
    try {
        wide = win32::to_wide(path);
    } catch (const std::invalid_argument&) {
        return s;  // no file can have this name
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return s;
    s.present = true;
    set_size_and_time(s, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);

    // Refusing others the right to write makes the open fail with a sharing violation while
    // any process still holds the file open for writing. Deleting and renaming stay allowed,
    // so a program replacing the file is not disturbed.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        s.in_use = error == ERROR_SHARING_VIOLATION;
        s.access_denied = error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        // Held open for writing: by a writer still at it, or by a program that locked it.
        // Only a read tells the two apart.
        if (s.in_use && locked_by_another(wide, s.version.size)) {
            s.in_use = false;
            s.access_denied = true;
        }
        return s;
    }
    s.readable = true;
    // The open handle tells the current size and time; the directory entry may lag behind.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        set_size_and_time(s, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
    }
    // The tail tells a finished PDF; a range locked by another program refuses the read.
    const DWORD n = static_cast<DWORD>(s.version.size < PDF_END_WINDOW ? s.version.size : PDF_END_WINDOW);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(s.version.size - n);
    char tail[PDF_END_WINDOW];
    DWORD got = 0;
    if (n > 0 && SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
        if (ReadFile(h, tail, n, &got, nullptr))
            s.pdf_end = holds_pdf_end(std::string_view(tail, got));
        else if (GetLastError() == ERROR_LOCK_VIOLATION) {
            s.readable = false;
            s.access_denied = true;
        }
    }
    CloseHandle(h);
    return s;
}

}  // namespace velmaris
