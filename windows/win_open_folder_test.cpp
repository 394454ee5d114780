// Opens folders through the real Windows shell: an existing folder (with a non-ASCII name)
// is handed over with success, a missing folder or a plain file starts nothing.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <set>
#include <string>

#include "ui_dashboard/open_folder.h"
#include "core_win32/win32_text.h"

using velmaris::OpenFolderResult;
using velmaris::open_folder_in_file_manager;

// Hands an existing folder, a missing path, a plain file and an empty path to
// open_folder_in_file_manager, and watches this program's child processes to see what was started.
// A snapshot taken before the first call is the reference. Children that appear after the
// successful open are ended, so that the last snapshot can be compared with the reference to cover
// the three skipped paths together.
static int failures = 0;
static void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

// Processes whose parent is this program: the shell's file manager, started by the call under test.
static std::set<DWORD> child_processes(bool print_names = false)
{
    std::set<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return ids;
    PROCESSENTRY32W e{};
    // Process32FirstW fails unless the structure size is set beforehand.
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        if (e.th32ParentProcessID == GetCurrentProcessId()) {
            ids.insert(e.th32ProcessID);
            if (print_names)
                std::printf("started by the shell: %s\n", velmaris::win32::to_utf8(e.szExeFile).c_str());
        }
    CloseHandle(snap);
    return ids;
}

static void end_processes(const std::set<DWORD>& ids)
{
    for (DWORD id : ids) {
        // SYNCHRONIZE is needed for the wait. TerminateProcess returns before the process is gone,
        // and a lingering one could still show in the final snapshot. A process that cannot be
        // opened is skipped.
        if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(h, 0);
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
    }
}

int main()
{
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    // The process id keeps runs side by side from sharing names. GetTempPathW returns a path
    // ending in a backslash, so the name can follow directly.
    const std::wstring base = std::wstring(tmp, n) + L"velmaris-open-folder-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring folder = base + L" Günlük ĞŞİ";
    const std::wstring file = base + L"-dosya.txt";
    CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE fh = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fh != INVALID_HANDLE_VALUE)
        CloseHandle(fh);

    const std::set<DWORD> before = child_processes();
    const OpenFolderResult opened = open_folder_in_file_manager(velmaris::win32::to_utf8(folder));
    check(opened == OpenFolderResult::opened, "existing folder with a non-ASCII name is opened by the shell");
    std::set<DWORD> started;
    // Children that existed before the call are left alone.
    for (DWORD id : child_processes(true))
        if (!before.count(id))
            started.insert(id);
    end_processes(started);

    check(open_folder_in_file_manager(velmaris::win32::to_utf8(base + L"-yok")) == OpenFolderResult::missing,
          "missing folder is skipped");
    check(open_folder_in_file_manager(velmaris::win32::to_utf8(file)) == OpenFolderResult::missing,
          "a plain file is not opened as a folder");
    check(open_folder_in_file_manager("") == OpenFolderResult::missing, "empty path is skipped");
    // This holds only if the processes started by the first call have ended by now.
    check(child_processes() == before, "skipped paths start nothing");

    RemoveDirectoryW(folder.c_str());
    DeleteFileW(file.c_str());
    return failures == 0 ? 0 : 1;
}
