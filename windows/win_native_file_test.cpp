// Checks the label imaging's file layer under a real Windows API: the temporary file lives
// in the user's temporary folder and goes when closed, data comes back from any offset and
// from several threads at once, a file with a Turkish name is written.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native_file.h"
#include "win_test_files.h"

using velmaris::detail::NativeFile;

static int failures = 0;
static void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

// Files in the temporary folder named as the layer names its files.
static int temporary_files()
{
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    WIN32_FIND_DATAW data;
    // GetTempPathW ends the path with a backslash, so the pattern is appended directly. With no
    // match FindFirstFileW gives INVALID_HANDLE_VALUE, which counts as zero; otherwise it has
    // already filled in the first match, hence the do-while.
    const HANDLE h = FindFirstFileW((std::wstring(folder) + L"vlm*.tmp").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int n = 0;
    do {
        ++n;
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return n;
}

int main()
{
    // Files with such names may already be there, so the later checks compare with this count and
    // not with zero.
    const int before = temporary_files();
    std::string error;
    std::unique_ptr<NativeFile> file = NativeFile::temporary(error);
    check(file != nullptr, "a temporary file is made");
    if (!file)
        return 1;
    check(temporary_files() == before + 1, "it is in the user's temporary folder");

    // Three MiB. In the fill below, i * 7 repeats every 256 bytes and i / 4096 adds one per
    // 4096-byte block, so data from a wrong block shows: byte 0 is 0, byte 4096 is 1.
    std::string data(3 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4096);
    check(file->write_at(0, data.data(), 1 << 20, error), "a first block is written");
    check(file->write_at(1 << 20, data.data() + (1 << 20), data.size() - (1 << 20), error), "the rest after it");

    std::string back(10, '?');
    check(file->read_at(1000000, back.data(), back.size()) && back == data.substr(1000000, 10), "read at an offset");
    // Only two of the ten bytes asked for exist, and a short read must count as a failure.
    check(!file->read_at(data.size() - 2, back.data(), back.size()), "a read past the end fails");

    // Each thread counts in its own element, so no lock is needed; the counts are read only after
    // the joins.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            std::string piece(65536, '\0');
            // The odd step of 200003 moves the reads across block boundaries, and the bound keeps
            // each one inside the file. Thread 0 makes 16 reads, the last at 3000045.
            for (std::size_t at = std::size_t(t) * 4096; at + piece.size() <= data.size(); at += 200003) {
                if (!file->read_at(at, piece.data(), piece.size()) || piece != data.substr(at, piece.size()))
                    ++wrong[t];
            }
        });
    for (std::thread& r : readers)
        r.join();
    check(wrong == std::vector<int>(4, 0), "four threads read at once");

    check(file->close(error), "closed");
    file.reset();
    check(temporary_files() == before, "the file is gone once closed");

    const wchar_t* folder = L"C:\\users\\Public\\velmaris-native-file-\u015fablon";
    // The same folder in UTF-8 for NativeFile, where U+015F is C5 9F. The literal is split because
    // the hex escape would otherwise take in the letters "ab" as further digits.
    const std::string folder_utf8 = "C:\\users\\Public\\velmaris-native-file-\xC5\x9F" "ablon";
    CreateDirectoryW(folder, nullptr);
    const std::wstring target = std::wstring(folder) + L"\\CROPPED_\u00e7.pdf";
    std::unique_ptr<NativeFile> out = NativeFile::create(folder_utf8 + "\\CROPPED_\xC3\xA7.pdf", error);
    check(out != nullptr, "a file with a Turkish name is made");
    if (out) {
        check(out->write_at(0, "%PDF", 4, error) && out->close(error), "written and closed");
        out.reset();
        check(read_all(target.c_str()) == "%PDF", "it holds the bytes");
    }
    check(NativeFile::create(folder_utf8, error) == nullptr && !error.empty(), "a folder's path fails with a reason");

    // A name is taken by one move only; a file or a folder there is never replaced.
    const std::string second = folder_utf8 + "\\ikinci.tmp", taken = folder_utf8 + "\\CROPPED_\xC3\xA7.pdf";
    const std::wstring second_wide = std::wstring(folder) + L"\\ikinci.tmp";
    const std::wstring sub = std::wstring(folder) + L"\\klas\u00f6r.pdf";
    std::unique_ptr<NativeFile> other = NativeFile::create(second, error);
    check(other && other->write_at(0, "new", 3, error) && other->close(error), "a second file is written");
    other.reset();
    check(NativeFile::move_no_replace(second, taken, error) == NativeFile::Move::Taken, "a file there is not replaced");
    check(read_all(target.c_str()) == "%PDF" && read_all(second_wide.c_str()) == "new", "both files are as they were");
    CreateDirectoryW(sub.c_str(), nullptr);
    check(NativeFile::move_no_replace(second, folder_utf8 + "\\klas\xC3\xB6r.pdf", error) == NativeFile::Move::Taken,
          "a folder there is a taken name");
    const std::string free_name = folder_utf8 + "\\CROPPED_\xC3\xA7 (2).pdf";
    const std::wstring free_wide = std::wstring(folder) + L"\\CROPPED_\u00e7 (2).pdf";
    // After this move nothing is left under the name in second, which the next check relies on.
    check(NativeFile::move_no_replace(second, free_name, error) == NativeFile::Move::Done &&
              read_all(free_wide.c_str()) == "new",
          "a free name is taken");
    // The source is gone and the target name is unused, so the result has to be Failed and not
    // Taken.
    check(NativeFile::move_no_replace(second, free_name + "x", error) == NativeFile::Move::Failed && !error.empty(),
          "a missing file fails with a reason");
    // RemoveDirectoryW removes only empty folders, so the contents go first and the outer folder
    // last.
    DeleteFileW(free_wide.c_str());
    RemoveDirectoryW(sub.c_str());
    DeleteFileW(target.c_str());
    RemoveDirectoryW(folder);
    return failures == 0 ? 0 : 1;
}
