/*
 * Checks the application log end to end: where its folder and file live, how a message becomes one
 * timestamped line of valid UTF-8 both in the file and on standard output, and how the file is
 * read back, cleared and rotated. The tests share one log file and one logger, so they call
 * clear_logs before comparing whole contents, and again after planting bytes or rotated files of
 * their own. A test that skipped this would see its neighbours' records. One test points HOME
 * elsewhere for a moment and has to put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core_logger/logger.h"
#include "core_types/utf8_text.h"
#include "temp_home.h"

namespace fs = std::filesystem;
using velmaris::test::private_home;
using velmaris::test::read_file_bytes;

namespace {

// Reads from disk directly rather than through read_logs, which turns CR LF into LF and replaces
// malformed UTF-8. A stray CR or bad byte in the file would be hidden by that.
std::string log_bytes() { return read_file_bytes(velmaris::get_log_file_path()); }

}  // namespace

TEST(DataFolder, LivesInHomeAndIsRecreatedWhenDeleted)
{
    const std::string expected = private_home() + "/Velmaris";
    EXPECT_EQ(velmaris::get_app_data_dir(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(velmaris::get_log_file_path(), expected + "/velmaris.log");
    EXPECT_TRUE(fs::exists(velmaris::get_log_file_path()));
    EXPECT_EQ(velmaris::logger_startup_problem(), "");

    // A folder deleted while the program runs comes back with the next caller.
    const std::string sub_home = velmaris::test::make_temp_dir("home");
    // The data folder follows HOME at call time, so changing the variable is enough to move it;
    // the log path does not follow.
    setenv("HOME", sub_home.c_str(), 1);
    EXPECT_EQ(velmaris::get_app_data_dir(), sub_home + "/Velmaris");
    fs::remove_all(sub_home + "/Velmaris");
    // Called for its side effect: asking for the folder is what creates it again, so the returned
    // path is not needed.
    velmaris::get_app_data_dir();
    EXPECT_TRUE(fs::is_directory(sub_home + "/Velmaris"));
    // HOME belongs to the whole process, so the shared value goes back before other tests ask for
    // the folder.
    setenv("HOME", private_home().c_str(), 1);
    // The log path stays what it was when the unit started.
    EXPECT_EQ(velmaris::get_log_file_path(), expected + "/velmaris.log");
}

TEST(LogRecord, SameLineInFileAndOnStdoutFlushedAtOnce)
{
    // The pattern below has to match the whole file, so no earlier record may be left in it.
    ASSERT_TRUE(velmaris::clear_logs());
    testing::internal::CaptureStdout();
    velmaris::log_info("Yeni PDF Yakalandı: çğış.pdf (Mod: auto)");
    velmaris::log_error("HATA (a.pdf): bozuk");
    const std::string out = testing::internal::GetCapturedStdout();

    // Read while the logger still holds the file open: both records are already there.
    const std::string file = log_bytes();
    EXPECT_EQ(file, out);
    // The digits of the timestamp are left open and the rest is literal. With regex_match a third
    // record, a missing final line feed or a CR would fail the test.
    const std::regex line_re(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - \[INFO\] - Yeni PDF Yakalandı: çğış\.pdf \(Mod: auto\)\n)"
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - \[ERROR\] - HATA \(a\.pdf\): bozuk\n)");
    EXPECT_TRUE(std::regex_match(file, line_re)) << file;
    EXPECT_NE(file.substr(0, 3), "\xEF\xBB\xBF");  // no byte-order mark
}

TEST(LogRecord, OneRecordIsAlwaysOneLine)
{
    ASSERT_TRUE(velmaris::clear_logs());
    // A file name that would otherwise write whole records of its own.
    velmaris::log_info("Yeni PDF Yakalandı: a\n2001-01-01 00:00:00 - [INFO] - BAŞARILI: 'sahte.pdf' -> Sanal PDF "
                       "Oluşturuldu: x\r\nb.pdf (Mod: auto)");
    velmaris::log_info("PDF işlenirken bir hata oluştu:\nikinci satır");
    // In this raw string \\n matches a backslash followed by the letter n, while \n matches a real
    // line feed. Two real line feeds are allowed, one per call, so the forged record inside the
    // file name has to stay within its own line.
    const std::regex re(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - \[INFO\] - Yeni PDF Yakalandı: a\\n2001-01-01 00:00:00 - )"
                        R"(\[INFO\] - BAŞARILI: 'sahte\.pdf' -> Sanal PDF Oluşturuldu: x\\r\\nb\.pdf \(Mod: auto\)\n)"
                        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - \[INFO\] - PDF işlenirken bir hata oluştu:\\nikinci satır\n)");
    EXPECT_TRUE(std::regex_match(log_bytes(), re)) << log_bytes();
}

// Escaping goes by code point, not by lead byte: E2 80 A8 (U+2028) is escaped, but the dash E2 80
// 94 shares its first two bytes and stays. C2 9F is the last C1 control, and C2 A0 just after it
// stays. Backslashes are not doubled, so an escaped line feed and a backslash with an n in a path
// look the same in the log.
TEST(OneLineText, ControlCharactersAreEscapedEverythingElseStays)
{
    struct Case {
        const char* name;
        // A std::string because the NUL case needs its length given. Some literals are split, as
        // in "\x85" "b", because a hex escape would otherwise take the b as another digit.
        std::string text;
        const char* expected;
    } cases[] = {
        {"plain", "Yeni PDF: çğış.pdf", "Yeni PDF: çğış.pdf"},
        {"line feed", "a\nb", "a\\nb"},
        {"carriage return and line feed", "a\r\nb", "a\\r\\nb"},
        {"tab", "a\tb", "a\\tb"},
        {"escape sequence of a terminal", "\x1b[31mkırmızı", "\\x1b[31mkırmızı"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"DEL and unit separator", "\x7f\x1f", "\\x7f\\x1f"},
        {"backslashes of a Windows path stay", "C:\\gelen\\n.pdf", "C:\\gelen\\n.pdf"},
        {"C1 next line", "a\xC2\x85" "b", "a\\u0085b"},
        {"C1 control at the end of the range", "\xC2\x9F", "\\u009f"},
        {"no-break space stays", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"line separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
        {"paragraph separator", "a\xE2\x80\xA9" "b", "a\\u2029b"},
        {"euro sign and dash stay", "5 \xE2\x82\xAC \xE2\x80\x94 x", "5 \xE2\x82\xAC \xE2\x80\x94 x"},
        {"cut sequences at the end stay", "a\xC2", "a\xC2"},
        {"cut separator at the end stays", "a\xE2\x80", "a\xE2\x80"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velmaris::one_line_text(c.text), c.expected) << c.name;
}

TEST(ClearLogs, NextRecordLandsAtOffsetZero)
{
    velmaris::log_info("önce");
    ASSERT_TRUE(velmaris::clear_logs());
    EXPECT_EQ(fs::file_size(velmaris::get_log_file_path()), 0u);
    EXPECT_EQ(velmaris::read_logs(), "");  // empty file: empty text, not the "no records" text
    velmaris::log_info("sonra");
    const std::string bytes = log_bytes();
    // 19 is the length of the timestamp, as in "2001-01-01 00:00:00"; it also makes the access to
    // bytes[0] valid.
    ASSERT_GE(bytes.size(), 19u);
    // A writer that kept its old offset after the file was emptied would leave a gap of NUL bytes
    // in front, so the first byte has to be a digit of the year. The cast is needed because
    // isdigit is undefined for negative values.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(bytes[0]))) << bytes;
    EXPECT_NE(bytes.find("] - sonra\n"), std::string::npos);
    EXPECT_EQ(bytes.find("önce"), std::string::npos);
}

TEST(ReadLogs, MissingEmptyInvalidAndCrLf)
{
    const std::string path = velmaris::get_log_file_path();
    const std::string aside = path + ".aside";

    // No file at the path. (Renamed away and back, so the logger's open handle survives.)
    fs::rename(path, aside);
    EXPECT_EQ(velmaris::read_logs(), "Henüz log kaydı bulunmuyor.");
    fs::rename(aside, path);

    ASSERT_TRUE(velmaris::clear_logs());
    EXPECT_EQ(velmaris::read_logs(), "");

    // Written past the logger, to get CR LF and LF mixed in one file.
    velmaris::test::write_file_bytes(path, "a\r\nb\nc\r\n");
    EXPECT_EQ(velmaris::read_logs(), "a\nb\nc\n");

    ASSERT_TRUE(velmaris::clear_logs());
}

TEST(ReadLogs, SomeBadBytesAreShownReplacedAFileThatIsNotTextIsRefused)
{
    const std::string path = velmaris::get_log_file_path();
    struct Row {
        const char* name;
        std::string bytes;
        std::string expected;  // empty: refused
    };
    std::string binary;
    // 7919 is odd, so any 256 steps in a row give each byte value once: 13, 252, 235 and so on.
    // The 4096 bytes hold 16 such rounds, with many NULs and malformed sequences, and the same
    // data on every run.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919 + 13) % 256);
    // Each malformed byte becomes one U+FFFD, so FF FE gives two. The row of NULs is well-formed
    // UTF-8 and is still refused, so validity alone does not decide what counts as text.
    const Row rows[] = {
        {"stray bytes of another program", "iyi satır\r\n\xff\xfe bozuk\n", "iyi satır\n\uFFFD\uFFFD bozuk\n"},
        {"a letter cut by an older version", "- Geçersiz JSON: '\xC3'\nson\n", "- Geçersiz JSON: '\uFFFD'\nson\n"},
        {"Latin-1 file name", "Yeni PDF: \xE7" "anta.pdf\n", "Yeni PDF: \uFFFDanta.pdf\n"},
        {"binary data", binary, ""},
        {"NUL bytes", std::string(100, '\0') + "metin", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        velmaris::test::write_file_bytes(path, row.bytes);
        const std::string text = velmaris::read_logs();
        // rfind with position 0 tests for a prefix: a refusal comes back as a message in the
        // returned text, and the reason after the colon is left open.
        if (row.expected.empty())
            EXPECT_EQ(text.rfind("Log dosyası okunamadı: ", 0), 0u) << text;
        else
            EXPECT_EQ(text, row.expected);
    }
    ASSERT_TRUE(velmaris::clear_logs());
}

TEST(LogRecord, EveryRecordIsValidUtf8InFileAndOnStdout)
{
    // Replacement goes byte by byte here too: the overlong C0 AF gives two marks and the surrogate
    // ED A0 80 gives three.
    const struct {
        const char* name;
        std::string message;
        std::string written;
    } rows[] = {
        {"Turkish text stays as it is", "Şablon 'Çanta' ğüşöı", "Şablon 'Çanta' ğüşöı"},
        {"a letter cut by a byte excerpt", "last read: '\"a\": \xC3'", "last read: '\"a\": \uFFFD'"},
        {"Latin-1 and CP857 names", "Yeni PDF: \xE7" "anta_\x9F.pdf", "Yeni PDF: \uFFFDanta_\uFFFD.pdf"},
        {"overlong and surrogate forms", "a\xC0\xAF" "b\xED\xA0\x80" "c", "a\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFDc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(velmaris::clear_logs());
        testing::internal::CaptureStdout();
        velmaris::log_error(row.message);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string file = log_bytes();
        EXPECT_EQ(file, out);
        // The prefix is 19 bytes of timestamp and 13 of " - [ERROR] - ", 32 together. Without this
        // check substr could throw on a shorter file.
        ASSERT_GT(file.size(), 32u);
        EXPECT_EQ(file.substr(32), row.written + "\n") << file;  // after "{timestamp} - [ERROR] - "
        // Bad bytes were replaced on writing, so reading has nothing left to change.
        EXPECT_EQ(velmaris::read_logs(), file);
    }
    ASSERT_TRUE(velmaris::clear_logs());
}

namespace {

// Includes the line feed. Without one, npos + 1 wraps to 0 and the result is empty, so an
// unfinished line never passes for a first line.
std::string first_line(const std::string& bytes) { return bytes.substr(0, bytes.find('\n') + 1); }

// 1 is the most recently rotated file; higher numbers are older.
std::string rotated(int n) { return velmaris::get_log_file_path() + "." + std::to_string(n); }

}  // namespace

TEST(LogRotation, KeepsFiveOlderFilesEachBegunByTheStartLine)
{
    ASSERT_TRUE(velmaris::clear_logs());
    testing::internal::CaptureStdout();  // every record goes to standard output as well
    velmaris::log_start_line("Velmaris v1.0.5 Başlatıldı (Veri Klasörü: /tmp/x).");
    // Taken with its timestamp, so the comparison below requires the very same line in each file,
    // not one stamped anew at rotation.
    const std::string start = log_bytes();
    const std::string big(512 * 1024, 'k');
    const int records = 140;  // about 70 MB: more than six files' worth
    for (int i = 0; i < records; ++i)
        velmaris::log_info("kayıt " + std::to_string(i) + " " + big);
    testing::internal::GetCapturedStdout();

    EXPECT_FALSE(fs::exists(rotated(6)));
    std::vector<std::string> files = {velmaris::get_log_file_path()};
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(fs::exists(rotated(n))) << n;
        files.push_back(rotated(n));
    }
    // Newest first: each file begins with the start line, stays within the bound, and takes
    // up where the older one ended.
    int next_expected = records;
    // Walks back from record 140, which was never written: the newest file must end with 139. If
    // it begins with record 121, the next older file must end with 120, so a record lost or
    // doubled at a rotation shows up.
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = read_file_bytes(file);
        EXPECT_LE(bytes.size(), velmaris::LOG_ROTATION_BYTES);
        EXPECT_EQ(first_line(bytes), start);
        const std::size_t last = bytes.rfind("] - kayıt ");
        ASSERT_NE(last, std::string::npos);
        // The marker is 11 bytes long because ı takes two, so last + 10 is the space before the
        // number. stoi skips that space and stops at the one after the digits.
        EXPECT_EQ(std::stoi(bytes.substr(last + 10)), next_expected - 1);
        const std::size_t first = bytes.find("] - kayıt ");
        next_expected = std::stoi(bytes.substr(first + 10));
    }

    // Clearing empties the current file and removes the older ones.
    ASSERT_TRUE(velmaris::clear_logs());
    EXPECT_EQ(fs::file_size(velmaris::get_log_file_path()), 0u);
    for (int n = 1; n <= 5; ++n)
        EXPECT_FALSE(fs::exists(rotated(n))) << n;
    velmaris::log_info("temiz");
    EXPECT_NE(log_bytes().find("] - temiz\n"), std::string::npos);
    EXPECT_EQ(log_bytes().find("Başlatıldı"), std::string::npos);  // a clear is not a rotation
}

TEST(LogRotation, AnOversizedLogFromAnEarlierRunMovesAsideBeforeTheStartLine)
{
    const std::string path = velmaris::get_log_file_path();
    // Already past the bound before the logger writes anything, so the start line itself has to
    // trigger the move.
    const std::string old_log(velmaris::LOG_ROTATION_BYTES + 100, 'e');
    velmaris::test::write_file_bytes(path, old_log);
    testing::internal::CaptureStdout();
    velmaris::log_start_line("Velmaris v1.0.5 Başlatıldı (Veri Klasörü: /tmp/y).");
    velmaris::log_info("ilk iş");
    testing::internal::GetCapturedStdout();

    // An exact match: had the start line been written before the move, it would be at the end of
    // this file.
    EXPECT_EQ(read_file_bytes(rotated(1)), old_log);
    const std::string now = log_bytes();
    EXPECT_NE(first_line(now).find("] - Velmaris v1.0.5 Başlatıldı"), std::string::npos) << now;
    EXPECT_NE(now.find("] - ilk iş\n"), std::string::npos);
    ASSERT_TRUE(velmaris::clear_logs());
}

TEST(RecentLogs, TheLastLinesOfTheFileAndWhetherOlderOnesExist)
{
    const std::string path = velmaris::get_log_file_path();
    std::string many;
    // About 409 KB in all, so the last three lines have to be found far from the start of the
    // file.
    for (int i = 0; i < 30000; ++i)
        many += "satır " + std::to_string(i) + "\r\n";
    struct Row {
        const char* name;
        std::string bytes;
        std::size_t max_lines;
        std::string text;
        bool older;
    };
    // The flag tells whether lines were left out: three of three gives false, two of four gives
    // true. A last line without its break counts as a line, so asking for two of "a\nb\nc" gives
    // "b\nc".
    const Row rows[] = {
        {"fewer lines than asked", "a\nb\n", 5, "a\nb\n", false},
        {"exactly as many", "a\nb\nc\n", 3, "a\nb\nc\n", false},
        {"more lines", "a\nb\nc\nd\n", 2, "c\nd\n", true},
        {"last line without its break", "a\nb\nc", 2, "b\nc", true},
        {"CR LF and a bad byte", "a\r\nb\xff\r\nc\r\n", 2, "b\uFFFD\nc\n", true},
        {"across many read blocks", many, 3, "satır 29997\nsatır 29998\nsatır 29999\n", true},
        {"empty file", "", 10, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        velmaris::test::write_file_bytes(path, row.bytes);
        const velmaris::RecentLog log = velmaris::read_recent_logs(row.max_lines);
        EXPECT_EQ(log.text, row.text);
        EXPECT_EQ(log.older_lines_in_file, row.older);
        EXPECT_TRUE(log.rotated_files.empty());
    }
    const velmaris::RecentLog all = velmaris::read_recent_logs(40000);
    EXPECT_EQ(all.text, velmaris::read_logs());

    velmaris::test::write_file_bytes(rotated(1), "eski\n");
    velmaris::test::write_file_bytes(rotated(2), "daha eski\n");
    // Names come without their folder, newest first.
    EXPECT_EQ(velmaris::read_recent_logs(10).rotated_files,
              (std::vector<std::string>{"velmaris.log.1", "velmaris.log.2"}));
    // Also removes the two planted files, which would otherwise be listed as rotated logs
    // afterwards.
    ASSERT_TRUE(velmaris::clear_logs());
}
