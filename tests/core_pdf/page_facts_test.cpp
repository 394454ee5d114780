/*
 * Checks what is read from the first page of a PDF, its size in points and its text, and how a
 * template is chosen from those facts. Generated one-page and two-page files cover rotation,
 * missing text and text that was not asked for; broken and absent files must throw. The last test
 * feeds the facts of real labels into the template choice and is skipped where that corpus is not
 * installed. Texts are compared after folding, the form used for matching.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "core_pdf/page_facts.h"
#include "core_store/template_match.h"
#include "core_types/utf8_path.h"
#include "fixtures.h"
#include "temp_home.h"

using namespace velmaris;
using namespace velmaris::test;

namespace {

// The text goes into a PDF string as it is, so it must not hold unbalanced parentheses or
// backslashes. An empty text leaves the page without content.
FixturePage page_with_text(double w, double h, int rotate, const std::string& text)
{
    FixturePage page;
    page.width_pt = w;
    page.height_pt = h;
    page.rotate = rotate;
    if (!text.empty())
        page.content = "BT /F1 14 Tf 40 60 Td (" + text + ") Tj ET";
    return page;
}

}  // namespace

TEST(FirstPageFacts, SizeAndTextOfGeneratedPages)
{
    struct Row {
        const char* name;
        std::vector<FixturePage> pages;
        bool with_text;
        double width_pt, height_pt;
        std::string text;  // folded
    };
    const Row rows[] = {
        {"A4 with text", {page_with_text(595.276, 841.89, 0, "DHL Paket")}, true, 595.276, 841.89, "dhl paket"},
        {"text not asked for", {page_with_text(595.276, 841.89, 0, "DHL Paket")}, false, 595.276, 841.89, ""},
        {"4x6 in turned by /Rotate", {page_with_text(288, 432, 90, "UPS")}, true, 432, 288, "ups"},
        {"only the first page counts", {page_with_text(288, 432, 0, "Aras"), page_with_text(595, 842, 0, "DHL")},
         true, 288, 432, "aras"},
        {"no text layer", {half_black_page(200, 300)}, true, 200, 300, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so the same file name can be used again.
        const std::string path = make_temp_dir() + "/sayfa.pdf";
        write_fixture_pdf(path, row.pages);
        const PageFacts facts = read_first_page_facts(path, row.with_text);
        // Sizes such as 595.276 may be rounded on their way through the file, hence the tolerance.
        EXPECT_NEAR(facts.width_pt, row.width_pt, 0.01);
        EXPECT_NEAR(facts.height_pt, row.height_pt, 0.01);
        EXPECT_EQ(fold_for_match(facts.text), row.text);
    }
}

TEST(FirstPageFacts, UnreadableFilesFailWithTheirMessage)
{
    const std::string dir = make_temp_dir();
    // Only the header line looks like a PDF; no objects or pages follow. The second path below
    // does not exist at all.
    write_file_bytes(dir + "/bozuk.pdf", "%PDF-1.4 bu bir PDF değil");
    EXPECT_THROW(read_first_page_facts(dir + "/bozuk.pdf", true), std::runtime_error);
    EXPECT_THROW(read_first_page_facts(dir + "/yok.pdf", true), std::runtime_error);
}

// The real carriers' labels hold no text layer (their words are drawn as shapes): they are
// told apart by their page size alone, two sizes a millimetre apart included.
TEST(FirstPageFacts, CarrierLabelsChooseTheirTemplateBySize)
{
    if (corpus_files("carrier-labels").empty())
        GTEST_SKIP() << corpus_missing_message();
    TemplatesTable table;
    // One area covering the whole page, and a rule with a size in points and a text.
    const auto size_rule = [](double w, double h) {
        TemplateRecord record{{{0.0, 0.0, 1.0, 1.0}}, std::nullopt, std::nullopt};
        record.match = TemplateMatch{w, h, "Paket"};  // the text cannot be read: the size decides
        return record;
    };
    table.put("Briefmarke", size_rule(113.5, 175.7));
    table.put("DHL Privat", size_rule(175.7, 411.1));  // stored turned
    table.put("DHL NL", size_rule(309.1, 175.7));
    table.put("DHL EU", size_rule(552.7, 175.7));
    struct Row {
        const char* file;
        // "Genel" is the fallback handed to choose_template, so it stands for labels whose size
        // fits no rule.
        const char* chosen;
    };
    const Row rows[] = {
        {"deutsche_post__briefmarke.pdf", "Briefmarke"},
        {"deutsche_post__briefmarke_bogen.pdf", "Briefmarke"},
        {"deutsche_post__briefmarke_short.pdf", "Genel"},
        {"deutsche_post__briefmarke_adresse.pdf", "Genel"},
        {"dhl__dhl_privat.pdf", "DHL Privat"},
        {"dhl_netherlands__dhl_nl.pdf", "DHL NL"},
        {"dhl__dhl_international_eu_privat.pdf", "DHL EU"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const PageFacts facts = read_first_page_facts(corpus_dir() + "/carrier-labels/" + row.file, true);
        EXPECT_EQ(fold_for_match(facts.text), "");
        const TemplateChoice choice = choose_template(table, "Genel", facts);
        EXPECT_EQ(choice.name, row.chosen);
        // No second template may claim the same page, or the sizes would not be telling the labels
        // apart.
        EXPECT_TRUE(choice.others.empty());
    }
}
