/*
 * Checks how a template is picked for a page from its size and text. Text is first folded so that
 * letter case and spacing do not matter, then a single rule is tried against a page, and finally
 * choose_template goes through a whole table, falling back to the active template when no rule
 * fits. A rule that is empty, incomplete or marked with problems must match nothing, so it cannot
 * win over the active template.
 */
#include <gtest/gtest.h>

#include "core_store/template_match.h"

using namespace velmaris;

namespace {

// The record itself carries 595 by 842 whatever the rule says, so the row with an empty rule on an
// A4 page also shows that these numbers do not act as a size rule.
TemplateRecord with_match(TemplateMatch match)
{
    TemplateRecord record{{{0.0, 0.0, 1.0, 0.5}}, 595, 842};
    record.match = std::move(match);
    return record;
}

// Sizes are in points, 72 to the inch: A4 is 210 by 297 mm, and 210 / 25.4 * 72 gives 595.276.
constexpr double A4_W = 595.276, A4_H = 841.89;
constexpr double MM = 72.0 / 25.4;

}  // namespace

TEST(TemplateMatch, FoldsTheTurkishWay)
{
    struct Row {
        const char* text;
        const char* folded;
    };
    const Row rows[] = {
        {"İSTANBUL", "istanbul"},
        {"IŞIK", "ışık"},
        {"Iğdır ÇÖĞÜŞ", "ığdır çöğüş"},
        {"  DHL\n Paket\t\tTR  ", "dhl paket tr"},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(fold_for_match(row.text), row.folded);
    }
}

TEST(TemplateMatch, OneRuleAgainstOnePage)
{
    struct Row {
        const char* name;
        TemplateMatch match;
        PageFacts page;
        bool matches;
    };
    // The rows at 1.9 and 2.1 mm enclose the size tolerance, and width and height may be swapped.
    // An empty page text stands for a scan: a rule with size and text is then judged by size
    // alone, and a text-only rule fails. Blank text needs its own row because it folds to an empty
    // string, which is contained in any text.
    const Row rows[] = {
        {"size, same orientation", {595.0, 842.0, {}}, {A4_W, A4_H, ""}, true},
        {"size, turned page", {595.0, 842.0, {}}, {A4_H, A4_W, ""}, true},
        {"size, 1.9 mm off on both sides", {595.0, 842.0, {}}, {595.0 + 1.9 * MM, 842.0 - 1.9 * MM, ""}, true},
        {"size, 2.1 mm too wide", {595.0, 842.0, {}}, {595.0 + 2.1 * MM, 842.0, ""}, false},
        {"size, 4x6 in against A4", {288.0, 432.0, {}}, {A4_W, A4_H, ""}, false},
        {"text in another case", {{}, {}, "dhl paket"}, {A4_W, A4_H, "Absender\nDHL PAKET GmbH"}, true},
        {"text across a line break", {{}, {}, "DHL Paket"}, {A4_W, A4_H, "DHL\nPaket"}, true},
        {"Turkish capital İ against i", {{}, {}, "istanbul"}, {A4_W, A4_H, "Çıkış: İSTANBUL"}, true},
        {"Turkish capital I against ı", {{}, {}, "ışık kargo"}, {A4_W, A4_H, "IŞIK KARGO"}, true},
        {"I is not i", {{}, {}, "izmir"}, {A4_W, A4_H, "IZMIR"}, false},
        {"text missing", {{}, {}, "Aras"}, {A4_W, A4_H, "Yurtiçi Kargo"}, false},
        {"size and text, both fit", {595.0, 842.0, "DHL"}, {A4_W, A4_H, "DHL"}, true},
        {"size and text, text does not", {595.0, 842.0, "DHL"}, {A4_W, A4_H, "UPS"}, false},
        {"size and text, size does not", {288.0, 432.0, "DHL"}, {A4_W, A4_H, "DHL"}, false},
        {"scan: size and text judged by size", {595.0, 842.0, "DHL"}, {A4_W, A4_H, ""}, true},
        {"scan: text alone matches nothing", {{}, {}, "DHL"}, {A4_W, A4_H, ""}, false},
        {"blank text alone matches nothing", {{}, {}, "  "}, {A4_W, A4_H, "  "}, false},
        {"empty rule matches nothing", {}, {A4_W, A4_H, "DHL"}, false},
        {"one size number alone matches nothing", {595.0, {}, {}}, {A4_W, A4_H, ""}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TemplateRecord record = with_match(row.match);
        // A lone number is what the reader flags; the rule must not match either way.
        EXPECT_EQ(matches_page(record, row.page), row.matches);
    }
}

TEST(TemplateMatch, RuleWithProblemsMatchesNothing)
{
    TemplateRecord record = with_match({595.0, 842.0, {}});
    // Shows that the rule fits before the problem is added, so the later refusal can only come
    // from match_problems.
    ASSERT_TRUE(matches_page(record, {A4_W, A4_H, ""}));
    record.match_problems.push_back("\"match\" içinde \"text\" bir yazı değil (7)");
    EXPECT_FALSE(matches_page(record, {A4_W, A4_H, ""}));
    EXPECT_FALSE(has_usable_match(record));
}

TEST(TemplateMatch, ChoiceOverTheTable)
{
    // The order of the put calls is the file order that decides between several matches. Genel has
    // no rule and can be chosen only as the active template.
    TemplatesTable table;
    table.put("Genel", TemplateRecord{{{0.0, 0.0, 1.0, 1.0}}, 595, 842});
    table.put("DHL A4", with_match({595.0, 842.0, "DHL"}));
    table.put("Etiket 4x6", with_match({288.0, 432.0, {}}));
    table.put("Her DHL", with_match({{}, {}, "dhl"}));

    struct Row {
        const char* name;
        std::optional<PageFacts> page;
        std::string active;
        std::string chosen;
        bool matched;
        std::vector<std::string> others;
    };
    // The scan row lists no others, because Her DHL has only a text rule and a page without text
    // cannot meet it.
    const Row rows[] = {
        {"none matches: the active one", PageFacts{A4_W, A4_H, "UPS"}, "Genel", "Genel", false, {}},
        {"none matches, no active one", PageFacts{A4_W, A4_H, "UPS"}, "", "", false, {}},
        {"one matches", PageFacts{432.0, 288.0, "UPS"}, "Genel", "Etiket 4x6", true, {}},
        {"several: the first in file order", PageFacts{A4_W, A4_H, "DHL Paket"}, "Genel", "DHL A4", true, {"Her DHL"}},
        {"a 4x6 DHL label", PageFacts{288.0, 432.0, "DHL"}, "Genel", "Etiket 4x6", true, {"Her DHL"}},
        {"a scan of A4", PageFacts{A4_W, A4_H, ""}, "Genel", "DHL A4", true, {}},
        {"first page unreadable", std::nullopt, "Genel", "Genel", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TemplateChoice choice = choose_template(table, row.active, row.page);
        EXPECT_EQ(choice.name, row.chosen);
        EXPECT_EQ(choice.matched, row.matched);
        EXPECT_EQ(choice.others, row.others);
    }
    EXPECT_TRUE(any_usable_match(table));
    EXPECT_TRUE(any_text_match(table));
    // The removals go step by step: without the two text rules the 4x6 size rule is still usable,
    // and once that is gone only Genel remains, which has no rule.
    table.remove("DHL A4");
    table.remove("Her DHL");
    EXPECT_FALSE(any_text_match(table));
    table.remove("Etiket 4x6");
    EXPECT_FALSE(any_usable_match(table));
}

// Words keep the order of their first appearance and their punctuation, as in An:. Repeats are
// dropped, and so are the single letters A and B.
TEST(TemplateMatch, DistinctWords)
{
    EXPECT_EQ(distinct_words("DHL Paket\nAn: Herr A B\nDHL  Paket 12345\n"),
              (std::vector<std::string>{"DHL", "Paket", "An:", "Herr", "12345"}));
    EXPECT_TRUE(distinct_words(" \n ").empty());
}
