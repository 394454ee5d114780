/*
 * Exercises the ordered table of named templates and the JSON file that stores it. JSON texts go
 * into temporary files, are read with read_templates_file and compared with the expected names,
 * records, skipped counts and loss messages; other tests change the table, write it and read it
 * again. Names keep the order in which they were first put, and saving one template leaves the
 * others alone except for clamping. The status has to be looked at before the table, because a
 * missing or unreadable file gives the same empty table as a file holding {}.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "store_test_util.h"
#include "core_logger/logger.h"
#include "core_store/stored_files.h"

using namespace velmaris;
using velmaris::test::file_with;
using velmaris::test::read_file_bytes;

namespace {

// Only x and the canvas size vary; y is 0 and both sides are 0.5. Tests tell records apart by x,
// so one_rect(0.1) and one_rect(0.3) must compare unequal. The default canvas is 595 by 842.
TemplateRecord one_rect(double x, std::optional<std::int64_t> w = 595, std::optional<std::int64_t> h = 842)
{
    return TemplateRecord{{{x, 0.0, 0.5, 0.5}}, w, h};
}

}  // namespace

// The names go in as A, C, B, which is neither alphabetical nor reversed, so a table that sorted
// its names would fail at the first comparison.
TEST(TemplatesTable, PutRemoveKeepOrder)
{
    TemplatesTable t;
    t.put("A", one_rect(0.1));
    t.put("C", one_rect(0.3));
    t.put("B", one_rect(0.2));
    EXPECT_EQ(t.names(), (std::vector<std::string>{"A", "C", "B"}));

    t.put("A", one_rect(0.9));  // in place
    EXPECT_EQ(t.names(), (std::vector<std::string>{"A", "C", "B"}));
    // The pointer is checked with ASSERT because the next line dereferences it; an EXPECT would go
    // on and crash the test program.
    ASSERT_NE(t.find("A"), nullptr);
    EXPECT_EQ(t.find("A")->rectangles[0].x, 0.9);

    // remove tells whether the name was there: the first call takes C out, the second finds
    // nothing and must leave the table alone.
    EXPECT_TRUE(t.remove("C"));
    EXPECT_FALSE(t.remove("C"));
    EXPECT_EQ(t.names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(t.records().size(), 2u);
    // names() and records() run in parallel. B sat at index 2 behind A and C; with C gone its
    // record has to move to index 1 together with its name.
    EXPECT_EQ(t.records()[1], one_rect(0.2));

    // Names are compared exactly.
    EXPECT_FALSE(t.contains("a"));
    // Neither case folding nor trimming takes place, so a trailing blank makes another name.
    EXPECT_FALSE(t.contains("A "));
    EXPECT_EQ(t.find("b"), nullptr);

    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.size(), 0u);
}

// A, C in the file; save B, save A again, delete C, delete the rest: each write read back.
TEST(TemplatesFile, OrderThroughSavesAndDeletes)
{
    const std::string path = velmaris::test::make_temp_dir() + "/templates.json";
    {
        TemplatesTable t;
        t.put("A", one_rect(0.1));
        t.put("C", one_rect(0.3));
        write_templates_file(path, t);
    }
    struct Step {
        const char* name;
        std::function<void(TemplatesTable&)> change;
        // The order expected after the change has been written out and read back, not merely the
        // order in memory.
        std::vector<std::string> names;
    };
    // The steps build on each other: each one reads the file that the step before it wrote. Moving
    // or removing a row changes what the later rows start from.
    const Step steps[] = {
        {"save new B", [](TemplatesTable& t) { t.put("B", one_rect(0.2)); }, {"A", "C", "B"}},
        {"save A again", [](TemplatesTable& t) { t.put("A", one_rect(0.15, 1240, 1754)); }, {"A", "C", "B"}},
        {"delete C", [](TemplatesTable& t) { t.remove("C"); }, {"A", "B"}},
        {"delete A", [](TemplatesTable& t) { t.remove("A"); }, {"B"}},
        {"delete the last", [](TemplatesTable& t) { t.remove("B"); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The table is read afresh in each step, so order can survive only through the file
        // itself.
        TemplatesReadResult read = read_templates_file(path);
        // A failed read ends the whole test instead of this step, since the later steps would have
        // nothing sound to work on.
        ASSERT_EQ(read.status, ReadStatus::Ok) << read.error;
        step.change(read.table);
        write_templates_file(path, read.table);
        const TemplatesReadResult again = read_templates_file(path);
        ASSERT_EQ(again.status, ReadStatus::Ok) << again.error;
        EXPECT_EQ(again.table.names(), step.names);
        // Whole tables can be compared here because the fractions used, such as 0.15 and 0.5, lie
        // within 0..1, so the clamping on write does not change them.
        EXPECT_EQ(again.table, read.table);
    }
    // Deleting the last template leaves a file with an empty object. The file is not removed, so
    // the next read gives Ok and not Missing.
    EXPECT_EQ(read_file_bytes(path), "{}");
}

TEST(TemplatesFile, UntouchedRecordsKeepWhatTheyHad)
{
    // Canvas sizes present and absent; values outside 0..1 come back clamped, as every write clamps.
    const std::string path = file_with(R"({"Z": {"rectangles": [{"x": 1.5, "y": -0.25, "width": 0, "height": 1}]},
        "Aras": {"rectangles": [{"x": 0.5}], "canvas_width": 1240, "canvas_height": 1754},
        "Boş": {"rectangles": [], "canvas_width": 595, "canvas_height": 842}})", "templates.json");
    TemplatesReadResult read = read_templates_file(path);
    ASSERT_EQ(read.status, ReadStatus::Ok) << read.error;
    // Copied before the put, so the records read after the save are compared with what the file
    // first held and not with the changed table.
    const TemplatesTable before = read.table;
    read.table.put("Yeni", one_rect(0.25, 600, 800));
    write_templates_file(path, read.table);

    const TemplatesReadResult after = read_templates_file(path);
    ASSERT_EQ(after.status, ReadStatus::Ok) << after.error;
    EXPECT_EQ(after.table.names(), (std::vector<std::string>{"Z", "Aras", "Boş", "Yeni"}));
    // The rectangle of Aras gives only x. The defaults for y, width and height are filled in on
    // reading, so the record is equal whether the saved file spells them out or not.
    EXPECT_EQ(*after.table.find("Aras"), *before.find("Aras"));
    EXPECT_EQ(after.table.find("Aras")->canvas_width, 1240);
    EXPECT_EQ(after.table.find("Aras")->canvas_height, 1754);
    EXPECT_EQ(*after.table.find("Boş"), *before.find("Boş"));
    // An absent canvas size has to stay absent; turning it into 0 or some default would make up a
    // size that the file never gave.
    EXPECT_FALSE(after.table.find("Z")->canvas_width.has_value());
    EXPECT_FALSE(after.table.find("Z")->canvas_height.has_value());
    // Traced by value: x 1.5 becomes 1.0, y -0.25 becomes 0.0, width 0 and height 1 are already in
    // range.
    EXPECT_EQ(after.table.find("Z")->rectangles, (RelativeRectList{{1.0, 0.0, 0.0, 1.0}}));
    const std::string text = read_file_bytes(path);
    // The text between the two names is the record of Z alone, because Z is written first. Finding
    // no "canvas" in it shows that an absent size leaves its key out altogether, where a null
    // would still show the key.
    const std::size_t z = text.find("\"Z\": {");
    const std::size_t aras = text.find("\"Aras\": {");
    ASSERT_LT(z, aras);
    EXPECT_EQ(text.substr(z, aras - z).find("canvas"), std::string::npos);
}

TEST(TemplatesFile, ShapesAsRead)
{
    // What the reader must make of one text. The skipped count covers records and rectangle
    // entries alike, and most rows leave it at 0.
    struct Row {
        const char* name;
        const char* text;
        std::vector<std::string> names;
        std::vector<TemplateRecord> records;
        std::size_t skipped = 0;
    };
    const std::optional<std::int64_t> none;
    // Expected records nest as list, record, rectangles, rectangle, followed by canvas width and
    // height. Fractions left out become x 0, y 0, width 1, height 1, so {"height": 0.5, "x": 0.25}
    // gives {0.25, 0.0, 1.0, 0.5}. Reading does not clamp; only writing does. A canvas size of
    // 595.0 counts as whole and reads as 595, while 842.5 reads as absent. A rectangle with a
    // wrong fraction is kept with the default in its place, and the record's fourth field says
    // what was wrong.
    const Row rows[] = {
        {"empty object", "{}", {}, {}},
        {"empty rectangle is the whole page", R"({"A": {"rectangles": [{}]}})", {"A"}, {{{{0.0, 0.0, 1.0, 1.0}}, none, none}}},
        {"integers read like doubles", R"({"A": {"rectangles": [{"x": 0, "y": 0, "width": 1, "height": 1}]}})",
         {"A"}, {{{{0.0, 0.0, 1.0, 1.0}}, none, none}}},
        {"values outside 0..1 kept as read",
         R"({"A": {"rectangles": [{"x": -0.5, "y": 2, "width": 1.25, "height": 1e-3}]}})",
         {"A"}, {{{{-0.5, 2.0, 1.25, 0.001}}, none, none}}},
        {"rectangle order kept",
         R"({"A": {"rectangles": [{"y": 0.5}, {"y": 0.0}, {"y": 0.25}]}})",
         {"A"}, {{{{0.0, 0.5, 1.0, 1.0}, {0.0, 0.0, 1.0, 1.0}, {0.0, 0.25, 1.0, 1.0}}, none, none}}},
        {"keys in any order, unknown keys ignored",
         R"({"A": {"canvas_height": 9, "note": "x", "rectangles": [{"height": 0.5, "x": 0.25, "z": 1}], "canvas_width": 8}})",
         {"A"}, {{{{0.25, 0.0, 1.0, 0.5}}, 8, 9}}},
        {"rectangles missing", R"({"A": {"canvas_width": 595, "canvas_height": 842}})", {"A"}, {{{}, 595, 842}}},
        {"rectangles not an array", R"({"A": {"rectangles": {"x": 0.5}}, "B": {"rectangles": null}})",
         {"A", "B"}, {{{}, none, none}, {{}, none, none}}},
        {"record not an object skipped, the others kept",
         R"({"A": [1, 2], "B": {"rectangles": [{"x": 0.5}]}, "C": "x", "D": null, "E": 5})",
         {"B"}, {{{{0.5, 0.0, 1.0, 1.0}}, none, none}}, 4},
        {"rectangle entries not objects skipped",
         R"({"A": {"rectangles": [0.5, [0.1, 0.2, 0.3, 0.4], {"x": 0.5}, null, "r", {"y": 0.5}]}})",
         {"A"}, {{{{0.5, 0.0, 1.0, 1.0}, {0.0, 0.5, 1.0, 1.0}}, none, none}}, 4},
        {"fractions that are not numbers take their defaults",
         R"({"A": {"rectangles": [{"x": "0.5", "y": null, "width": true, "height": [0.5]}]}})",
         {"A"},
         {{{{0.0, 0.0, 1.0, 1.0}},
           none,
           none,
           {"1. çerçevede \"x\" bir sayı değil (\"0.5\")", "1. çerçevede \"y\" bir sayı değil (null)",
            "1. çerçevede \"width\" bir sayı değil (true)", "1. çerçevede \"height\" bir sayı değil ([0.5])"}}}},
        {"canvas sizes that are not whole numbers read as absent",
         R"({"A": {"rectangles": [], "canvas_width": "595", "canvas_height": 842.5},
             "B": {"rectangles": [], "canvas_width": null, "canvas_height": false},
             "C": {"rectangles": [], "canvas_width": 595.0, "canvas_height": -1}})",
         {"A", "B", "C"}, {{{}, none, none}, {{}, none, none}, {{}, 595, -1}}},
        {"Turkish names and inner blanks",
         R"({"Yurtiçi Kargo 10x15": {}, "\u015eube \u0130zmir": {}})",
         {"Yurtiçi Kargo 10x15", "Şube İzmir"}, {{{}, none, none}, {{}, none, none}}},
        {"repeated name: the last record, in the first place",
         R"({"A": {"canvas_width": 1}, "B": {}, "A": {"canvas_width": 2}})",
         {"A", "B"}, {{{}, 2, none}, {{}, none, none}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TemplatesReadResult r = read_templates_file(file_with(row.text));
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
        EXPECT_EQ(r.table.names(), row.names);
        EXPECT_EQ(r.table.records(), row.records);
        // Counts only whole entries left out. In the row with A to E, the records A, C, D and E
        // are not objects, which makes 4; a fraction of the wrong type does not add to it.
        EXPECT_EQ(r.skipped_entries, row.skipped);
    }
}

// The messages are compared as whole strings and in order, so wording, quoting and numbering are
// all pinned. They name what a read followed by a save would lose.
TEST(TemplatesFile, EverythingASaveWouldDropIsNamed)
{
    struct Row {
        const char* name;
        const char* text;
        std::vector<std::string> dropped;
    };
    // Rectangles are numbered from 1 and unreadable entries count too: in Kargo the 7 is number 2,
    // so the bad x after it is reported for number 3. Left-out keys are not reported, since a
    // default loses nothing. In the last row each letter takes two bytes in UTF-8, so a cut at a
    // fixed byte could leave half a letter before the ellipsis.
    const Row rows[] = {
        {"a file the table holds whole", R"({"A": {"rectangles": [{"x": 0, "width": 0.5}], "canvas_width": 595}, "B": {}})",
         {}},
        {"records that are not objects",
         R"({"A": [1, 2], "B": {}, "C": "yazı", "D": null})",
         {"'A' şablonu (bir nesne değil: [1,2])", "'C' şablonu (bir nesne değil: \"yazı\")",
          "'D' şablonu (bir nesne değil: null)"}},
        {"rectangles that are not objects of numbers",
         R"({"Kargo": {"rectangles": [{"x": 0.1}, 7, {"x": "0.5", "y": 0.2}]}})",
         {"'Kargo' şablonunda 2. çerçeve bir nesne değil (7)",
          "'Kargo' şablonunda 3. çerçevede \"x\" bir sayı değil (\"0.5\")"}},
        {"values of another type and unknown keys",
         R"({"A": {"rectangles": {"x": 1}, "canvas_width": "595", "not": "el yazısı"},
             "B": {"rectangles": [{"x": 0.5, "renk": "kırmızı"}], "canvas_height": 842.5}})",
         {"'A' şablonunda \"rectangles\" bir dizi değil ({\"x\":1})",
          "'A' şablonunda \"canvas_width\" bir tam sayı değil (\"595\")", "'A' şablonunda bilinmeyen \"not\" anahtarı",
          "'B' şablonunda 1. çerçevedeki bilinmeyen \"renk\" anahtarı",
          "'B' şablonunda \"canvas_height\" bir tam sayı değil (842.5)"}},
        {"match values that cannot be read",
         R"({"A": {"match": "DHL"},
             "B": {"match": {"page_width_pt": "595", "page_height_pt": -842, "text": 7, "renk": 1}}})",
         {"'A' şablonunda \"match\" bir nesne değil (\"DHL\")",
          "'B' şablonunda \"match\" içinde \"page_width_pt\" pozitif bir sayı değil (\"595\")",
          "'B' şablonunda \"match\" içinde \"page_height_pt\" pozitif bir sayı değil (-842)",
          "'B' şablonunda \"match\" içinde \"text\" bir yazı değil (7)",
          "'B' şablonunda \"match\" içinde bilinmeyen \"renk\" anahtarı"}},
        {"a long value is cut on a letter",
         R"({"A": "ççççççççççççççççççççççççççççç"})",
         {"'A' şablonu (bir nesne değil: \"ççççççççççççççççççç…)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TemplatesReadResult r = read_templates_file(file_with(row.text));
        // Losing parts does not make the file unreadable. The status stays Ok, and a caller learns
        // of the loss only from the dropped list.
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
        EXPECT_EQ(r.dropped, row.dropped);
    }
}

TEST(TemplatesFile, UnreadableFiles)
{
    struct Row {
        const char* name;
        std::string bytes;
    };
    // Each row has its own ground for refusal. The byte-order mark stands before an otherwise
    // valid {}. Byte C7 opens a two-byte UTF-8 sequence, but the letter after it cannot continue
    // one. The last two rows are valid JSON whose top level is not an object.
    const Row rows[] = {
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"not UTF-8", "{\"\xC7" "ift\": {}}"},
        {"invalid JSON", "{\"A\": {\"rectangles\": [}"},
        {"empty file", ""},
        {"top-level array", "[{\"A\": {}}]"},
        {"top-level string", "\"A\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TemplatesReadResult r = read_templates_file(file_with(row.bytes));
        // An unreadable file gives an empty table plus an error text. Saving that table over the
        // file would wipe out its contents, which is why the status must be told apart from Ok.
        EXPECT_EQ(r.status, ReadStatus::Unreadable);
        EXPECT_TRUE(r.table.empty());
        EXPECT_FALSE(r.error.empty());
    }
    // The folder exists but nothing was written into it. That is Missing and not Unreadable, so a
    // first start can be told from a damaged file.
    const TemplatesReadResult missing = read_templates_file(velmaris::test::make_temp_dir() + "/templates.json");
    EXPECT_EQ(missing.status, ReadStatus::Missing);
    EXPECT_TRUE(missing.table.empty());
}

TEST(TemplatesFile, ManyTemplatesReadAndWrittenInOrder)
{
    TemplatesTable t;
    // Names count down from 4999 while x counts up: i = 0 gives "Şablon 4999" with x 0.0, i = 4999
    // gives "Şablon 0" with x 0.9998. Sorting by name would break the order, and x stays below 1,
    // so clamping does not alter it.
    for (int i = 0; i < 5000; ++i)
        t.put("Şablon " + std::to_string(4999 - i), one_rect(i / 5000.0));
    const std::string path = velmaris::test::make_temp_dir() + "/templates.json";
    write_templates_file(path, t);
    const TemplatesReadResult r = read_templates_file(path);
    ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
    // Equality here also needs fractions such as 0.0002 to come back as the very same double, so
    // the writer may not round them.
    EXPECT_EQ(r.table, t);
}

// Records with and without a match rule, in the writer's own layout: a save of another
// template writes every byte of them back.
TEST(TemplatesFile, MatchRulesRoundTripThroughAnotherSave)
{
    // The records cover no rule, a full rule, a size alone, a text alone, an empty rule and a lone
    // width. The literal must keep the writer's layout exactly, with four blanks per level and
    // 595.276 or 288.0 spelled as the writer spells them, because it is compared as text.
    const std::string before = R"({
    "Düz": {
        "rectangles": [
            {
                "x": 0.0,
                "y": 0.0,
                "width": 1.0,
                "height": 0.5
            }
        ],
        "canvas_width": 595,
        "canvas_height": 842
    },
    "DHL A4": {
        "rectangles": [
            {
                "x": 0.0,
                "y": 0.0,
                "width": 1.0,
                "height": 0.5
            }
        ],
        "canvas_width": 1240,
        "canvas_height": 1754,
        "match": {
            "page_width_pt": 595.276,
            "page_height_pt": 841.89,
            "text": "DHL Paket İŞ"
        }
    },
    "4x6": {
        "rectangles": [],
        "match": {
            "page_width_pt": 288.0,
            "page_height_pt": 432.0
        }
    },
    "Yalnız yazı": {
        "rectangles": [],
        "match": {
            "text": "Aras"
        }
    },
    "Boş kural": {
        "rectangles": [],
        "match": {}
    },
    "Tek sayı": {
        "rectangles": [],
        "match": {
            "page_width_pt": 288.0
        }
    }
})";
    const std::string path = file_with(before, "templates.json");
    TemplatesReadResult read = read_templates_file(path);
    ASSERT_EQ(read.status, ReadStatus::Ok) << read.error;
    // The lone width in the last record is unusable but not lost: it is written back, so it does
    // not belong among the dropped parts.
    EXPECT_TRUE(read.dropped.empty());
    // The line break is passed in, because the literal holds plain "\n" on every platform, while
    // the file on disk uses the platform's own.
    EXPECT_EQ(templates_to_json_text(read.table, "\n"), before);

    const TemplateRecord& dhl = *read.table.find("DHL A4");
    ASSERT_TRUE(dhl.match.has_value());
    EXPECT_EQ(*dhl.match, (TemplateMatch{595.276, 841.89, "DHL Paket İŞ"}));
    EXPECT_FALSE(read.table.find("Düz")->match.has_value());
    EXPECT_EQ(*read.table.find("4x6")->match, (TemplateMatch{288.0, 432.0, std::nullopt}));
    EXPECT_EQ(*read.table.find("Yalnız yazı")->match, (TemplateMatch{std::nullopt, std::nullopt, "Aras"}));
    // An empty rule is still a rule. It must come back as a present match without values, unlike
    // "Düz", where match has no value at all; otherwise the save would drop the key.
    EXPECT_EQ(*read.table.find("Boş kural")->match, TemplateMatch{});
    // A lone number stays as written; it cannot say a size, so the rule is not used.
    EXPECT_EQ(read.table.find("Tek sayı")->match_problems.size(), 1u);
    for (const char* name : {"Düz", "DHL A4", "4x6", "Yalnız yazı", "Boş kural"})
        EXPECT_TRUE(read.table.find(name)->match_problems.empty()) << name;

    read.table.put("Yeni", one_rect(0.25, 600, 800));
    write_templates_file(path, read.table);
    // Cuts the final line break and closing brace, two characters, then adds a comma and the new
    // record. All text before that point must therefore come out of the save unchanged.
    std::string expected = before.substr(0, before.size() - 2) + R"(,
    "Yeni": {
        "rectangles": [
            {
                "x": 0.25,
                "y": 0.0,
                "width": 0.5,
                "height": 0.5
            }
        ],
        "canvas_width": 600,
        "canvas_height": 800
    }
})";
    // The comparison is on raw bytes, so where the writer uses "\r\n" the expected text has to be
    // converted first.
    if (std::strcmp(platform_line_break(), "\r\n") == 0)
        expected = velmaris::test::with_crlf(expected);
    EXPECT_EQ(read_file_bytes(path), expected);
}

// A rule the reader could not read whole is kept from matching, and says why.
TEST(TemplatesFile, UnreadableMatchRulesAreNotUsed)
{
    // A has a rule that is no object, B has a good size next to a text of the wrong type, and C is
    // the sound rule that shows the check does not refuse everything.
    const TemplatesReadResult r = read_templates_file(file_with(
        R"({"A": {"match": "DHL"}, "B": {"match": {"page_width_pt": 595, "page_height_pt": 842, "text": 7}},
            "C": {"match": {"page_width_pt": 595, "page_height_pt": 842}}})"));
    ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
    EXPECT_FALSE(r.table.find("A")->match_problems.empty());
    EXPECT_FALSE(r.table.find("B")->match_problems.empty());
    // The readable part of B is kept even though the rule must not be used. A present match is
    // therefore not enough to go by; match_problems has to be empty as well.
    EXPECT_EQ(*r.table.find("B")->match, (TemplateMatch{595.0, 842.0, std::nullopt}));
    EXPECT_TRUE(r.table.find("C")->match_problems.empty());
}
