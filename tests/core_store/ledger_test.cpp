/*
 * Tests the record of finished jobs on two levels: its JSON text, through ledger_to_json_text and
 * read_ledger_file, and ProcessedLedger, which answers whether a file version was already
 * completed and whether a path is one of the program's own outputs. A session is one
 * ProcessedLedger object: it opens the data file, records entries and saves, and the next object
 * on the same path knows only what was saved. The current time is an argument in seconds since
 * 1970, so weeks of ageing pass at once. Tests that look up versions work on real files in
 * temporary folders, while those on bounds use made-up entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core_store/processed_ledger.h"
#include "core_types/utf8_text.h"
#include "store_test_util.h"
#include "write_failure.h"

using namespace velmaris;
using velmaris::test::make_temp_dir;
using velmaris::test::read_file_bytes;
using velmaris::test::write_file_bytes;

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t T0 = 1798000000;  // 2026-12-23T04:26:40Z
constexpr std::int64_t DAY = 24 * 3600;

// The source must exist when this is called, since its version is taken from the disk and
// dereferenced at once. A later change to the file leaves the entry with the old version, which
// the lookup tests rely on. For a printer job the caller passes an empty output and sets the
// printer itself.
LedgerEntry pdf_entry(const std::string& source, const std::string& output, std::int64_t at = T0)
{
    LedgerEntry e;
    e.source = source;
    e.version = *identify_file_version(source);
    e.output_pdf = output;
    e.status = "Yazdırıldı (Sanal PDF)";
    e.completed = at;
    e.seen = at;
    return e;
}

// An entry for a file that need not exist (ageing and bounds only look at times).
LedgerEntry plain_entry(int n, std::int64_t at)
{
    LedgerEntry e;
    // The number keeps the sources apart, so that entries with the same version and printer do not
    // replace one another.
    e.source = "/gelen/" + std::to_string(n) + ".pdf";
    e.version = FileVersion{100, 5, std::string(64, 'a')};
    e.printer = "Zebra";
    e.status = "Yazdırıldı (Zebra)";
    e.completed = at;
    e.seen = at;
    return e;
}

std::string new_file(const std::string& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir + "/" + name;
    write_file_bytes(path, bytes);
    return path;
}

}  // namespace

TEST(Ledger, TextHasOneEntryPerLineAndReadsBackTheSame)
{
    // One entry has a PDF as its target and the other a printer; the member that is empty is left
    // out of the text. Neither has a barcode warning, so that member is missing as well.
    std::vector<LedgerEntry> entries(2);
    entries[0].source = "C:\\Gelen Kutusu\\kargo \"ğüş\".pdf";
    entries[0].version = FileVersion{1234, 1797999999123, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};
    entries[0].output_pdf = "C:\\Çıktı\\CROPPED_kargo.pdf";
    entries[0].status = "Yazdırıldı (Sanal PDF)";
    entries[0].completed = T0;
    entries[0].seen = T0 + DAY;
    entries[1].source = "/gelen/b.pdf";
    // A modification time of -1 is valid, being just before 1970, whereas a size of -1 makes the
    // reader skip an entry.
    entries[1].version = FileVersion{7, -1, "ab"};
    entries[1].printer = "\\\\sunucu\\Zebra";
    entries[1].status = "Yazdırıldı (\\\\sunucu\\Zebra) (Dosya Silindi)";
    // Zero is a real time and is written as 1970-01-01T00:00:00Z, not treated as absent.
    entries[1].completed = 0;
    entries[1].seen = 0;

    const std::string text = ledger_to_json_text(entries, "\n");
    // The outer object is indented over several lines, but each entry stays on one. Backslashes
    // are escaped twice here, once for JSON and once for C++: the two that open the printer's name
    // are four in the file and eight in this literal.
    EXPECT_EQ(text,
              "{\n"
              "    \"version\": 1,\n"
              "    \"entries\": [\n"
              "        {\"source\": \"C:\\\\Gelen Kutusu\\\\kargo \\\"ğüş\\\".pdf\", \"size\": 1234, "
              "\"mtime_ms\": 1797999999123, "
              "\"blake2b\": \"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\", "
              "\"output_pdf\": \"C:\\\\Çıktı\\\\CROPPED_kargo.pdf\", \"status\": \"Yazdırıldı (Sanal PDF)\", "
              "\"completed\": \"2026-12-23T04:26:40Z\", \"seen\": \"2026-12-24T04:26:40Z\"},\n"
              "        {\"source\": \"/gelen/b.pdf\", \"size\": 7, \"mtime_ms\": -1, \"blake2b\": \"ab\", "
              "\"printer\": \"\\\\\\\\sunucu\\\\Zebra\", "
              "\"status\": \"Yazdırıldı (\\\\\\\\sunucu\\\\Zebra) (Dosya Silindi)\", "
              "\"completed\": \"1970-01-01T00:00:00Z\", \"seen\": \"1970-01-01T00:00:00Z\"}\n"
              "    ]\n"
              "}");
    EXPECT_EQ(ledger_to_json_text({}, "\n"), "{\n    \"version\": 1,\n    \"entries\": []\n}");

    // Written this time with the default line break, so the reader is tried on what the program
    // itself writes on this platform.
    const std::string path = velmaris::test::file_with(ledger_to_json_text(entries), LEDGER_FILE_NAME);
    const LedgerReadResult read = read_ledger_file(path);
    ASSERT_EQ(read.status, ReadStatus::Ok) << read.error;
    EXPECT_EQ(read.entries, entries);
    EXPECT_EQ(read.skipped_entries, 0u);
}

TEST(Ledger, ReaderStatusAndSkippedEntries)
{
    // A complete entry except for "seen", which the reader then takes from "completed". The cases
    // below reuse it as the one entry that must survive among damaged ones.
    const std::string good =
        "{\"source\": \"/a.pdf\", \"size\": 1, \"mtime_ms\": 2, \"blake2b\": \"x\", \"printer\": \"P\", "
        "\"status\": \"Yazdırıldı (P)\", \"completed\": \"2026-12-21T04:00:00Z\"}";
    // Damage to the file as a whole makes it Unreadable with no entries, while damage inside one
    // entry costs just that entry. The last case skips five: a bare number, an entry with only a
    // source, a negative size, an entry with neither printer nor output_pdf, and a completion that
    // is no time. The good one still loads.
    struct Case {
        const char* name;
        std::string text;
        ReadStatus status;
        std::size_t entries;
        std::size_t skipped;
    } cases[] = {
        {"entry without seen: seen is its completion", "{\"version\": 1, \"entries\": [" + good + "]}", ReadStatus::Ok, 1, 0},
        {"truncated", "{\"version\": 1, \"entries\": [" + good.substr(0, 40), ReadStatus::Unreadable, 0, 0},
        {"not JSON", "İşlenen dosyalar", ReadStatus::Unreadable, 0, 0},
        {"empty file", "", ReadStatus::Unreadable, 0, 0},
        {"top level an array", "[]", ReadStatus::Unreadable, 0, 0},
        {"no entries", "{\"version\": 1}", ReadStatus::Unreadable, 0, 0},
        {"another format version", "{\"version\": 2, \"entries\": []}", ReadStatus::Unreadable, 0, 0},
        {"damaged entries are skipped",
         "{\"version\": 1, \"entries\": [" + good +
             ", 5, {\"source\": \"/b.pdf\"}, {\"source\": \"/c.pdf\", \"size\": -1, \"mtime_ms\": 2, \"blake2b\": \"x\", "
             "\"printer\": \"P\", \"status\": \"s\", \"completed\": \"2026-12-21T04:00:00Z\"}, "
             "{\"source\": \"/d.pdf\", \"size\": 1, \"mtime_ms\": 2, \"blake2b\": \"x\", \"status\": \"s\", "
             "\"completed\": \"2026-12-21T04:00:00Z\"}, "
             "{\"source\": \"/e.pdf\", \"size\": 1, \"mtime_ms\": 2, \"blake2b\": \"x\", \"printer\": \"P\", "
             "\"status\": \"s\", \"completed\": \"dün\"}]}",
         ReadStatus::Ok, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LedgerReadResult r = read_ledger_file(velmaris::test::file_with(c.text, LEDGER_FILE_NAME));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.entries.size(), c.entries);
        EXPECT_EQ(r.skipped_entries, c.skipped);
        // An error text is there exactly when the status is not Ok; skipped entries alone do not
        // set it.
        EXPECT_EQ(r.error.empty(), c.status == ReadStatus::Ok) << r.error;
    }
    // A file that is not there has a status of its own, so a first start can be told from a
    // damaged ledger.
    EXPECT_EQ(read_ledger_file(make_temp_dir() + "/none.json").status, ReadStatus::Missing);
}

// Whether a job warned about a barcode is the entry's own member; a ledger written before
// it had the member tells it by its status text alone, and is still understood.
TEST(Ledger, BarcodeWarningIsItsOwnMemberAndOldStatusTextsStillTellIt)
{
    struct Row {
        const char* name;
        const char* status;
        const char* member;  // after the status, or ""
        bool warned;
    };
    // The member decides when it is a boolean, even against the text. The number 1 is not a
    // boolean, so in the last row the status text decides, just as it does when the member is
    // absent.
    const Row rows[] = {
        {"old entry, warned", "Yazdırıldı (Sanal PDF) - Barkod Uyarısı", "", true},
        {"old entry, warned, source deleted", "Yazdırıldı (P) - Barkod Uyarısı (Dosya Silindi)", "", true},
        {"old entry, not warned", "Yazdırıldı (P) (Dosya Silindi)", "", false},
        {"member set", "Yazdırıldı (P)", ", \"barcode_warning\": true", true},
        {"member says no, whatever the text", "Yazdırıldı (P) - Barkod Uyarısı", ", \"barcode_warning\": false", false},
        {"member of another type: the text", "Yazdırıldı (P) - Barkod Uyarısı", ", \"barcode_warning\": 1", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string text = std::string("{\"version\": 1, \"entries\": [{\"source\": \"/a.pdf\", \"size\": 1, "
                                             "\"mtime_ms\": 2, \"blake2b\": \"x\", \"printer\": \"P\", \"status\": \"") +
                                 r.status + "\"" + r.member + ", \"completed\": \"2026-12-21T04:00:00Z\"}]}";
        const LedgerReadResult read = read_ledger_file(velmaris::test::file_with(text, LEDGER_FILE_NAME));
        ASSERT_EQ(read.status, ReadStatus::Ok) << read.error;
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries[0].barcode_warning, r.warned);
        // The warning is read out of the status without cutting anything from it.
        EXPECT_EQ(read.entries[0].status, r.status);
    }

    // Written after the status, which stays as the row showed it; an entry without a warning
    // is written as before.
    LedgerEntry e = plain_entry(1, T0);
    e.status = "Yazdırıldı (Zebra) - Barkod Uyarısı";
    e.barcode_warning = true;
    const std::string written = ledger_to_json_text({e, plain_entry(2, T0)}, "\n");
    EXPECT_NE(written.find("\"status\": \"Yazdırıldı (Zebra) - Barkod Uyarısı\", \"barcode_warning\": true, "
                           "\"completed\""),
              std::string::npos)
        << written;
    // First and last occurrence are the same, so the member is written once, for the entry that
    // warned, and left out for the other.
    EXPECT_EQ(written.find("barcode_warning"), written.rfind("barcode_warning"));
    const LedgerReadResult back = read_ledger_file(velmaris::test::file_with(written, LEDGER_FILE_NAME));
    EXPECT_EQ(back.entries, (std::vector<LedgerEntry>{e, plain_entry(2, T0)}));
}

TEST(Ledger, IdentifiesTheVersionBySizeTimeAndContent)
{
    const std::string dir = make_temp_dir();
    const std::string data = dir + "/" + LEDGER_FILE_NAME;
    // Size, time and content must all agree for a version to count as completed. Each change below
    // breaks at least one of them, or takes the file away.
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> change;
        bool still_completed;
    } cases[] = {
        {"unchanged", [](const std::string&) {}, true},
        {"same size and time, other content",
         [](const std::string& f) {
             // The time is put back after the write, and both texts are 16 bytes long, so only the
             // hash can tell the two versions apart.
             const auto t = fs::last_write_time(f);
             write_file_bytes(f, "%PDF-1.7 ikinci!");
             fs::last_write_time(f, t);
         },
         false},
        {"other time only (touched)",
         [](const std::string& f) { fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(3)); }, false},
        {"other size",
         [](const std::string& f) {
             // With the time put back, the longer content is what sets this version apart, not the
             // moment of writing.
             const auto t = fs::last_write_time(f);
             write_file_bytes(f, "%PDF-1.7 birinci ve daha uzun");
             fs::last_write_time(f, t);
         },
         false},
        {"gone", [](const std::string& f) { fs::remove(f); }, false},
        {"a folder in its place",
         [](const std::string& f) {
             // The file has to go first, because a folder cannot be created over it.
             fs::remove(f);
             fs::create_directory(f);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name becomes the file's name, so it must not hold characters that a path
        // cannot, such as a slash.
        const std::string file = new_file(dir, std::string(c.name) + ".pdf", "%PDF-1.7 birinci");
        {
            // The first session ends with this block, before the file changes, so whatever the
            // next one knows comes from the saved ledger.
            ProcessedLedger ledger;
            ledger.open(data, T0);
            ledger.record(pdf_entry(file, dir + "/out.pdf"), T0);
            ASSERT_EQ(ledger.save_if_changed(), "");
        }
        c.change(file);
        // A later session: the hash is compared with the file, not taken on trust.
        ProcessedLedger ledger;
        ASSERT_EQ(ledger.open(data, T0).status, ReadStatus::Ok);
        const LedgerEntry* found = ledger.find_completed(file, T0);
        EXPECT_EQ(found != nullptr, c.still_completed);
        if (found)
            EXPECT_EQ(found->status, "Yazdırıldı (Sanal PDF)");
        EXPECT_EQ(ledger.find_completed(dir + "/other.pdf", T0), nullptr);
        // remove_all copes with each state a case leaves behind: a file, a folder or nothing at
        // all.
        fs::remove_all(file);
        // Without this the next case would open a ledger that still holds this case's entry.
        fs::remove(data);
    }
}

// A job that could not hash its file records the version by its size and time: that version
// is not run again in this session, whatever the target; a changed file is new; a later
// session, with nothing to compare the content with, runs it.
TEST(Ledger, AVersionWithoutAHashIsKnownBySizeAndTimeForTheSession)
{
    const std::string dir = make_temp_dir();
    const std::string data = dir + "/" + LEDGER_FILE_NAME;
    struct Case {
        const char* name;
        const char* output;  // the PDF written; empty: sent to a printer
        bool touch;          // the file's time changes before it is reported again
        bool found;
    } cases[] = {
        {"to a PDF, unchanged", "/CROPPED_a.pdf", false, true},
        {"to a printer, unchanged", "", false, true},
        {"to a printer, touched", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = new_file(dir, "a.pdf", "%PDF-1.7 okunamayan");
        // An empty output must stay empty: joined to dir it would name the folder itself as the
        // PDF written.
        LedgerEntry e = pdf_entry(file, std::string(c.output).empty() ? "" : dir + c.output);
        e.version.hash.clear();
        // An entry needs a target, since the reader skips one that has neither printer nor
        // output_pdf.
        if (e.output_pdf.empty())
            e.printer = "Zebra";
        {
            ProcessedLedger ledger;
            ledger.open(data, T0);
            ledger.record(e, T0);
            ASSERT_EQ(ledger.save_if_changed(), "");
            // Touched only after the entry was recorded, so the file on disk no longer has the
            // recorded time. With no hash, size and time are all there is to compare.
            if (c.touch)
                fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
            EXPECT_EQ(ledger.find_completed(file, T0) != nullptr, c.found);
        }
        ProcessedLedger later;
        ASSERT_EQ(later.open(data, T0).status, ReadStatus::Ok);
        // Even the unchanged file is not found here: size and time alone are enough only within
        // the session that recorded them.
        EXPECT_EQ(later.find_completed(file, T0), nullptr);
        // The entry itself was saved and loaded, so its PDF is still known as an output although
        // the source would run again. For the printer cases c.output is empty, so this asks about
        // the folder and expects no.
        EXPECT_EQ(later.is_output(dir + c.output, T0), !e.output_pdf.empty());
        fs::remove(file);
        fs::remove(data);
    }
}

TEST(Ledger, OutputsAreKnownAcrossSessionsAndEachTargetKeepsItsEntry)
{
    const std::string dir = make_temp_dir();
    const std::string data = dir + "/" + LEDGER_FILE_NAME;
    const std::string a = new_file(dir, "a.pdf", "%PDF a");
    {
        ProcessedLedger ledger;
        ledger.open(data, T0);
        ledger.record(pdf_entry(a, dir + "/CROPPED_a.pdf"), T0);
        // Source, version and target are the same as in the entry before, so this one takes its
        // place.
        ledger.record(pdf_entry(a, dir + "/CROPPED_a.pdf", T0 + 5), T0 + 5);  // "Yazdır" again: replaced
        // Same source and version but another target, a printer, so it stands beside the PDF entry
        // and the count below is 2.
        LedgerEntry printed = pdf_entry(a, "", T0 + 9);
        printed.printer = "Zebra";
        printed.status = "Yazdırıldı (Zebra)";
        ledger.record(printed, T0 + 9);
        EXPECT_EQ(ledger.entries().size(), 2u);
        EXPECT_TRUE(ledger.is_output(dir + "/CROPPED_a.pdf", T0));
        EXPECT_FALSE(ledger.is_output(a, T0));
        ASSERT_EQ(ledger.save_if_changed(), "");
        // With nothing changed since the last save this is a success as well, reported by the same
        // empty text.
        EXPECT_EQ(ledger.save_if_changed(), "");
    }
    ProcessedLedger ledger;
    ledger.open(data, T0 + 10);
    // Opening does not by itself mark the ledger as changed, as long as no entry is dropped for
    // its age.
    EXPECT_FALSE(ledger.changed());
    EXPECT_TRUE(ledger.is_output(dir + "/CROPPED_a.pdf", T0 + 10));
    EXPECT_FALSE(ledger.is_output(dir + "/CROPPED_b.pdf", T0 + 10));
    // The latest completion of the version gives the row its status.
    ASSERT_NE(ledger.find_completed(a, T0 + 10), nullptr);
    EXPECT_EQ(ledger.find_completed(a, T0 + 10)->status, "Yazdırıldı (Zebra)");
    // The replaced entry carries the second completion, T0 + 5, and is still the first in the list
    // after the reload.
    EXPECT_EQ(ledger.entries()[0].completed, T0 + 5);
    EXPECT_FALSE(ledger.changed());  // found again the same day: nothing to write
}

#ifndef _WIN32
// A name from an old zip or share (Latin-1 "ç", not UTF-8) is known by its own bytes, in
// this session and the next; another such name that shows the same stays apart.
TEST(Ledger, NameThatIsNotUtf8IsFoundByItsBytesAcrossSessions)
{
    const std::string dir = make_temp_dir();
    const std::string data = dir + "/" + LEDGER_FILE_NAME;
    const std::string a = new_file(dir, "etiket_\xE7.pdf", "%PDF c");
    // The content is the same as that of the first file, so the two differ in the one byte of
    // their names, and a lookup by the shown text would confuse them.
    const std::string other = new_file(dir, "etiket_\xFC.pdf", "%PDF c");
    const std::string out = dir + "/CROPPED_etiket_\xE7.pdf";
    {
        ProcessedLedger ledger;
        ledger.open(data, T0);
        ASSERT_TRUE(identify_file_version(a));
        ledger.record(pdf_entry(a, out), T0);
        ASSERT_NE(ledger.find_completed(a, T0), nullptr);
        ASSERT_EQ(ledger.save_if_changed(), "");
    }
    const std::string text = read_file_bytes(data);
    // The raw byte must not reach the file, because a ledger that is not UTF-8 is refused as a
    // whole when it is opened.
    EXPECT_TRUE(is_valid_utf8(text));
    // The three bytes are U+FFFD, the replacement character, which both names show in place of
    // their own byte.
    EXPECT_NE(text.find("etiket_\xEF\xBF\xBD.pdf"), std::string::npos) << text;
    ProcessedLedger ledger;
    ledger.open(data, T0 + 10);
    ASSERT_EQ(ledger.entries().size(), 1u);
    // The original byte comes back although the readable name lost it, so the file has to carry
    // the name's bytes as well as the text shown.
    EXPECT_EQ(ledger.entries()[0].source, a);
    EXPECT_EQ(ledger.entries()[0].output_pdf, out);
    EXPECT_NE(ledger.find_completed(a, T0 + 10), nullptr);
    EXPECT_EQ(ledger.find_completed(other, T0 + 10), nullptr);
    EXPECT_TRUE(ledger.is_output(out, T0 + 10));
    EXPECT_FALSE(ledger.is_output(dir + "/CROPPED_etiket_\xFC.pdf", T0 + 10));
}
#endif

TEST(Ledger, OldEntriesAgeOutUnlessFoundAgain)
{
    const std::string dir = make_temp_dir();
    const std::string data = dir + "/" + LEDGER_FILE_NAME;
    const std::string kept = new_file(dir, "kept.pdf", "%PDF kept");
    const std::string left = new_file(dir, "left.pdf", "%PDF left");
    {
        ProcessedLedger ledger;
        ledger.open(data, T0);
        ledger.record(pdf_entry(kept, dir + "/CROPPED_kept.pdf"), T0);
        ledger.record(pdf_entry(left, dir + "/CROPPED_left.pdf"), T0);
        ASSERT_EQ(ledger.save_if_changed(), "");
    }
    {
        // 20 days later a rescan finds one of them again.
        ProcessedLedger ledger;
        // After 20 days the entry is still young enough to be found.
        ledger.open(data, T0 + 20 * DAY);
        ASSERT_NE(ledger.find_completed(kept, T0 + 20 * DAY), nullptr);
        // Finding a version on a later day moves its "seen" time forward, which has to be saved or
        // the entry would age from the old date.
        EXPECT_TRUE(ledger.changed());
        ASSERT_EQ(ledger.save_if_changed(), "");
    }
    ProcessedLedger ledger;
    // Age counts from "seen", not from completion. At day 31 the kept entry was last seen 11 days
    // ago and stays; the other was last seen 31 days ago and is dropped while opening.
    ledger.open(data, T0 + 31 * DAY);
    ASSERT_EQ(ledger.entries().size(), 1u);
    EXPECT_EQ(ledger.entries()[0].source, kept);
    // Being found again does not move the completion time; only "seen" changes.
    EXPECT_EQ(ledger.entries()[0].completed, T0);
    EXPECT_EQ(ledger.entries()[0].seen, T0 + 20 * DAY);
    // Dropping an aged entry counts as a change, so the next save also removes it from the file.
    EXPECT_TRUE(ledger.changed());
    EXPECT_EQ(ledger.find_completed(left, T0 + 31 * DAY), nullptr);
}

TEST(Ledger, KeepsAtMostTenThousandEntriesDroppingTheLeastRecentlySeen)
{
    ProcessedLedger ledger;
    const std::size_t n = ProcessedLedger::MAX_ENTRIES;
    // Entry i was last seen at T0 + i while the current time is T0 + n throughout. The list is
    // thus filled exactly to its limit, with number 0 as the least recently seen.
    for (std::size_t i = 0; i < n; ++i)
        ledger.record(plain_entry(static_cast<int>(i), T0 + static_cast<std::int64_t>(i)), T0 + static_cast<std::int64_t>(n));
    EXPECT_EQ(ledger.entries().size(), n);
    // One entry above the limit pushes out number 0 and goes to the end, so the list now starts
    // with number 1 and its size is still n.
    ledger.record(plain_entry(-1, T0 + static_cast<std::int64_t>(n)), T0 + static_cast<std::int64_t>(n));
    ASSERT_EQ(ledger.entries().size(), n);
    EXPECT_EQ(ledger.entries().front().source, "/gelen/1.pdf");
    EXPECT_EQ(ledger.entries().back().source, "/gelen/-1.pdf");
}

TEST(Ledger, UnreadableFileIsKeptAsideAndReplacedByAnEmptyOne)
{
    // The first two texts are broken JSON. The third would be a valid, empty ledger but for the
    // single byte 0xFF in an extra member, which is enough to refuse the file.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", "{\n    \"version\": 1,\n    \"entries\": [\n        {\"source\":\"/a.pdf\",\"si"},
        {"invalid JSON", "{\"version\": 1, \"entries\": [}"},
        {"not UTF-8", std::string("{\"version\": 1, \"entries\": [], \"x\": \"\xff\"}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = make_temp_dir();
        const std::string data = dir + "/" + LEDGER_FILE_NAME;
        write_file_bytes(data, c.bytes);
        ProcessedLedger ledger;
        const ProcessedLedger::OpenReport report = ledger.open(data, T0);
        EXPECT_EQ(report.status, ReadStatus::Unreadable);
        EXPECT_FALSE(report.error.empty());
        ASSERT_FALSE(report.kept_copy.empty());
        // The copy holds the old bytes unaltered, so nothing that was in the damaged file is lost
        // when it is replaced.
        EXPECT_EQ(read_file_bytes(report.kept_copy), c.bytes);
        EXPECT_EQ(report.write_error, "");
        // open() has already put a readable, empty ledger in place, without waiting for a record
        // or a save.
        EXPECT_EQ(read_ledger_file(data).status, ReadStatus::Ok);
        EXPECT_TRUE(ledger.entries().empty());
    }
}

TEST(Ledger, FolderInItsPlaceLeavesALedgerInMemory)
{
    const std::string dir = make_temp_dir();
    const std::string data = dir + "/" + LEDGER_FILE_NAME;
    // A folder under the ledger's name makes both the reading and the writing fail, on every
    // platform and whatever the user's rights.
    fs::create_directory(data);
    const std::string a = new_file(dir, "a.pdf", "%PDF a");
    ProcessedLedger ledger;
    const ProcessedLedger::OpenReport report = ledger.open(data, T0);
    EXPECT_EQ(report.status, ReadStatus::Unreadable);
    // Nothing is set aside and the folder stays where it is, so the failure shows in write_error
    // instead.
    EXPECT_EQ(report.kept_copy, "");
    EXPECT_FALSE(report.write_error.empty());

    ledger.record(pdf_entry(a, dir + "/CROPPED_a.pdf"), T0);
    // The save reports its error as text, and the entry recorded above stays in memory for the
    // lookups below.
    EXPECT_FALSE(ledger.save_if_changed().empty());
    EXPECT_TRUE(fs::is_directory(data));
    // Still known for the rest of the session.
    EXPECT_NE(ledger.find_completed(a, T0), nullptr);
    EXPECT_TRUE(ledger.is_output(dir + "/CROPPED_a.pdf", T0));
}

TEST(Ledger, FailedWriteKeepsTheOldFile)
{
    const std::string dir = make_temp_dir();
    const std::string data = dir + "/" + LEDGER_FILE_NAME;
    const std::string a = new_file(dir, "a.pdf", "%PDF a");
    ProcessedLedger ledger;
    ledger.open(data, T0);
    ledger.record(pdf_entry(a, dir + "/CROPPED_a.pdf"), T0);
    ASSERT_EQ(ledger.save_if_changed(), "");
    const std::string before = read_file_bytes(data);
    // More than a file buffer holds, so the write itself runs into the limit.
    for (int i = 0; i < 500; ++i)
        ledger.record(plain_entry(i, T0), T0);
    {
        // The limit leaves room for the old ledger and 100 bytes more, far too little for 501
        // entries. It ends with this block, so the save further down can succeed.
        velmaris::test::FileSizeLimit limit(before.size() + 100);
        if (!limit.active())
            GTEST_SKIP() << "no file size limit on this system";
        EXPECT_FALSE(ledger.save_if_changed().empty());
    }
    EXPECT_EQ(read_file_bytes(data), before);
    // A failed save leaves the ledger marked as changed; otherwise the next call would find
    // nothing to do and the entries would never reach the disk.
    EXPECT_TRUE(ledger.changed());
    EXPECT_EQ(ledger.save_if_changed(), "");
    // The first PDF entry and the 500 added after it are all there, none lost to the failed
    // attempt.
    EXPECT_EQ(read_ledger_file(data).entries.size(), 501u);
}
