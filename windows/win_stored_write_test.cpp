// Checks the stored-file writer under a real Windows API: it replaces a file whole, keeps
// the old file on a failure and never leaves its temporary file behind.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "replace_file.h"
#include "win_test_files.h"

static int failures = 0;
static void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

// Counts files and folders alike, leaving out the "." and ".." entries. A folder that cannot be
// listed gives -1, which matches none of the counts expected below, so it cannot pass for an empty
// one.
static int entries_in(const wchar_t* folder)
{
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW((std::wstring(folder) + L"\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    int n = 0;
    do {
        if (std::wstring(data.cFileName) != L"." && std::wstring(data.cFileName) != L"..")
            ++n;
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return n;
}

// Runs one write and tells whether it failed with a runtime_error; another exception type would
// escape and end the program. `message` is filled in only on failure.
static bool throws(const std::string& path, const std::string& bytes, std::string* message = nullptr)
{
    try {
        velmaris::store_detail::write_file_atomically(path, bytes);
    } catch (const std::runtime_error& e) {
        if (message)
            *message = e.what();
        return true;
    }
    return false;
}

int main()
{
    const wchar_t* folder = L"C:\\users\\Public\\velmaris-stored-write-\u015fablon";
    // The same folder in UTF-8. The literal is split after \x9F because the following "ab" are hex
    // digits and would otherwise be read as part of the escape.
    const std::string folder_utf8 = "C:\\users\\Public\\velmaris-stored-write-\xC5\x9F" "ablon";
    // The result is ignored because the folder may already exist; the delete below then makes the
    // first write start without a target.
    CreateDirectoryW(folder, nullptr);
    const std::wstring target = std::wstring(folder) + L"\\templates.json";
    DeleteFileW(target.c_str());
    const std::string path = folder_utf8 + "\\templates.json";

    check(!throws(path, std::string(100000, 'x')), "a new file is written");
    // Going from 100000 bytes to 2 would expose a writer that overwrites in place without
    // truncating: the old tail would show up in the read below.
    check(!throws(path, "{}"), "an existing longer file is replaced");
    check(read_all(target.c_str()) == "{}", "the file holds exactly the new bytes");
    // The one entry is templates.json itself, so a leftover temporary file would make it two.
    check(entries_in(folder) == 1, "no temporary file is left beside it");

    std::string message;
    check(throws(folder_utf8 + "\\missing\\templates.json", "{}", &message), "a missing folder fails");
    check(message.find("missing") != std::string::npos, "the error names the file");

    // A reader that does not share deletion keeps the name in use: the move fails.
    const HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    check(reader != INVALID_HANDLE_VALUE, "the file can be held open");
    check(throws(path, "{\"A\": {}}"), "a file held by another program fails");
    // Released before the read-back and, above all, before the final delete, which this handle
    // would block.
    CloseHandle(reader);
    check(read_all(target.c_str()) == "{}", "the old file is unchanged after the failure");
    check(entries_in(folder) == 1, "the failed write leaves no temporary file");

    CreateDirectoryW((std::wstring(folder) + L"\\settings.json").c_str(), nullptr);
    check(throws(folder_utf8 + "\\settings.json", "{}"), "a folder in the place of the file fails");
    // Two entries are right here: templates.json and the settings.json folder.
    check(entries_in(folder) == 2, "no temporary file after that failure either");
    RemoveDirectoryW((std::wstring(folder) + L"\\settings.json").c_str());

    // RemoveDirectoryW removes only empty folders, so the contents have to go first.
    DeleteFileW(target.c_str());
    RemoveDirectoryW(folder);
    return failures == 0 ? 0 : 1;
}
