/*
 * Pins how a stored settings file becomes a SettingsRecord and when the reader reports Ok, Missing
 * or Unreadable. In the table-driven tests a row gives the file's content, file_with turns it into
 * a path, and the result is compared with an expected record that starts from the defaults. A
 * value of the wrong type costs only its own key, while a file that cannot be parsed gives the
 * complete defaults and an error text. Choices must also survive being written and read again. The
 * last test runs the size and nesting limits against the templates and ledger readers too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "store_test_util.h"
#include "core_store/processed_ledger.h"
#include "core_store/stored_files.h"
#include "core_types/utf8_text.h"

using namespace velmaris;
using velmaris::test::file_with;

// Absence is a status of its own, with full defaults and an empty error text, whereas a path that
// exists but cannot be read gives Unreadable and a message.
TEST(SettingsRead, MissingFileGivesDefaults)
{
    const SettingsReadResult r = read_settings_file(velmaris::test::make_temp_dir() + "/settings.json");
    EXPECT_EQ(r.status, ReadStatus::Missing);
    EXPECT_EQ(r.record, SettingsRecord{});
    EXPECT_TRUE(r.error.empty());
}

// Spells the defaults out as literals. The other tests build their expected records from
// SettingsRecord{}, so most of them would go on passing if a default changed.
TEST(SettingsRead, DefaultsOfTheRecord)
{
    const SettingsRecord r;
    EXPECT_EQ(r.watch_folder, "");
    EXPECT_EQ(r.output_folder, "");
    EXPECT_EQ(r.selected_printer, "VIRTUAL_PDF");
    EXPECT_EQ(r.print_scaling, PrintScaling::Fit);
    EXPECT_EQ(r.print_orientation, PrintOrientation::Auto);
    EXPECT_EQ(r.margin_mm, 0);
    EXPECT_EQ(r.pdf_quality, PdfQuality::Lossless);
    EXPECT_TRUE(r.enable_threshold);
    EXPECT_EQ(r.threshold_val, 180);
    EXPECT_TRUE(r.sharpen);
    EXPECT_EQ(r.mode, WorkMode::Manual);
    EXPECT_FALSE(r.delete_after_print);
    EXPECT_FALSE(r.autostart);
    EXPECT_EQ(r.active_template, "");
}

// Every key of a fully written file, left out one at a time, takes its default; the others keep theirs.
TEST(SettingsRead, EachMissingKeyTakesItsDefault)
{
    struct Row {
        const char* key;
        // Puts the default of one field into an expected record whose other fields keep the file's
        // values, so a removal that disturbs a neighbouring key is noticed as well.
        std::function<void(SettingsRecord&, const SettingsRecord&)> copy_default;
    };
    const Row rows[] = {
        {"watch_folder", [](SettingsRecord& r, const SettingsRecord& d) { r.watch_folder = d.watch_folder; }},
        {"output_folder", [](SettingsRecord& r, const SettingsRecord& d) { r.output_folder = d.output_folder; }},
        {"selected_printer", [](SettingsRecord& r, const SettingsRecord& d) { r.selected_printer = d.selected_printer; }},
        {"print_scaling", [](SettingsRecord& r, const SettingsRecord& d) { r.print_scaling = d.print_scaling; }},
        {"print_orientation", [](SettingsRecord& r, const SettingsRecord& d) { r.print_orientation = d.print_orientation; }},
        {"margin_mm", [](SettingsRecord& r, const SettingsRecord& d) { r.margin_mm = d.margin_mm; }},
        {"pdf_quality", [](SettingsRecord& r, const SettingsRecord& d) { r.pdf_quality = d.pdf_quality; }},
        {"enable_threshold", [](SettingsRecord& r, const SettingsRecord& d) { r.enable_threshold = d.enable_threshold; }},
        {"threshold_val", [](SettingsRecord& r, const SettingsRecord& d) { r.threshold_val = d.threshold_val; }},
        {"sharpen", [](SettingsRecord& r, const SettingsRecord& d) { r.sharpen = d.sharpen; }},
        {"mode", [](SettingsRecord& r, const SettingsRecord& d) { r.mode = d.mode; }},
        {"delete_after_print", [](SettingsRecord& r, const SettingsRecord& d) { r.delete_after_print = d.delete_after_print; }},
        {"autostart", [](SettingsRecord& r, const SettingsRecord& d) { r.autostart = d.autostart; }},
        {"active_template", [](SettingsRecord& r, const SettingsRecord& d) { r.active_template = d.active_template; }},
    };
    const std::string full = velmaris::test::expected_file("settings_full.json");
    const SettingsRecord full_record = read_settings_file(file_with(full)).record;
    // An unreadable file would give the default record, and then no removal could be told from the
    // baseline. Automatic is not the default mode, so it proves that the file's own values
    // arrived.
    ASSERT_EQ(full_record.mode, WorkMode::Automatic);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // Drop the key's line; the last key's removal needs the comma before it dropped too.
        std::string text = full;
        // The four leading blanks make the hit the start of the key's line, not the same word
        // inside some value, and let the erase take the indentation along.
        const std::size_t at = text.find(std::string("    \"") + row.key + "\"");
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = text.find('\n', at);
        // The + 1 takes the line break too. For a line of 20 characters starting at 100, end is
        // 120 and 21 characters go, leaving no blank line.
        text.erase(at, end - at + 1);
        if (std::string(row.key) == "active_template") {
            // Once the last entry is gone, the last comma in the text is the one that ended the
            // entry before it. Left in place it would be a trailing comma, which the reader
            // refuses.
            const std::size_t comma = text.rfind(',');
            text.erase(comma, 1);
        }
        const SettingsReadResult r = read_settings_file(file_with(text));
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
        SettingsRecord expected = full_record;
        row.copy_default(expected, SettingsRecord{});
        EXPECT_EQ(r.record, expected);
    }
}

// Values of the right JSON type are not judged on reading: numbers out of range, surrounding
// blanks and unknown words come through unchanged.
TEST(SettingsRead, ValuesAsRead)
{
    struct Row {
        const char* name;
        const char* text;
        std::function<void(SettingsRecord&)> expect;
    };
    const Row rows[] = {
        {"empty object: all defaults", "{}", [](SettingsRecord&) {}},
        {"only mode auto", R"({"mode": "auto"})", [](SettingsRecord& r) { r.mode = WorkMode::Automatic; }},
        {"unknown key ignored", R"({"zoom": 3, "mode": "auto", "nested": {"a": [1, 2]}})",
         [](SettingsRecord& r) { r.mode = WorkMode::Automatic; }},
        {"margin above the dialog's range kept", R"({"margin_mm": 35, "threshold_val": 300})",
         [](SettingsRecord& r) { r.margin_mm = 35; r.threshold_val = 300; }},
        {"negative integers kept", R"({"margin_mm": -4})", [](SettingsRecord& r) { r.margin_mm = -4; }},
        {"unknown enum values kept as stored", R"({"print_scaling": "stretch", "mode": "AUTO"})",
         [](SettingsRecord& r) { r.print_scaling = StoredChoice<PrintScaling>::from_text("stretch");
             r.mode = StoredChoice<WorkMode>::from_text("AUTO"); }},
        {"blanks kept as stored", R"({"watch_folder": "  C:\\in  "})", [](SettingsRecord& r) { r.watch_folder = "  C:\\in  "; }},
        {"empty printer kept", R"({"selected_printer": ""})", [](SettingsRecord& r) { r.selected_printer = ""; }},
        {"minified, escapes of any kind", R"({"watch_folder":"C:\\G\u00fcl\u015fen\/x","active_template":"\ud83c\udff7"})",
         [](SettingsRecord& r) { r.watch_folder = "C:\\Gülşen/x"; r.active_template = "\xF0\x9F\x8F\xB7"; }},
        {"whitespace of any kind", "\r\n\t{ \"sharpen\" :\tfalse\r\n}\n\n", [](SettingsRecord& r) { r.sharpen = false; }},
        {"repeated key: the last value", R"({"mode": "auto", "mode": "manual", "margin_mm": 1, "margin_mm": 2})",
         [](SettingsRecord& r) { r.margin_mm = 2; }},
        {"NUL in a string kept", R"({"active_template": "a\u0000b"})",
         [](SettingsRecord& r) { r.active_template = std::string("a\0b", 3); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SettingsReadResult r = read_settings_file(file_with(row.text));
        // Checked before the record, because an unreadable file also gives the defaults and the
        // empty-object row would then match for the wrong reason.
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
        SettingsRecord expected;
        row.expect(expected);
        EXPECT_EQ(r.record, expected);
    }
}

// Each choice's stored text: what the program acts on, and the same text written back, also
// for a text it does not know (letter case counts).
TEST(SettingsRead, ChoicesActAsTheirTextAndAreWrittenBackAsRead)
{
    struct Row {
        const char* key;
        const char* text;
        std::function<bool(const SettingsRecord&)> acts;
    };
    // Known words must match letter for letter; other text falls back per key: print_scaling to
    // Fit, pdf_quality to Lossless, mode to Manual. For print_orientation the fallback is
    // AsPrinter, not the default Auto, so an unknown or empty text acts differently from a key
    // that is left out.
    const Row rows[] = {
        {"print_scaling", "fit", [](const SettingsRecord& r) { return r.print_scaling == PrintScaling::Fit; }},
        {"print_scaling", "fill", [](const SettingsRecord& r) { return r.print_scaling == PrintScaling::Fill; }},
        {"print_scaling", "actual", [](const SettingsRecord& r) { return r.print_scaling == PrintScaling::Actual; }},
        {"print_scaling", "FILL", [](const SettingsRecord& r) { return r.print_scaling == PrintScaling::Fit; }},
        {"print_orientation", "auto", [](const SettingsRecord& r) { return r.print_orientation == PrintOrientation::Auto; }},
        {"print_orientation", "portrait",
         [](const SettingsRecord& r) { return r.print_orientation == PrintOrientation::Portrait; }},
        {"print_orientation", "landscape",
         [](const SettingsRecord& r) { return r.print_orientation == PrintOrientation::Landscape; }},
        {"print_orientation", "Landscape",
         [](const SettingsRecord& r) { return r.print_orientation == PrintOrientation::AsPrinter; }},
        {"print_orientation", "", [](const SettingsRecord& r) { return r.print_orientation == PrintOrientation::AsPrinter; }},
        {"pdf_quality", "high", [](const SettingsRecord& r) { return r.pdf_quality == PdfQuality::Lossless; }},
        {"pdf_quality", "compressed", [](const SettingsRecord& r) { return r.pdf_quality == PdfQuality::Compressed; }},
        {"pdf_quality", "Compressed", [](const SettingsRecord& r) { return r.pdf_quality == PdfQuality::Lossless; }},
        {"mode", "auto", [](const SettingsRecord& r) { return r.mode == WorkMode::Automatic; }},
        {"mode", "manual", [](const SettingsRecord& r) { return r.mode == WorkMode::Manual; }},
        {"mode", "otomatik", [](const SettingsRecord& r) { return r.mode == WorkMode::Manual; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " \"" + row.text + "\"");
        // Uses the writer's own layout, one blank after the colon, so the same string serves as
        // input and as the text looked for in the output.
        const std::string member = "\"" + std::string(row.key) + "\": \"" + row.text + "\"";
        const SettingsReadResult r = read_settings_file(file_with("{" + member + "}"));
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
        EXPECT_TRUE(row.acts(r.record));
        const std::string written = settings_to_json_text(r.record, "\n");
        // Indentation, comma and line break pin the entry as a line of its own. The comma can be
        // demanded because none of these keys is written last.
        EXPECT_NE(written.find("    " + member + ",\n"), std::string::npos) << written;
        EXPECT_EQ(read_settings_file(file_with(written)).record, r.record);
    }
}

// Values of another JSON type than the key's take the key's default; the other keys are read.
TEST(SettingsRead, WrongTypesTakeTheDefault)
{
    struct Row {
        const char* name;
        const char* member;
        std::function<void(SettingsRecord&)> expect;  // besides mode "auto"
    };
    // Numbers are judged by value, not by spelling: 20.0 and 1e1 become 20 and 10, while 7.5 is
    // refused, not rounded. 9223372036854775807 is INT64_MAX and still fits; one more takes the
    // default 0 instead of wrapping or being clamped. Neither 0 nor 1 counts as a boolean.
    const Row rows[] = {
        {"margin as text", R"("margin_mm": "5")", nullptr},
        {"margin null", R"("margin_mm": null)", nullptr},
        {"margin true", R"("margin_mm": true)", nullptr},
        {"margin with a fraction part", R"("margin_mm": 7.5)", nullptr},
        {"margin as a whole float", R"("margin_mm": 20.0)", [](SettingsRecord& r) { r.margin_mm = 20; }},
        {"margin in exponent form", R"("margin_mm": 1e1)", [](SettingsRecord& r) { r.margin_mm = 10; }},
        {"margin beyond int64", R"("margin_mm": 9223372036854775808)", nullptr},
        {"margin far beyond int64", R"("margin_mm": 1e300)", nullptr},
        {"largest int64 kept", R"("margin_mm": 9223372036854775807)",
         [](SettingsRecord& r) { r.margin_mm = INT64_MAX; }},
        {"threshold as array", R"("threshold_val": [128])", nullptr},
        {"threshold as object", R"("threshold_val": {"v": 1})", nullptr},
        {"boolean as 0", R"("enable_threshold": 0)", nullptr},
        {"boolean as text", R"("sharpen": "false")", nullptr},
        {"boolean null", R"("delete_after_print": null)", nullptr},
        {"boolean as 1", R"("autostart": 1)", nullptr},
        {"string as number", R"("selected_printer": 5)", nullptr},
        {"string null", R"("watch_folder": null)", nullptr},
        {"string as boolean", R"("active_template": true)", nullptr},
        {"string as array", R"("output_folder": ["C:\\out"])", nullptr},
        {"deeply nested value", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string member;
        // A null member marks the row whose text is computed, since a std::string must not be
        // built from a null pointer. With the limit at 64, that row nests 63 arrays inside the
        // object, which is itself the first level.
        if (row.member)
            member = row.member;
        else
            // As deep as a stored file may nest (deeper is unreadable, StoredFileLimits).
            member = "\"print_scaling\": " + std::string(MAX_STORED_NESTING - 1, '[') +
                     std::string(MAX_STORED_NESTING - 1, ']');
        // mode serves as a witness: it differs from its default, so an equal record shows that the
        // bad value did not make the reader drop the whole file.
        const SettingsReadResult r = read_settings_file(file_with("{\"mode\": \"auto\", " + member + "}"));
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
        SettingsRecord expected;
        expected.mode = WorkMode::Automatic;
        // The nullptr entries give an empty function, meaning that nothing besides mode leaves its
        // default; calling one would throw std::bad_function_call.
        if (row.expect)
            row.expect(expected);
        EXPECT_EQ(r.record, expected);
    }
}

// No partly filled record may come out: the rows with a byte-order mark or a trailing comma
// contain a readable mode, and still the defaults are expected.
TEST(SettingsRead, UnreadableFiles)
{
    struct Row {
        const char* name;
        // A std::string, because the UTF-16 row contains NUL bytes and passes its length of 6
        // explicitly.
        std::string bytes;
        // A fragment of the message that tells which check refused the file: nesne comes from the
        // one about a top level that is no object, derin from the one about nesting.
        const char* error_part;
    };
    // The rows also fix which reason wins. A lone byte-order mark is not reported as empty JSON,
    // UTF-16 fails on its encoding, and 200000 nested arrays are called too deep although their
    // top level is an array too. The Latin-5 literal is split after \xFE because a hex escape
    // would otherwise take in the following e.
    const Row rows[] = {
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF{\"mode\": \"auto\"}", "BOM"},
        {"byte-order mark alone", "\xEF\xBB\xBF", "BOM"},
        {"not UTF-8 (Latin-5 ş)", "{\"watch_folder\": \"C:\\\\G\xFCl\xFE" "en\"}", "UTF-8"},
        {"UTF-16 text", std::string("\xFF\xFE{\0}\0", 6), "UTF-8"},
        {"empty file", "", "JSON"},
        {"blanks only", " \n ", "JSON"},
        {"invalid JSON", "{\"mode\": auto}", "JSON"},
        {"trailing comma", "{\"mode\": \"auto\",}", "JSON"},
        {"cut short", "{\"mode\": \"au", "JSON"},
        {"text after the object", "{} {}", "JSON"},
        {"comment", "// x\n{}", "JSON"},
        {"number beyond double", "{\"margin_mm\": 1e400}", "JSON"},
        {"lone surrogate escape", "{\"mode\": \"\\ud800\"}", "JSON"},
        {"top-level array", "[{\"mode\": \"auto\"}]", "nesne"},
        {"top-level string", "\"auto\"", "nesne"},
        {"top-level number", "5", "nesne"},
        {"top-level null", "null", "nesne"},
        {"deep nesting at the top", std::string(200000, '[') + std::string(200000, ']'), "derin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SettingsReadResult r = read_settings_file(file_with(row.bytes));
        EXPECT_EQ(r.status, ReadStatus::Unreadable);
        EXPECT_EQ(r.record, SettingsRecord{});
        EXPECT_NE(r.error.find(row.error_part), std::string::npos) << r.error;
    }
}

// Something exists at the path, so Missing would be wrong. The wording of the error is left open;
// it only has to be there.
TEST(SettingsRead, FolderInPlaceOfTheFileIsUnreadable)
{
    const std::string path = velmaris::test::make_temp_dir() + "/settings.json";
    std::filesystem::create_directory(path);
    const SettingsReadResult r = read_settings_file(path);
    EXPECT_EQ(r.status, ReadStatus::Unreadable);
    EXPECT_FALSE(r.error.empty());
}

TEST(SettingsRead, ErrorTextsAreShortDescriptions)
{
    EXPECT_EQ(read_settings_file(file_with("\xEF\xBB\xBF{}")).error, "Dosya UTF-8 BOM ile başlıyor");
    EXPECT_EQ(read_settings_file(file_with("[]")).error, "En üst düzey bir JSON nesnesi değil (array)");
    const std::string invalid = read_settings_file(file_with("{\"mode\": auto}")).error;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(invalid.rfind("Geçersiz JSON: ", 0), 0u) << invalid;
    // nlohmann::json opens its messages with a tag in brackets; that must be gone while the
    // position after it stays.
    EXPECT_EQ(invalid.find("[json.exception"), std::string::npos) << invalid;
    // Columns count from 1: the brace, the quoted key, the colon and the blank fill 1 to 9, so the
    // a that stops the parser is in column 10.
    EXPECT_NE(invalid.find("line 1, column 10"), std::string::npos) << invalid;
    // Bytes count from 1 too. Seven precede \xC3, which opens a two-byte character, and the quote
    // after it cannot continue one.
    EXPECT_EQ(read_settings_file(file_with("{\"a\": \"\xC3\"}")).error, "Dosya geçerli UTF-8 değil (8. bayt)");
}

// Ç is the two bytes C3 87, and the parser gives up at C3, so an uncut excerpt would end in half a
// character. Whole characters before that point stay: the tşk row keeps its t, which could have
// begun true.
TEST(SettingsRead, ParserExcerptIsCutOnACharacterBoundary)
{
    // The parser stops inside a letter it cannot take; its error goes into the log as it is.
    const struct {
        const char* bytes;
        const char* excerpt_end;
    } rows[] = {
        {"{\"active_template\": Çanta}", "last read: '\"active_template\": '"},
        {"{\"mode\": ğ}", "last read: '\"mode\": '"},
        {"{\"mode\": 🙂}", "last read: '\"mode\": '"},
        {"{\"mode\": tşk}", "last read: '\"mode\": t'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        const SettingsReadResult r = read_settings_file(file_with(row.bytes));
        EXPECT_EQ(r.status, ReadStatus::Unreadable);
        EXPECT_TRUE(is_valid_utf8(r.error)) << r.error;
        EXPECT_TRUE(r.error.ends_with(row.excerpt_end)) << r.error;
        const TemplatesReadResult t = read_templates_file(file_with(row.bytes));
        EXPECT_TRUE(is_valid_utf8(t.error)) << t.error;
    }
}

TEST(SettingsRead, PathWithTurkishLetters)
{
    const std::string dir = velmaris::test::make_temp_dir() + "/Ayarlar Çğış";
    // Reader and writer take the path as UTF-8 text. std::filesystem on Windows would read a plain
    // narrow string in the system code page, hence the conversion before the folder is made.
    std::filesystem::create_directories(velmaris::path_from_utf8(dir));
    write_settings_file(dir + "/settings.json", SettingsRecord{});
    EXPECT_EQ(read_settings_file(dir + "/settings.json").status, ReadStatus::Ok);
}

// Every stored file is refused before it is parsed when it is larger or nested deeper than
// the limits: the reader neither runs out of stack (a value quoted in a message) nor holds
// gigabytes for a file that is not what the program wrote.
TEST(StoredFileLimits, DeepOrLargeFilesAreUnreadableAndTheLimitsThemselvesRead)
{
    const auto nested = [](int depth, const std::string& inner = "") {
        // {"T": [[...]]}: the object counts as one level.
        return "{\"T\": " + std::string(static_cast<std::size_t>(depth - 1), '[') + inner +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    // Gives a valid settings file of exactly size bytes: head takes 18 and tail 2, so 16777216
    // bytes hold 16777196 letters a.
    const auto padded = [](std::int64_t size) {
        const std::string head = "{\"watch_folder\": \"", tail = "\"}";
        return head + std::string(static_cast<std::size_t>(size) - head.size() - tail.size(), 'a') + tail;
    };
    struct Row {
        const char* name;
        std::string bytes;
        const char* error_part;  // empty: not refused by a limit
    };
    // The row that is cut short must still be called too deep, so depth is judged before the
    // parser can complain about the missing end. Brackets inside a string do not count, and the
    // escaped quote in that row checks that the string is not taken to end there.
    const Row rows[] = {
        {"nested as deep as allowed", nested(MAX_STORED_NESTING), ""},
        {"one level deeper", nested(MAX_STORED_NESTING + 1), "derin"},
        {"60 000 deep", nested(60000), "derin"},
        {"60 000 deep and cut short", "{\"T\": " + std::string(60000, '['), "derin"},
        {"brackets inside a string", "{\"T\": \"" + std::string(100000, '[') + "\\\"{{\"}", ""},
        {"as large as allowed", padded(MAX_STORED_FILE_BYTES), ""},
        {"one byte larger", padded(MAX_STORED_FILE_BYTES + 1), "büyük"},
    };
    // Brings the three result types down to a common pair of status and error; the file name
    // serves only the trace.
    const struct Reader {
        const char* file;
        std::function<std::pair<ReadStatus, std::string>(const std::string&)> read;
    } readers[] = {
        {"settings.json", [](const std::string& p) { auto r = read_settings_file(p); return std::pair(r.status, r.error); }},
        {"templates.json", [](const std::string& p) { auto r = read_templates_file(p); return std::pair(r.status, r.error); }},
        {"processed_files.json", [](const std::string& p) { auto r = read_ledger_file(p); return std::pair(r.status, r.error); }},
    };
    for (const Row& row : rows) {
        // Written once per row and read by all three readers.
        const std::string path = file_with(row.bytes);
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(row.name) + ", " + reader.file);
            const auto [status, error] = reader.read(path);
            if (*row.error_part) {
                EXPECT_EQ(status, ReadStatus::Unreadable);
                EXPECT_NE(error.find(row.error_part), std::string::npos) << error;
            } else {
                // Only the limit messages are ruled out here. The status stays open, since content
                // within the limits need not be a valid templates or ledger file.
                EXPECT_EQ(error.find("derin"), std::string::npos) << error;
                EXPECT_EQ(error.find("büyük"), std::string::npos) << error;
            }
        }
    }
    // Exact texts pin the limits as numbers, which the rows above, built from the constants,
    // cannot do: 64 levels, and 16 * 1024 * 1024 = 16777216 bytes.
    EXPECT_EQ(read_settings_file(file_with(nested(MAX_STORED_NESTING + 1))).error, "JSON çok derin iç içe (en fazla 64 düzey)");
    EXPECT_EQ(read_settings_file(file_with(padded(MAX_STORED_FILE_BYTES + 1))).error,
              "Dosya çok büyük (16777217 bayt, en fazla 16 MB)");
    EXPECT_EQ(read_settings_file(file_with(padded(MAX_STORED_FILE_BYTES))).status, ReadStatus::Ok);
}
