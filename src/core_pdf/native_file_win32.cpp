/*
 * Implements NativeFile on a Windows handle opened for synchronous use, where each read and write
 * carries its own offset in an OVERLAPPED. UTF-8 paths are widened first, and an exception from
 * that becomes error text instead of leaving the function. Win32 failures go through reason(),
 * which returns the text and keeps a second wording for last_failure_reason() on the same thread.
 * Reads take turns on the handle's mutex, but writing and closing do not take it, so close() must
 * wait until no thread is reading.
 */
#include "native_file.h"

#include <mutex>
#include <stdexcept>

#include <windows.h>

#include "core_types/system_reason.h"
#include "core_win32/win32_text.h"

namespace velmaris::detail {

struct NativeFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::mutex reading;  // one ReadFile at a time on the handle
};

namespace {

thread_local const char* t_last_reason = nullptr;

// When the system has no text for the code, the number is given instead: 1234 becomes "hata kodu
// 1234".
std::string reason(DWORD code)
{
    t_last_reason = win32::win32_reason(code);
    const std::string text = win32::system_message(code);
    return text.empty() ? "hata kodu " + std::to_string(code) : text;
}

// Chunks that a DWORD counts.
constexpr std::size_t max_chunk = std::size_t(1) << 30;

// Splits the offset into the two 32-bit halves Windows wants: 5 GiB (0x140000000) gives OffsetHigh
// 1 and Offset 0x40000000.
OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

}  // namespace

std::string NativeFile::last_failure_reason() { return t_last_reason ? t_last_reason : ""; }

std::string NativeFile::reason_of(const std::error_code& ec)
{
    // The same number means different things in the two categories: 5 is "access denied" as a
    // Win32 code but an I/O error as an errno, so the category picks the table.
    const char* r = ec.category() == std::system_category() ? win32::win32_reason(static_cast<unsigned long>(ec.value()))
                                                            : errno_reason(ec.value());
    return r ? r : "";
}

NativeFile::NativeFile(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}

NativeFile::~NativeFile()
{
    if (m_handle->file != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle->file);
}

std::unique_ptr<NativeFile> NativeFile::temporary(std::string& error)
{
    // In the user's temporary folder (the C library's tmpfile() would write to the root of
    // the drive); the system deletes the file when its handle closes, also when the process
    // is killed.
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A length above MAX_PATH is the size that would have been needed; that case sets no last
    // error, so a code is supplied.
    if (length == 0 || length > MAX_PATH) {
        error = reason(length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
        return nullptr;
    }
    wchar_t name[MAX_PATH + 1];
    // With 0 as the number, this call also creates the empty file to reserve the name. That is why
    // CREATE_ALWAYS below reopens an existing file, and why a failed open has to delete it.
    if (GetTempFileNameW(folder, L"vlm", 0, name) == 0) {
        error = reason(GetLastError());
        return nullptr;
    }
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The code is taken before DeleteFileW, which could replace the last error.
        error = reason(GetLastError());
        DeleteFileW(name);
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->file = file;
    return std::unique_ptr<NativeFile>(new NativeFile(std::move(handle)));
}

std::unique_ptr<NativeFile> NativeFile::create(const std::string& path, std::string& error)
{
    std::wstring wide;
    try {
        wide = win32::to_wide(path);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    // Share mode 0 keeps others out while the handle is open; this also blocks a rename, so close
    // the file before move_no_replace.
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = reason(GetLastError());
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->file = file;
    return std::unique_ptr<NativeFile>(new NativeFile(std::move(handle)));
}

NativeFile::Move NativeFile::move_no_replace(const std::string& from, const std::string& to, std::string& error)
{
    std::wstring wide_from, wide_to;
    try {
        wide_from = win32::to_wide(from);
        wide_to = win32::to_wide(to);
    } catch (const std::exception& e) {
        error = e.what();
        return Move::Failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails where the name is taken.
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH))
        return Move::Done;
    // Saved at once, because GetFileAttributesW below may overwrite the last error.
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return Move::Taken;
    // A folder of that name refuses the move with "access denied".
    if (code == ERROR_ACCESS_DENIED && GetFileAttributesW(wide_to.c_str()) != INVALID_FILE_ATTRIBUTES)
        return Move::Taken;
    // Access denied with nothing at the target also ends here, as a true failure.
    error = reason(code);
    return Move::Failed;
}

bool NativeFile::write_at(std::uint64_t offset, const void* data, std::size_t size, std::string& error)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        OVERLAPPED o = at(offset);
        DWORD written = 0;
        // A size_t may not fit a DWORD, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(size < max_chunk ? size : max_chunk);
        if (!WriteFile(m_handle->file, p, chunk, &written, &o)) {
            error = reason(GetLastError());
            return false;
        }
        // Success with nothing written would repeat forever, so it counts as a full disk.
        if (written == 0) {
            error = reason(ERROR_DISK_FULL);
            return false;
        }
        p += written;
        size -= written;
        offset += written;
    }
    return true;
}

bool NativeFile::read_at(std::uint64_t offset, void* data, std::size_t size) const
{
    // Held for the whole loop, so a large read makes other readers wait until its last chunk.
    std::lock_guard<std::mutex> lock(m_handle->reading);
    char* p = static_cast<char*>(data);
    while (size > 0) {
        OVERLAPPED o = at(offset);
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(size < max_chunk ? size : max_chunk);
        // The end of the file arrives as a failure or as zero bytes; both mean the full size was
        // not there.
        if (!ReadFile(m_handle->file, p, chunk, &got, &o) || got == 0)
            return false;
        p += got;
        size -= got;
        offset += got;
    }
    return true;
}

bool NativeFile::close(std::string& error)
{
    const HANDLE file = m_handle->file;
    // Invalidated first, so the destructor does not close the handle again even when this close
    // fails.
    m_handle->file = INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) {
        error = reason(GetLastError());
        return false;
    }
    return true;
}

}  // namespace velmaris::detail
