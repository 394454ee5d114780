// Whole-file replacement on Windows.
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "core_win32/win32_text.h"
#include "replace_file.h"

namespace velmaris::store_detail {

namespace {

// The operator reads these in a box; rarer failures give the error code.
std::string reason_of(DWORD error)
{
    // A null reason means win32_reason has no wording for this code. The numeric code then goes
    // into the message even when system_message returns no text.
    if (const char* reason = win32::win32_reason(error))
        return reason;
    const std::string text = win32::system_message(error);
    return "Windows hata kodu " + std::to_string(error) + (text.empty() ? "" : ": " + text);
}

[[noreturn]] void fail(const char* what, const std::string& path, DWORD error)
{
    throw std::runtime_error(std::string(what) + " (" + path + "): " + reason_of(error));
}

// Beside the target, so that the final move stays on one volume; named after the process so
// that two programs never pick the same name.
std::wstring temporary_name(const std::wstring& target)
{
    // Shared by the calls in this process and atomic, so saves running at once draw different
    // numbers. In process 4120 the first target C:\data\a.json gives C:\data\.a.json.4120-0.tmp.
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
    return folder + L"." + name + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++) + L".tmp";
}

}  // namespace

void write_file_atomically(const std::string& path, const std::string& bytes)
{
    std::wstring target;
    try {
        // A path that cannot be converted throws std::invalid_argument, which is turned into the
        // std::runtime_error that callers are promised.
        target = win32::to_wide(path);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error("Dosya yazmak için açılamadı (" + path + "): " + e.what());
    }
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temporary_name(target);
        // CREATE_NEW refuses a name that already exists, for instance a leftover from an earlier
        // process with the same id, and the loop then tries the next counter value. Share mode 0
        // keeps others from opening the file while it is incomplete.
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            fail("Dosya yazmak için açılamadı", path, GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE)
        fail("Dosya yazmak için açılamadı", path, ERROR_FILE_EXISTS);

    // From here on every failure removes the temporary file; the old file is never touched.
    const auto abandon = [&](const char* what, DWORD error) {
        // The handle must be closed first, because a file opened without delete sharing cannot be
        // deleted. Callers pass GetLastError() as an argument, so it is read before these calls
        // can overwrite it.
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        DeleteFileW(temp.c_str());
        fail(what, path, error);
    };

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile takes a 32-bit length, so large data goes out in pieces of at most 1 GiB: 2.5
        // GiB is offered as 1, 1 and 0.5.
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr))
            abandon("Dosyaya yazılamadı", GetLastError());
        // Success with nothing written would repeat this loop forever, so it ends as a full disk.
        if (written == 0)
            abandon("Dosyaya yazılamadı", ERROR_DISK_FULL);
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file))
        abandon("Dosyaya yazılamadı", GetLastError());
    const BOOL closed = CloseHandle(file);
    // Cleared before the result is checked, so that abandon does not close the same handle twice.
    file = INVALID_HANDLE_VALUE;
    if (!closed)
        abandon("Dosyaya yazılamadı", GetLastError());
    // The move comes after the close, since the open handle shares nothing. Write-through makes
    // the call return only once the move has reached the disk.
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        abandon("Dosya kaydedilemedi", GetLastError());
}

}  // namespace velmaris::store_detail
