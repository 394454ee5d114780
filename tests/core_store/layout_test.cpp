/*
 * Pins the exact text of the stored settings and templates: whole files against expected ones,
 * then strings, integers and fractions value by value. Two helpers build a settings record and a
 * table of templates, which go through the JSON writers with a given line break; the expected
 * files hold LF, and with_crlf derives the other form from them. The last test closes the loop by
 * writing both kinds of file to a temporary folder and reading them back as equal records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "core_logger/logger.h"
#include "store_test_util.h"
#include "core_store/stored_files.h"

using namespace velmaris;
using velmaris::test::expected_file;
using velmaris::test::with_crlf;

namespace {

// Tied to settings_full.json: a value changed here needs the same change there. The read-back test
// uses this record too, so each value must be one that the reader returns as it was written.
SettingsRecord full_settings()
{
    SettingsRecord r;
    r.watch_folder = "C:\\Users\\Gülşen\\Masaüstü\\Gelen PDF";
    r.output_folder = "D:\\Çıktı\\Etiketler";
    r.selected_printer = "Zebra ZD420 \"Depo\"";
    r.print_scaling = PrintScaling::Fill;
    r.print_orientation = PrintOrientation::Landscape;
    r.margin_mm = 20;
    r.pdf_quality = PdfQuality::Compressed;
    r.enable_threshold = false;
    r.threshold_val = 0;
    r.sharpen = false;
    r.mode = WorkMode::Automatic;
    r.delete_after_print = true;
    r.autostart = true;
    r.active_template = "Yurtiçi Kargo 10x15";
    return r;
}

// Tied to templates_turkish.json. The three templates cover two rectangles with a canvas size, one
// rectangle with values out of range, and a template with neither rectangles nor canvas.
TemplatesTable turkish_table()
{
    TemplatesTable t;
    t.put("Yurtiçi Kargo", TemplateRecord{{{0.0, 0.4375, 1.0, 1.0 / 3.0}, {5e-05, 0.1, 0.5, 1.0}}, 1240, 1754});
    // Out-of-range values are clamped on their own; -0.0 is written as 0.0.
    t.put("Aras Şube Çıktısı", TemplateRecord{{{0.25, -0.2, 1.7, -0.0}}, 595, 842});
    t.put("Elle yazılmış \\ C:\\Etiket", TemplateRecord{{}, std::nullopt, std::nullopt});
    return t;
}

}  // namespace

TEST(StoredLayout, ExpectedFilesAreThere)
{
    ASSERT_FALSE(expected_file("settings_full.json").empty());
    ASSERT_FALSE(expected_file("settings_defaults.json").empty());
    ASSERT_FALSE(expected_file("templates_turkish.json").empty());
}

TEST(StoredLayout, SettingsMatchExpectedFilesByteForByte)
{
    struct Row {
        const char* name;
        SettingsRecord record;
        const char* file;
    };
    const Row rows[] = {
        {"full record, Turkish Windows paths", full_settings(), "settings_full.json"},
        {"defaults", SettingsRecord{}, "settings_defaults.json"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string lf = expected_file(row.file);
        // The line break is passed in, so both forms are checked on every platform and not just
        // the one native to it.
        EXPECT_EQ(settings_to_json_text(row.record, "\n"), lf);
        EXPECT_EQ(settings_to_json_text(row.record, "\r\n"), with_crlf(lf));
    }
}

TEST(StoredLayout, TemplatesMatchExpectedFileByteForByte)
{
    const std::string lf = expected_file("templates_turkish.json");
    EXPECT_EQ(templates_to_json_text(turkish_table(), "\n"), lf);
    EXPECT_EQ(templates_to_json_text(turkish_table(), "\r\n"), with_crlf(lf));
}

TEST(StoredLayout, EmptyTableIsEmptyObject)
{
    // An empty table is written without a line break inside the braces, so LF and CRLF give the
    // same two characters.
    EXPECT_EQ(templates_to_json_text(TemplatesTable{}, "\n"), "{}");
    EXPECT_EQ(templates_to_json_text(TemplatesTable{}, "\r\n"), "{}");
}

TEST(StoredLayout, DefaultLineBreakIsThePlatforms)
{
    const std::string lf = expected_file("settings_full.json");
    // This expectation follows platform_line_break(), so the comparison below tests just the
    // default argument. The function's own value is pinned separately under the #ifdef.
    const std::string expected = std::strcmp(platform_line_break(), "\r\n") == 0 ? with_crlf(lf) : lf;
    EXPECT_EQ(settings_to_json_text(full_settings()), expected);
#ifdef _WIN32
    EXPECT_STREQ(platform_line_break(), "\r\n");
#else
    EXPECT_STREQ(platform_line_break(), "\n");
#endif
}

TEST(StoredLayout, StringEscapes)
{
    struct Row {
        const char* name;
        std::string value;
        std::string written;  // between the quotes
    };
    const Row rows[] = {
        {"plain", "abc", "abc"},
        {"empty", "", ""},
        {"Turkish letters as themselves", "çğıöşüÇĞİÖŞÜ", "çğıöşüÇĞİÖŞÜ"},
        {"other scripts and emoji as themselves", "Ελλάδα 日本 🏷️", "Ελλάδα 日本 🏷️"},
        {"quotation mark", "a\"b", "a\\\"b"},
        {"backslashes doubled", "C:\\a\\b", "C:\\\\a\\\\b"},
        {"short escapes", "\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
        {"other control characters as \\u00xx", std::string("\x01\x1f", 2) + std::string(1, '\0'), "\\u0001\\u001f\\u0000"},
        {"DEL and slash unescaped", "\x7f/", "\x7f/"},
        {"line and paragraph separators unescaped", "\u2028\u2029", "\u2028\u2029"},
        {"invalid UTF-8 replaced, file stays readable", "a\xff" "b\xc3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsRecord r;
        r.active_template = row.value;
        const std::string text = settings_to_json_text(r, "\n");
        // active_template is the last member written, so its line and the closing brace form the
        // tail of the text. A member added after it would break this comparison for each row.
        const std::string line = "    \"active_template\": \"" + row.written + "\"\n}";
        // Without this check a text shorter than the expected tail would make the unsigned
        // subtraction wrap round, and substr would throw instead of failing the row.
        ASSERT_GE(text.size(), line.size());
        EXPECT_EQ(text.substr(text.size() - line.size()), line);

        // Keys go through the same escaping.
        TemplatesTable t;
        // The "empty" row also makes a template with an empty name, which is written like the
        // others, under the key "".
        t.put(row.value, TemplateRecord{});
        EXPECT_EQ(templates_to_json_text(t, "\n"), "{\n    \"" + row.written + "\": {\n        \"rectangles\": []\n    }\n}");
    }
}

TEST(StoredLayout, IntegersWithoutFraction)
{
    struct Row {
        std::int64_t value;
        const char* written;
    };
    // INT64_MAX shows that integers do not pass through a double, which would turn the last digits
    // 807 into 808. The -3 shows that the writer does not clamp the margin.
    const Row rows[] = {{0, "0"}, {20, "20"}, {35, "35"}, {255, "255"}, {-3, "-3"}, {INT64_MAX, "9223372036854775807"}};
    for (const Row& row : rows) {
        SettingsRecord r;
        r.margin_mm = row.value;
        const std::string text = settings_to_json_text(r, "\n");
        // The line break before and the comma after pin the whole number: for 20, neither "200"
        // nor "20.0" would match.
        EXPECT_NE(text.find(std::string("\n    \"margin_mm\": ") + row.written + ",\n"), std::string::npos) << row.written;

        TemplatesTable t;
        t.put("A", TemplateRecord{{}, row.value, row.value});
        EXPECT_NE(templates_to_json_text(t, "\n").find(std::string("\"canvas_width\": ") + row.written + ",\n"),
                  std::string::npos);
    }
}

TEST(FormatFraction, Rows)
{
    // Each text is the shortest that reads back as the same double, so 0.1 + 0.2 needs 17 digits
    // while 0.1 needs one. Exponents begin below 0.0001 and at 1e16: 0.0001 and 1e15 are written
    // out, 5e-05 and 1e+16 are not.
    struct Row {
        double value;
        const char* text;
    };
    // The same texts as Python's repr().
    const Row rows[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.4375, "0.4375"},
        {0.1, "0.1"},
        {0.3333333333333333, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {5e-05, "5e-05"},
        {1e-07, "1e-07"},
        {1.5e-10, "1.5e-10"},
        {5e-324, "5e-324"},
        {1e-100, "1e-100"},
        {0.9999999999999999, "0.9999999999999999"},
        {123.25, "123.25"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-0.25, "-0.25"},
        {-5e-05, "-5e-05"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(format_fraction(row.value), row.text) << row.text;
}

TEST(FormatFraction, NonFiniteGivesZero)
{
    // JSON has no NaN or infinity, so a finite text is needed to keep the file readable. In a
    // template the writer deals with such values first: there +infinity becomes 1.0, not 0.0.
    EXPECT_EQ(format_fraction(std::numeric_limits<double>::quiet_NaN()), "0.0");
    EXPECT_EQ(format_fraction(std::numeric_limits<double>::infinity()), "0.0");
    EXPECT_EQ(format_fraction(-std::numeric_limits<double>::infinity()), "0.0");
}

TEST(FormatFraction, ReadsBackAsTheSameDoubleAndAlwaysHasFractionOrExponent)
{
    std::mt19937_64 gen(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> power(-30, 0);
    for (int i = 0; i < 20000; ++i) {
        // Scaling by a power of ten from -30 to 0 brings in both the plain and the exponent form;
        // values between 0 and 1 alone would seldom be small enough for an exponent.
        const double v = unit(gen) * std::pow(10.0, power(gen));
        const std::string text = format_fraction(v);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        // A bare "1" would read back as an integer, so a point or an exponent has to be there.
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
}

TEST(StoredLayout, TemplateWriterClampsEachFractionOnItsOwn)
{
    struct Row {
        const char* name;
        RelativeRect rect;
        const char* written;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each value is held to 0..1 without regard to the others: 0.75 + 0.5 reaches 1.25, past the
    // right edge, and is still kept. NaN cannot be clamped, so x and y fall back to 0.0, width and
    // height to 1.0.
    const Row rows[] = {
        {"inside", {0.1, 0.2, 0.3, 0.4}, "0.1 0.2 0.3 0.4"},
        {"x + width above 1 is kept", {0.75, 0.5, 0.5, 0.75}, "0.75 0.5 0.5 0.75"},
        {"below 0 and above 1", {-0.5, -1e-9, 1.0000001, 42.0}, "0.0 0.0 1.0 1.0"},
        {"infinities", {-inf, inf, -inf, inf}, "0.0 1.0 0.0 1.0"},
        {"NaN takes the key's default", {nan, nan, nan, nan}, "0.0 0.0 1.0 1.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TemplatesTable t;
        t.put("A", TemplateRecord{{row.rect}, std::nullopt, std::nullopt});
        const std::string text = templates_to_json_text(t, "\n");
        std::string values;
        // The opening quote is part of each key, so "width" cannot match inside "canvas_width".
        for (const char* key : {"\"x\": ", "\"y\": ", "\"width\": ", "\"height\": "}) {
            const std::size_t at = text.find(key);
            ASSERT_NE(at, std::string::npos);
            const std::size_t start = at + std::strlen(key);
            // A value ends at a comma, or at the line break when it is the last member of its
            // rectangle.
            const std::size_t end = text.find_first_of(",\n", start);
            if (!values.empty())
                values += ' ';
            values += text.substr(start, end - start);
        }
        EXPECT_EQ(values, row.written);
    }
}

TEST(StoredLayout, ParsesBackToTheSameRecords)
{
    const std::string dir = velmaris::test::make_temp_dir();
    write_settings_file(dir + "/settings.json", full_settings());
    const SettingsReadResult s = read_settings_file(dir + "/settings.json");
    ASSERT_EQ(s.status, ReadStatus::Ok) << s.error;
    EXPECT_EQ(s.record, full_settings());

    // turkish_table() would not do here: its out-of-range values are clamped when written, so -0.2
    // would come back as 0.0 and the tables would differ.
    TemplatesTable t;
    t.put("Yurtiçi Kargo", TemplateRecord{{{0.0, 0.4375, 1.0, 1.0 / 3.0}, {5e-05, 0.1, 0.5, 1.0}}, 1240, 1754});
    // The literal has more digits than a double holds. It is the rounded double that has to
    // survive the file, not these digits.
    t.put("Boş tuval", TemplateRecord{{{0.123456789012345678, 0.9, 0.01, 0.99}}, std::nullopt, std::nullopt});
    write_templates_file(dir + "/templates.json", t);
    const TemplatesReadResult r = read_templates_file(dir + "/templates.json");
    ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
    EXPECT_EQ(r.table, t);
}
