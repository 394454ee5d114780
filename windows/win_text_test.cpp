// Checks the one UTF-8/UTF-16 policy of the Win32 boundary under the real conversion calls.
#include <cstdio>
#include <stdexcept>
#include <string>

#include <windows.h>

#include "core_win32/win32_text.h"

using namespace velmaris;

// Checks text conversion in both directions and the wording of system errors. Bad UTF-8 given to
// to_wide has to throw, while a lone surrogate given to to_utf8 has to be replaced. Each check
// prints its own line and adds to the failure count, which settles the exit code, so one failed
// check does not stop the ones after it.
static int failures = 0;
static void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok)
        ++failures;
}

// True only for an invalid_argument whose message starts with "metin". Accepted text gives false,
// and another exception type is not caught here and ends the program.
static bool rejected(const std::string& text)
{
    try {
        win32::to_wide(text);
    } catch (const std::invalid_argument& e) {
        return std::string(e.what()).find("metin") == 0;
    }
    return false;
}

int main()
{
    const std::string turkish = "C:\\Etiketler\\Kargo ĞÜŞİÖÇ ğüşıöç 📦";
    const std::wstring wide = win32::to_wide(turkish);
    // Index 26 is the ğ after 13 units of path, "Kargo ", six capitals and a space. The parcel
    // sign starts at 33 and takes two units, which makes 35.
    check(wide.size() == 35 && wide[26] == 0x011F && wide[33] == 0xD83D, "Turkish letters and a pair of surrogates become UTF-16");
    check(win32::to_utf8(wide) == turkish, "and come back unchanged");
    check(win32::to_wide("").empty() && win32::to_utf8(L"").empty(), "empty text stays empty");

    struct Case {
        const char* name;
        std::string text;
    };
    // The NUL case passes its length, 3, because a string built from the bare literal would end
    // after the "a".
    const Case bad[] = {
        {"a cut-off sequence is rejected", "ab\xC4"},
        {"an overlong form is rejected", "\xC0\xAF"},
        {"an encoded surrogate is rejected", "\xED\xA0\x80"},
        {"a NUL inside the text is rejected", std::string("a\0b", 3)},
    };
    for (const Case& c : bad)
        check(rejected(c.text), c.name);

    const std::wstring lone = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    // The literal is split before the b, since b is a hex digit and would otherwise be read as
    // part of \xBD.
    check(win32::to_utf8(lone) == "a\xEF\xBF\xBD" "b", "a lone surrogate from the system becomes U+FFFD");

    const std::string message = win32::system_message(ERROR_FILE_NOT_FOUND);
    check(!message.empty() && message.back() != '\n' && message.back() != '.', "system text without its ending");

    // The operator's words for the common system errors; the rest keep the system's text.
    struct Reason {
        unsigned long code;
        const char* reason;  // nullptr: none of ours
    };
    const Reason reasons[] = {
        {ERROR_DISK_FULL, "diskte yer kalmadı"},
        {ERROR_HANDLE_DISK_FULL, "diskte yer kalmadı"},
        {ERROR_ACCESS_DENIED, "erişim izni yok"},
        {ERROR_SHARING_VIOLATION, "dosya başka bir program tarafından kullanılıyor"},
        {ERROR_LOCK_VIOLATION, "dosya başka bir program tarafından kullanılıyor"},
        {ERROR_FILENAME_EXCED_RANGE, "dosya yolu çok uzun"},
        {ERROR_FILE_NOT_FOUND, "dosya veya klasör bulunamadı"},
        {ERROR_PATH_NOT_FOUND, "dosya veya klasör bulunamadı"},
        {ERROR_WRITE_PROTECT, "ortam salt okunur"},
        {ERROR_NETNAME_DELETED, "ağ yolu artık erişilebilir değil"},
        {ERROR_BAD_NETPATH, "ağ yolu artık erişilebilir değil"},
        {ERROR_NETWORK_UNREACHABLE, "ağ yolu artık erişilebilir değil"},
        {ERROR_INVALID_PARAMETER, nullptr},
        {0, nullptr},
    };
    for (const Reason& r : reasons) {
        const char* got = win32::win32_reason(r.code);
        // Two texts are compared by content. Otherwise the pointers are compared, which match only
        // when both are null, so a reason on one side alone fails.
        const bool same = got && r.reason ? std::string(got) == r.reason : got == r.reason;
        const std::string what = "Windows code " + std::to_string(r.code) + ": " + (r.reason ? r.reason : "none");
        check(same, what.c_str());
    }

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
