// The single-instance lock under the Windows API: a second holder is refused while the first
// lives, and a holder ended hard by TerminateProcess leaves nothing that blocks the next start.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core_win32/win32_text.h"
#include "instance_lock.h"

using velmaris::InstanceLock;

static int failures = 0;
static void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

static bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// As a child: takes the lock, says so with a file beside it, and waits to be ended.
static int hold(const std::wstring& lock_path)
{
    const InstanceLock lock(velmaris::win32::to_utf8(lock_path));
    if (lock.state() != InstanceLock::State::held)
        return 3;
    HANDLE ready = CreateFileW((lock_path + L".ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(ready);
    Sleep(INFINITE);
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"hold")
        return hold(argv[2]);

    // A user name and folder with Turkish letters, as on a Turkish station.
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    const std::wstring dir = std::wstring(tmp, n) + L"velmaris-kilit-Gökhan-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring path = dir + L"\\velmaris.lock";
    const std::string utf8 = velmaris::win32::to_utf8(path);

    {
        const InstanceLock first(utf8);
        check(first.state() == InstanceLock::State::held, "the first holder gets the lock");
        const InstanceLock second(utf8);
        check(second.state() == InstanceLock::State::taken, "a second holder is refused while the first lives");
    }
    {
        const InstanceLock again(utf8);
        check(again.state() == InstanceLock::State::held, "the lock is free once its holder is gone");
    }

    // Another process holds it and is ended on the spot.
    wchar_t self[MAX_PATH + 1];
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::wstring command = L"\"" + std::wstring(self) + L"\" hold \"" + path + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    check(started, "the holding process starts");
    if (!started)
        return 1;
    for (int i = 0; i < 600 && !exists(path + L".ready"); ++i)
        Sleep(50);
    check(exists(path + L".ready"), "the other process took the lock");
    {
        const InstanceLock refused(utf8);
        check(refused.state() == InstanceLock::State::taken, "refused while the other process lives");
    }
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    bool held = false;
    // The system releases the lock of an ended process; under wine that may take a moment.
    for (int i = 0; i < 100 && !held; ++i) {
        held = InstanceLock(utf8).state() == InstanceLock::State::held;
        if (!held)
            Sleep(50);
    }
    check(held, "the next start gets the lock after the holder was terminated");

    check(InstanceLock(velmaris::win32::to_utf8(dir + L"\\yok\\velmaris.lock")).state() == InstanceLock::State::failed,
          "a lock in a missing folder fails, it is not reported as taken");
    DeleteFileW((path + L".ready").c_str());
    DeleteFileW(path.c_str());
    RemoveDirectoryW(dir.c_str());
    return failures == 0 ? 0 : 1;
}
