/*
 * Converts text between UTF-8 and UTF-16 and puts Windows error codes into words. Both conversions
 * call the API twice: once without a buffer to learn the length, then again to fill a string of
 * that size. system_message sends its text through to_utf8, while win32_reason only picks a fixed
 * literal.
 */
#include "core_win32/win32_text.h"

#include <climits>
#include <stdexcept>

#include <windows.h>

namespace velmaris::win32 {

std::wstring to_wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // The explicit length below would carry a NUL through, and an API reading the result as a C
    // string would stop there.
    if (utf8.find('\0') != std::string_view::npos)
        throw std::invalid_argument("metin geçersiz karakter (NUL) içeriyor");
    if (utf8.size() > static_cast<std::size_t>(INT_MAX))
        throw std::invalid_argument("metin çok uzun");
    const int length = static_cast<int>(utf8.size());
    // MB_ERR_INVALID_CHARS makes malformed input return 0. With an explicit length, n counts no
    // terminator: the two bytes of "ş" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (n <= 0)
        throw std::invalid_argument("metin geçerli UTF-8 değil");
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), n);
    return wide;
}

std::string to_utf8(std::wstring_view wide)
{
    // One UTF-16 unit becomes at most three UTF-8 bytes, so this limit keeps n within int. Longer
    // text comes back empty, without an exception.
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX / 3))
        return {};
    const int length = static_cast<int>(wide.size());
    // Without WC_ERR_INVALID_CHARS a lone surrogate becomes U+FFFD instead of failing.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string system_message(unsigned long code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the API stores a pointer through this argument, hence the cast.
    // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                   nullptr);
    std::wstring_view text = n && buffer ? std::wstring_view(buffer, n) : std::wstring_view();
    // "Access is denied.\r\n" shrinks from 19 units to 16.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.remove_suffix(1);
    // Must come before LocalFree: text is only a view into buffer.
    std::string utf8 = to_utf8(text);
    if (buffer)
        LocalFree(buffer);
    return utf8;
}

const char* win32_reason(unsigned long code)
{
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "diskte yer kalmadı";
    case ERROR_ACCESS_DENIED: return "erişim izni yok";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return "dosya başka bir program tarafından kullanılıyor";
    case ERROR_FILENAME_EXCED_RANGE: return "dosya yolu çok uzun";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "dosya veya klasör bulunamadı";
    case ERROR_INVALID_NAME: return "dosya adı geçersiz";
    case ERROR_DIRECTORY: return "yoldaki bir ad klasör değil";
    case ERROR_WRITE_PROTECT: return "ortam salt okunur";
    case ERROR_NOT_READY: return "sürücü hazır değil";
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_REM_NOT_LIST:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_CONNECTION_ABORTED: return "ağ yolu artık erişilebilir değil";
    default: return nullptr;
    }
}

}  // namespace velmaris::win32
