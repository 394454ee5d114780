// Codes that a frame cuts through: read on the page, only part of them inside the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "code_fixtures.h"
#include "core_barcode/frame_cut.h"
#include "label_forms.h"
#include "temp_home.h"

using namespace velmaris;

namespace {

// A label page at 600 dpi with a Code 128 above a QR Code, and where each lies on it.
struct CodePage {
    LabelImage page;
    cv::Rect linear;
    cv::Rect matrix;
};

// The page is rendered and read on the first call and kept for later ones. A code that does not
// read leaves its rectangle empty, which the test asserts on before it builds frames from it.
const CodePage& code_page()
{
    static const CodePage page = [] {
        const std::string path = test::make_temp_dir("cut") + "/label.pdf";
        test::write_fixture_pdf(path, {test::code_label_page({{Symbology::code128, "JJD0001234567", 5},
                                                              {Symbology::qr_code, "QR-4711", 7}})});
        CodePage p;
        p.page = test::plain_page(path);
        // Whatever is not a Code 128 goes to `matrix`; that is enough here, as the page holds one
        // code of each kind.
        for (const Barcode& code : read_barcodes(p.page))
            (code.symbology == Symbology::code128 ? p.linear : p.matrix) = code.box;
        return p;
    }();
    return page;
}

// The origin moves out by `by`, so the size has to grow by twice that for the far sides to move
// out as well.
cv::Rect grown(const cv::Rect& r, int by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// One string for a whole result, such as "1:QR Code 'QR-4711'", with the frame's index from 0 in
// front; empty when nothing is cut. Comparing it checks the frame, the code and the number of cuts
// at once.
std::string cut_names(const std::vector<CutCode>& cuts)
{
    std::string out;
    for (const CutCode& c : cuts)
        out += (out.empty() ? "" : ", ") + std::to_string(c.frame) + ":" + cut_code_text(c);
    return out;
}

}  // namespace

TEST(FrameCutTest, CodesAFrameCutsThroughAreFoundAndWholeOnesAreNot)
{
    const CodePage& p = code_page();
    ASSERT_FALSE(p.linear.empty());
    ASSERT_FALSE(p.matrix.empty());
    // The 60 px around both codes keep them whole in a frame, except on the side where a row moves
    // the edge inwards.
    const cv::Rect both = grown(p.linear | p.matrix, 60);
    const cv::Rect l = p.linear;
    const cv::Rect m = p.matrix;
    struct Row {
        const char* name;
        std::vector<cv::Rect> frames;
        std::string cut;
    };
    // Half the width takes bars away from the Code 128, so it counts as cut; half its height
    // leaves a part of every bar in the frame, so it does not. The QR Code is cut by either. An
    // edge only 2 px inside a code still leaves it whole.
    const Row rows[] = {
        {"one frame around both codes", {both}, ""},
        {"each code in a frame of its own", {grown(l, 40), grown(m, 40)}, ""},
        {"frame ends in the middle of the bars", {{both.x, both.y, l.x + l.width / 2 - both.x, both.height}},
         "0:Code 128 'JJD0001234567'"},
        {"frame starts in the middle of the bars", {{l.x + l.width / 2, both.y, both.br().x - l.x - l.width / 2, both.height}},
         "0:Code 128 'JJD0001234567'"},
        {"bars cut shorter still scan", {{both.x, l.y + l.height / 2, both.width, both.br().y - l.y - l.height / 2}}, ""},
        {"frame over the lower half of the QR code", {{both.x, m.y + m.height / 2, both.width, both.br().y - m.y - m.height / 2}},
         "0:QR Code 'QR-4711'"},
        {"second frame cuts, first is whole", {grown(l, 40), {m.x - 40, m.y - 40, m.width / 2 + 40, m.height + 80}},
         "1:QR Code 'QR-4711'"},
        {"frame beside the codes", {{both.br().x + 20, both.y, 200, 200}}, ""},
        {"frame edge within a sliver of the codes", {{std::min(l.x, m.x) + 2, both.y, both.br().x - std::min(l.x, m.x) - 2, both.height}},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cut_names(find_cut_codes(p.page, row.frames)), row.cut);
    }
}

// Uses boxes set by hand instead of a rendered page, so the direction of the bars can be chosen,
// unknown included.
TEST(FrameCutTest, ALinearCodeCountsOnlyWhenItsBarsAreCut)
{
    // Boxes as read: a Code 128 with vertical bars, 400 x 100 px at (100, 100).
    Barcode vertical;
    vertical.symbology = Symbology::code128;
    vertical.text = "V";
    vertical.box = {100, 100, 400, 100};
    vertical.bars = Bars::vertical;
    Barcode horizontal = vertical;
    horizontal.text = "H";
    horizontal.box = {100, 100, 100, 400};
    horizontal.bars = Bars::horizontal;
    Barcode unknown = vertical;
    unknown.text = "U";
    unknown.bars = Bars::unknown;
    const cv::Rect left_half(0, 0, 300, 1000);  // cuts across x = 300
    const cv::Rect top_half(0, 0, 1000, 150);   // cuts across y = 150
    struct Row {
        const char* name;
        Barcode code;
        cv::Rect frame;
        bool cut;
    };
    // The edge at x = 300 lies within the vertical code's 100 to 500 and drops bars; the one at y
    // = 150 lies within its 100 to 200 and only shortens them. With the direction unknown, that
    // same y = 150 has to count as a cut, since it may run across the bars.
    const Row rows[] = {
        {"vertical bars, cut across", vertical, left_half, true},
        {"vertical bars, cut shorter", vertical, top_half, false},
        {"horizontal bars, cut across", horizontal, top_half, true},
        {"horizontal bars, cut shorter", horizontal, left_half, false},
        {"bars of unknown direction, any cut", unknown, top_half, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One code against one frame, so the result holds one entry or none.
        EXPECT_EQ(codes_cut_by_frames({row.code}, {row.frame}).size(), row.cut ? 1u : 0u);
    }
}
