/*
 * Converts by calling each Win32 function twice: a first call without a buffer returns the length,
 * and a second fills a string of exactly that size. A failed sizing call gives an empty string,
 * not an exception. The error text lookup passes its UTF-16 result through the same conversion.
 */
#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary of the watcher (Windows builds only).

#include <string>

#include <windows.h>

namespace velmaris::win32 {

inline std::wstring to_wide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // Flags of 0 let malformed bytes through as replacement characters. With an explicit length, n
    // counts no terminating NUL.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

inline std::string to_utf8(const wchar_t* text, std::size_t length)
{
    if (length == 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

inline std::string to_utf8(const std::wstring& text)
{
    return to_utf8(text.data(), text.size());
}

// The system's own description of an error code, in the user's language.
inline std::string system_message(DWORD code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast of a pointer to a pointer.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Copied before LocalFree releases the system's memory.
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return to_utf8(text);
}

}  // namespace velmaris::win32
