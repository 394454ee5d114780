#pragma once
// Text at the Win32 boundary (Windows builds only). The program keeps text in UTF-8; the
// wide API wants UTF-16. One policy for every caller:
//   - towards Windows, text must be valid UTF-8 without NUL characters, otherwise
//     std::invalid_argument with a Turkish reason is thrown (nothing is silently altered);
//   - from Windows, text is always converted; a UTF-16 unit that has no partner (file names
//     may hold them) becomes U+FFFD.

#include <string>
#include <string_view>

namespace velmaris::win32 {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's own description of an error code, in the user's language, without the
// trailing full stop and line break; empty when the system has none.
std::string system_message(unsigned long code);

// The operator's words for the common Windows error codes (as errno_reason in
// core_types/system_reason.h for POSIX); nullptr for the others.
const char* win32_reason(unsigned long code);

}  // namespace velmaris::win32
