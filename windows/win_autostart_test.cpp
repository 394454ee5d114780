// Checks the autostart layer against a real registry: the Run value appears with the quoted
// start command, goes away again, and removing an absent value reports nothing.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "ui_settings/autostart.h"
#include "core_win32/win32_text.h"

// Drives set_autostart and apply_autostart, then reads the outcome back with registry calls of its
// own, so the code under test does not vouch for itself. Everything happens in the current user's
// Run key, and main works through enable, replace, disable, disable again and a refused path. Each
// step relies on the registry state left by the one before. Printed output is captured through a
// temporary file, and the failure count decides the exit code.
static int failures = 0;
// A failed check does not stop the run. The flush keeps each line visible even if a later step
// crashes.
static void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    std::fflush(stdout);
    if (!ok) ++failures;
}

static const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// text is filled only when status is ERROR_SUCCESS and carries no trailing null characters.
struct RunValue {
    LONG status = ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    std::wstring text;
};

static RunValue read_run_value(const wchar_t* name)
{
    RunValue out;
    HKEY key = nullptr;
    out.status = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_READ, &key);
    if (out.status != ERROR_SUCCESS)
        return out;
    wchar_t buffer[2048] = {};
    // One wchar_t of the zeroed buffer is held back. A value too long for the rest makes the query
    // fail, and text stays empty.
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    out.status = RegQueryValueExW(key, name, nullptr, &out.type, reinterpret_cast<BYTE*>(buffer), &bytes);
    if (out.status == ERROR_SUCCESS) {
        // The stored size counts the terminator: three characters are kept as 8 bytes, which gives
        // 4 here and 3 after trimming.
        std::size_t chars = bytes / sizeof(wchar_t);
        while (chars > 0 && buffer[chars - 1] == L'\0')
            --chars;
        out.text.assign(buffer, chars);
    }
    RegCloseKey(key);
    return out;
}

static bool write_run_value(const wchar_t* name, const std::wstring& text)
{
    HKEY key = nullptr;
    // This call opens the key if it exists and creates it otherwise, so a profile without a Run
    // key works too.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// An absent key or value is passed over silently, so this serves for both preparation and cleanup.
static void delete_run_value(const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
}

// What set_autostart writes to standard output during one call.
static std::string stdout_of_set_autostart(bool enable, const std::string& exe, const std::string& launch)
{
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + L"velmaris-autostart-stdout.txt";
    // Text still buffered from earlier checks must go to the real output, or it would land in the
    // capture. The flush after the call likewise has to come before the descriptor is put back.
    std::fflush(stdout);
    const int saved = _dup(_fileno(stdout));
    const int fd = _wopen(path.c_str(), _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY, 0600);
    _dup2(fd, _fileno(stdout));
    velmaris::set_autostart(enable, exe, launch);
    std::fflush(stdout);
    _dup2(saved, _fileno(stdout));
    _close(saved);
    std::string text;
    // Both descriptors share one file position, which the captured output has moved to the end.
    _lseek(fd, 0, SEEK_SET);
    char buffer[1024];
    int n;
    while ((n = _read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    _close(fd);
    _wremove(path.c_str());
    return text;
}

int main()
{
    // Spaces and Turkish letters make both the quoting and the text conversion matter.
    const std::string exe = "C:\\Program Files\\Velmaris Şirketi\\velmaris.exe";
    const std::string launch = "C:\\Kullanıcılar\\Operatör\\Masaüstü\\velmaris.exe";
    const std::wstring expected = velmaris::win32::to_wide("\"" + exe + "\" \"" + launch + "\"");

    // A neighbour value in the same key must survive everything below.
    check(write_run_value(L"VelmarisTestNeighbour", L"\"C:\\other.exe\""), "neighbour value written");
    // A value left by an earlier run could make a failed enable look like a success.
    delete_run_value(L"Velmaris");

    check(velmaris::autostart_is_supported(), "supported on Windows");
    check(velmaris::build_autostart_command(exe, launch) == "\"" + exe + "\" \"" + launch + "\"",
          "command is both paths, each quoted");

    std::string out = stdout_of_set_autostart(true, exe, launch);
    check(out.empty(), "enabling reports nothing");
    RunValue v = read_run_value(L"Velmaris");
    check(v.status == ERROR_SUCCESS, "value Velmaris exists after enabling");
    check(v.type == REG_SZ, "value type is REG_SZ");
    check(v.text == expected, "value holds the quoted start command (non-ASCII via UTF-16)");

    // Enabling again replaces the command.
    const std::string exe2 = "D:\\Velmaris\\velmaris.exe";
    out = stdout_of_set_autostart(true, exe2, exe2);
    v = read_run_value(L"Velmaris");
    check(out.empty() && v.text == velmaris::win32::to_wide("\"" + exe2 + "\" \"" + exe2 + "\""), "enabling again replaces the command");

    out = stdout_of_set_autostart(false, exe, launch);
    check(out.empty(), "disabling reports nothing");
    v = read_run_value(L"Velmaris");
    check(v.status == ERROR_FILE_NOT_FOUND, "value is gone after disabling");

    out = stdout_of_set_autostart(false, exe, launch);
    check(out.empty(), "disabling again reports nothing");
    check(velmaris::apply_autostart(false, exe, launch).empty(), "disabling an absent value is no error");

    // A path that could break out of its quotes is refused and nothing is written.
    out = stdout_of_set_autostart(true, "C:\\a\" -evil \"b.exe", launch);
    // Only the start of the message is compared, so the reason after it may vary.
    check(out.rfind("Windows Otomatik Başlatma Registry hatası: ", 0) == 0, "quote in a path is reported");
    // The value was already absent after the disabling above, so finding it now would mean the
    // refused command was written.
    check(read_run_value(L"Velmaris").status == ERROR_FILE_NOT_FOUND, "nothing written for a refused path");

    v = read_run_value(L"VelmarisTestNeighbour");
    check(v.status == ERROR_SUCCESS && v.text == L"\"C:\\other.exe\"", "neighbour value untouched");
    delete_run_value(L"VelmarisTestNeighbour");
    delete_run_value(L"Velmaris");
    return failures == 0 ? 0 : 1;
}
