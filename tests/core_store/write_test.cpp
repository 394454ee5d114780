/*
 * Checks that saving settings or templates either replaces the whole file or fails with an
 * exception and leaves the old one byte for byte, with no temporary file beside it. The failures
 * are real ones: overlong names, folders in the way, a file size limit, a full small file system
 * and a read-only folder. Most tests list the folder and keep the old bytes before the write, then
 * compare both afterwards. The last tests cover the copy kept of an unreadable file and the
 * Turkish reasons for system errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <functional>

#include "store_test_util.h"
#include "core_store/stored_files.h"
#include "core_types/system_reason.h"
#include "write_failure.h"

using namespace velmaris;
using velmaris::test::read_file_bytes;
using velmaris::test::write_file_bytes;

namespace fs = std::filesystem;

namespace {

// Lists one folder without going into subfolders. A directory iterator promises no order, so the
// names are sorted to make two listings comparable. Names pass through the UTF-8 path helpers so
// that Turkish letters compare correctly.
std::vector<std::string> entries_of(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_from_utf8(dir)))
        names.push_back(path_to_utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

TemplatesTable sample_table()
{
    TemplatesTable t;
    t.put("Yurtiçi", TemplateRecord{{{0.1, 0.2, 0.3, 0.4}}, 595, 842});
    return t;
}

}  // namespace

TEST(StoredWrite, WritesExactTextAndLeavesNoTemporaryFile)
{
    // The folder name has blanks and letters outside ASCII, so both writers must treat the path as
    // UTF-8 when they open the file.
    const std::string dir = velmaris::test::make_temp_dir() + "/Veri Klasörü ğ";
    fs::create_directories(path_from_utf8(dir));
    SettingsRecord s;
    s.watch_folder = "C:\\Gelen Kutusu";
    write_settings_file(dir + "/settings.json", s);
    write_templates_file(dir + "/templates.json", sample_table());
    EXPECT_EQ(read_file_bytes(dir + "/settings.json"), settings_to_json_text(s));
    EXPECT_EQ(read_file_bytes(dir + "/templates.json"), templates_to_json_text(sample_table()));
    // The exact listing is what would reveal a temporary file, whatever its name.
    EXPECT_EQ(entries_of(dir), (std::vector<std::string>{"settings.json", "templates.json"}));
}

TEST(StoredWrite, ReplacesLongerOldFileWhole)
{
    const std::string path = velmaris::test::make_temp_dir() + "/templates.json";
    // The old file is far longer than the two bytes that replace it. Writing over it in place
    // without shortening it would leave 99998 old bytes behind the {}.
    write_file_bytes(path, std::string(100000, 'x'));
    write_templates_file(path, TemplatesTable{});
    EXPECT_EQ(read_file_bytes(path), "{}");
}

// Failures that also happen for root, which ignores folder permissions.
TEST(StoredWrite, FailedWriteThrowsAndLeavesTheOldFileAsItWas)
{
    struct Row {
        const char* name;
        // Returns the target path, with an old file there when one is to be kept.
        std::function<std::string(const std::string& dir)> arrange;
        // False where no old file stands at the target path, so there are no bytes to compare. The
        // folder listing is compared in either case.
        bool old_file_kept;
    };
    const std::string old_bytes = "{\n    \"A\": {\n        \"rectangles\": []\n    }\n}";
    // In the first row 250 letters plus ".json" make 255, the usual limit for a file name: the
    // file itself can be created, but no longer name beside it. The missing folder must not be
    // created by the write, which the unchanged listing shows.
    const Row rows[] = {
        {"name too long for a temporary name beside it",
         [&](const std::string& dir) {
             const std::string path = dir + "/" + std::string(250, 'a') + ".json";
             write_file_bytes(path, old_bytes);
             return path;
         },
         true},
        {"a folder in the place of the file",
         [&](const std::string& dir) {
             fs::create_directory(dir + "/templates.json");
             return dir + "/templates.json";
         },
         false},
        {"folder missing",
         [&](const std::string& dir) { return dir + "/missing/templates.json"; }, false},
        {"a file in the place of the folder",
         [&](const std::string& dir) {
             write_file_bytes(dir + "/data", old_bytes);
             return dir + "/data/templates.json";
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = velmaris::test::make_temp_dir();
        const std::string path = row.arrange(dir);
        // Taken after arrange, so that the files and folders it made count as already there.
        const std::vector<std::string> before = entries_of(dir);

        // Each writer has its own try block, so the second is still tested after the first has
        // thrown. An error text that stays empty means that nothing was thrown.
        std::string settings_error, templates_error;
        try {
            write_templates_file(path, sample_table());
        } catch (const std::runtime_error& e) {
            templates_error = e.what();
        }
        try {
            write_settings_file(path, SettingsRecord{});
        } catch (const std::runtime_error& e) {
            settings_error = e.what();
        }
        EXPECT_FALSE(templates_error.empty());
        EXPECT_FALSE(settings_error.empty());
        // The operator sees this text, so it must say which file could not be saved.
        EXPECT_NE(templates_error.find(path), std::string::npos) << templates_error;
        if (row.old_file_kept) {
            EXPECT_EQ(read_file_bytes(path), old_bytes);
        }
        EXPECT_EQ(entries_of(dir), before);  // no temporary file left behind
    }
}

TEST(StoredWrite, FailedWritePartWayLeavesTheOldFile)
{
    const std::string dir = velmaris::test::make_temp_dir();
    const std::string path = dir + "/templates.json";
    const std::string old_bytes = templates_to_json_text(sample_table());
    write_file_bytes(path, old_bytes);

    // 200 templates come to far more than 1000 bytes of JSON, so the limit below strikes in the
    // middle of the text and not at its end.
    TemplatesTable big;
    for (int i = 0; i < 200; ++i)
        big.put("Şablon " + std::to_string(i), TemplateRecord{{{0.1, 0.2, 0.3, 0.4}}, 595, 842});

    std::string error;
    {
        // The limit holds for the whole process, so it lives only in this block. It is lifted
        // before the checks, and also when the test is skipped, because leaving the block runs its
        // destructor.
        const velmaris::test::FileSizeLimit limit(1000);  // the disk is "full" after 1000 bytes
        if (!limit.active())
            GTEST_SKIP() << "no file size limit on this system";
        try {
            write_templates_file(path, big);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    }
    EXPECT_FALSE(error.empty());
    // The broken-off text must not have touched the target: a write straight into it would leave
    // up to 1000 bytes of the new table here.
    EXPECT_EQ(read_file_bytes(path), old_bytes);
    EXPECT_EQ(entries_of(dir), (std::vector<std::string>{"templates.json"}));
}

namespace {

// One stored file written over an old one on a disk that is (nearly) full.
struct FullDiskRow {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> write;
    // Bytes of the complete new text. It decides how much room the full disk is given and is the
    // size expected once the write succeeds.
    std::size_t new_size;
};

TemplatesTable table_of(int templates)
{
    TemplatesTable t;
    // Two rectangles per template make the text grow quickly: 3 templates stay well below 16 KiB
    // and 120 go well above it.
    for (int i = 0; i < templates; ++i)
        t.put("Şablon " + std::to_string(i), TemplateRecord{{{0.1, 0.2, 0.3, 0.4}, {0.5, 0.5, 0.5, 0.5}}, 595, 842});
    return t;
}

std::vector<FullDiskRow> full_disk_rows()
{
    SettingsRecord settings;
    settings.watch_folder = "/home/operatör/Gelen Kutusu";
    settings.mode = WorkMode::Automatic;
    const TemplatesTable small = table_of(3);
    const TemplatesTable big = table_of(120);
    // The lambdas capture by value, because they run after this function has returned and its
    // tables are gone. Small and large texts are separate rows since they fail at different
    // moments on a full disk.
    return {
        {"settings below 16 KiB", "settings.json",
         [=](const std::string& path) { write_settings_file(path, settings); }, settings_to_json_text(settings).size()},
        {"templates below 16 KiB", "templates.json",
         [=](const std::string& path) { write_templates_file(path, small); }, templates_to_json_text(small).size()},
        {"templates above 16 KiB", "templates.json",
         [=](const std::string& path) { write_templates_file(path, big); }, templates_to_json_text(big).size()},
    };
}

// The write must fail, name the file, leave the old bytes and no temporary file.
bool write_fails_and_keeps(const FullDiskRow& row, const std::string& path, const std::string& old_bytes)
{
    const std::string dir = path_to_utf8(path_from_utf8(path).parent_path());
    const std::vector<std::string> before = entries_of(dir);
    std::string error;
    try {
        row.write(path);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    bool ok = true;
    // Prints and notes the failure instead of using a gtest macro, so the outcome travels as a
    // plain bool through the callback given to run_on_small_file_system. It does not stop at the
    // first failure, so one run shows all that went wrong.
    const auto expect = [&](bool condition, const std::string& what) {
        if (!condition) {
            std::fprintf(stderr, "%s: %s\n", row.name, what.c_str());
            ok = false;
        }
    };
    expect(!error.empty(), "the write reported success");
    expect(error.find(path) != std::string::npos, "the error does not name the file: " + error);
    expect(read_file_bytes(path) == old_bytes, "the old file changed (" + std::to_string(read_file_bytes(path).size()) + " bytes now)");
    expect(entries_of(dir) == before, "a temporary file was left behind");
    return ok;
}

// Serves as the old content for the templates rows too. The writers replace it without needing it
// to fit, and only its bytes matter.
const std::string OLD_FILE = "{\n    \"mode\": \"auto\",\n    \"watch_folder\": \"/eski/klasör\"\n}";

}  // namespace

TEST(StoredWrite, FullDiskKeepsTheOldFileByteForByte)
{
    for (const FullDiskRow& row : full_disk_rows()) {
        SCOPED_TRACE(row.name);
        // Free space: none for a small file (its one buffered write fails only when flushed);
        // part of the file for a big one (some writes succeed, a later one fails).
        const std::size_t keep_free = row.new_size > 16384 ? 8192 : 0;
        const std::string dir = velmaris::test::make_temp_dir("full");
        const std::string path = dir + "/" + row.file;
        // The result is empty when no small file system could be set up, and otherwise holds what
        // the callback returned; the two must not be mixed up below.
        const auto on_tmpfs = velmaris::test::run_on_small_file_system(dir, 256 * 1024, [&] {
            // The old file has to be written before the filler takes up the space, or there would
            // be nothing to keep.
            write_file_bytes(path, OLD_FILE);
            if (!velmaris::test::fill_file_system(dir + "/dolu", keep_free)) {
                std::fprintf(stderr, "the small file system did not fill up\n");
                return false;
            }
            if (!write_fails_and_keeps(row, path, OLD_FILE))
                return false;
            // Removing the filler gives the room back. The same write then succeeding proves that
            // the earlier failure came from the full disk and left nothing that blocks a later
            // save.
            fs::remove(dir + "/dolu");
            row.write(path);  // with room again the same write goes through
            return read_file_bytes(path).size() == row.new_size;
        });
        if (on_tmpfs) {
            EXPECT_TRUE(*on_tmpfs) << "see the messages above";
            continue;
        }
        // No file system of our own here: the process's file size limit stands in for it.
        std::printf("%s: no small file system here, a file size limit stands in\n", row.name);
        write_file_bytes(path, OLD_FILE);
        // Keeps the limit at 1 byte or more where the full disk would have no room. The old file
        // is written before it, since that is longer than 1 byte. The limit ends with this pass of
        // the loop, so the next row can write its own old file.
        const velmaris::test::FileSizeLimit limit(keep_free ? keep_free : 1);
        if (!limit.active())
            GTEST_SKIP() << "neither a small file system nor a file size limit on this system";
        EXPECT_TRUE(write_fails_and_keeps(row, path, OLD_FILE));
    }
}

TEST(StoredWrite, ReadOnlyFolderKeepsTheOldFile)
{
    if (!velmaris::test::permissions_apply())
        GTEST_SKIP() << "folder permissions do not bind this user (root)";
    const std::string dir = velmaris::test::make_temp_dir();
    const std::string path = dir + "/settings.json";
    write_file_bytes(path, "{}");
    // Takes away the right to create or rename entries in the folder, while the file's own
    // permissions stay as they were. A writer that changed the file in place would get through and
    // fail the next check.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(write_settings_file(path, SettingsRecord{}), std::runtime_error);
    // Given back before the test ends so that the folder can be removed. The check above is an
    // EXPECT, so this line is reached even when it fails.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(read_file_bytes(path), "{}");
}

TEST(KeepCopy, CopiesTheFileBesideItByteForByte)
{
    const std::string dir = velmaris::test::make_temp_dir() + "/Şablon verisi";
    fs::create_directories(path_from_utf8(dir));
    const std::string path = dir + "/templates.json";
    // Starts with a byte-order mark, which the reader refuses. The copy must therefore be made
    // from raw bytes and not by reading and writing the table.
    const std::string bytes = "\xEF\xBB\xBF{\"Eski\": {\"rectangles\": [{\"x\": 0.5}]}}";
    write_file_bytes(path, bytes);

    const std::string first = keep_copy_of_unreadable_file(path);
    // Both calls can fall within the same second, where the time in the name alone would give the
    // same name twice.
    const std::string second = keep_copy_of_unreadable_file(path);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);  // an earlier copy is never overwritten
    // rfind from position 0 can match only at the start, so this tests for a prefix. The time
    // itself varies, so the next line compares only the length.
    EXPECT_EQ(first.rfind(path + ".unreadable-", 0), 0u) << first;
    EXPECT_EQ(first.size(), path.size() + std::string(".unreadable-YYYYmmdd-HHMMSS").size()) << first;
    EXPECT_EQ(read_file_bytes(first), bytes);
    EXPECT_EQ(read_file_bytes(second), bytes);
    EXPECT_EQ(read_file_bytes(path), bytes);

    // The save that follows replaces the file; the copies stay.
    write_templates_file(path, sample_table());
    EXPECT_EQ(read_file_bytes(first), bytes);
    // The templates file and its two copies.
    EXPECT_EQ(entries_of(dir).size(), 3u);
}

TEST(KeepCopy, NothingToKeepWithoutAFile)
{
    const std::string dir = velmaris::test::make_temp_dir();
    // Having no file to copy is no error: the call returns normally and leaves the folder empty.
    EXPECT_EQ(keep_copy_of_unreadable_file(dir + "/templates.json"), "");
    EXPECT_TRUE(entries_of(dir).empty());
}

// The operator's words for the common system errors; the rest keep the system's text.
TEST(SystemReasons, CommonErrorNumbersHaveTurkishReasons)
{
    // Several codes share one reason, such as EACCES and EPERM. Codes without a reason, 0 among
    // them, give a null pointer, which a caller has to handle before using the text.
    struct Case {
        int code;
        const char* reason;  // nullptr: none of ours
    } cases[] = {
        {ENOSPC, "diskte yer kalmadı"},
#ifdef EDQUOT  // not every C library has these two (MinGW's has neither)
        {EDQUOT, "disk kotası doldu"},
#endif
        {EACCES, "erişim izni yok"},
        {EPERM, "erişim izni yok"},
        {EBUSY, "dosya başka bir program tarafından kullanılıyor"},
        {ETXTBSY, "dosya başka bir program tarafından kullanılıyor"},
        {ENAMETOOLONG, "dosya yolu çok uzun"},
        {ENOENT, "dosya veya klasör bulunamadı"},
        {EROFS, "ortam salt okunur"},
#ifdef ESTALE
        {ESTALE, "ağ yolu artık erişilebilir değil"},
#endif
        {ENETDOWN, "ağ yolu artık erişilebilir değil"},
        {EHOSTUNREACH, "ağ yolu artık erişilebilir değil"},
        {ENOTCONN, "ağ yolu artık erişilebilir değil"},
        {EINVAL, nullptr},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        const char* reason = velmaris::errno_reason(c.code);
        EXPECT_EQ(reason ? std::string(reason) : "<none>", c.reason ? std::string(c.reason) : "<none>") << c.code;
    }
}
