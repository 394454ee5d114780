/*
 * Tests the barcode search as a whole and in its steps. Most labels are written as PDF pages and
 * rendered, then read either whole at a chosen reduction with read_barcodes or inside one area for
 * one symbology with read_barcodes_in. The steps tested alone are the reduced gray search copy,
 * the first look that reports bars or blocks on such a copy, and the boxes of connected blobs in a
 * mask. Since the first look narrows the search, its results are compared with a search under
 * Look::everything, which goes without it. Random pixels come from OpenCV's generators, and the
 * expected values for them are computed separately in the tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "code_fixtures.h"
#include "core_barcode/barcode_reader.h"
#include "core_barcode/first_look.h"
#include "label_forms.h"
#include "temp_home.h"

using namespace velmaris;
using test::CodeSpec;

namespace {

// The name goes into the failure trace. The module width in the spec also decides at which
// reductions the case is tried and how far the found position may be off.
struct SymbolCase {
    const char* name;
    CodeSpec spec;
};

const SymbolCase symbol_cases[] = {
    {"Code 128, 3 px modules", {Symbology::code128, "VLM-0034043416", 3}},
    {"Code 128, 4 px modules", {Symbology::code128, "JJD0001234567", 4}},
    {"Code 128, 6 px modules", {Symbology::code128, "00340434161234567890", 6}},
    {"Code 128, 9 px modules", {Symbology::code128, "LP000000000DE", 9}},
    {"Code 39", {Symbology::code39, "VELMARIS-39", 5}},
    {"EAN-13", {Symbology::ean13, "4006381333931", 5}},
    {"ITF", {Symbology::itf, "00012345678905", 6}},
    {"DataMatrix, small, off the middle", {Symbology::datamatrix, "DM-0034043416", 6}},
    {"DataMatrix", {Symbology::datamatrix, "Sicherheit 1234567890123456789012345678901234567890123456", 8}},
    {"QR Code", {Symbology::qr_code, "https://velmaris.example/t/0034043416", 7}},
    {"PDF417", {Symbology::pdf417, "VELMARIS PDF417 0034043416", 5}},
    {"Aztec", {Symbology::aztec, "AZTEC 0034043416", 8}},
};

// Each call writes label.pdf into a directory it asks make_temp_dir for and returns the rendered
// page. With an empty list the page has no code but is not blank: the first-look test uses it as
// text and a frame.
LabelImage plain_label(const std::vector<CodeSpec>& codes)
{
    const std::string path = test::make_temp_dir("codes") + "/label.pdf";
    test::write_fixture_pdf(path, {test::code_label_page(codes)});
    return test::plain_page(path);
}

}  // namespace

TEST(BarcodeReaderTest, EverySymbologyReadsWithItsNameTextAndPlace)
{
    for (const SymbolCase& c : symbol_cases) {
        SCOPED_TRACE(c.name);
        const LabelImage label = plain_label({c.spec});
        // At full size each case is tried. At a reduction of 3 the limit is 4 px a module: 4 * 3 =
        // 12 is not below 4 * 3, while 3 * 3 = 9 is, so the 3 px Code 128 is skipped there.
        for (int reduce : {1, 3}) {
            // A reduced copy keeps at least a pixel and a third a module.
            if (c.spec.module_px * 3 < 4 * reduce)
                continue;
            const BarcodeList found = read_barcodes(label, reduce);
            // Stops the test before found[0] is touched if nothing was read, and also rejects a
            // second, invented code.
            ASSERT_EQ(found.size(), 1u) << "reduce " << reduce << ": " << test::code_names(found);
            EXPECT_EQ(found[0].symbology, c.spec.symbology);
            EXPECT_EQ(found[0].text, c.spec.text);
            // The symbol starts 24.37 pt from the left edge: about 203 px at 600 dpi (zbar
            // places a linear code where its scan lines found the first edges).
            EXPECT_NEAR(found[0].box.x, 203, 12 * reduce + 3 * c.spec.module_px) << "reduce " << reduce;
            // Read again inside its own box: the check the guard makes at full size.
            const cv::Rect wide(found[0].box.x - 80, found[0].box.y - 80, found[0].box.width + 160,
                                found[0].box.height + 160);
            // The 80 px added on each side leave white paper around the symbol, which readers need
            // to find its edges. For a code found at x = 203 the area starts at 123.
            const BarcodeList inside = read_barcodes_in(label, wide, c.spec.symbology);
            ASSERT_EQ(inside.size(), 1u) << "reduce " << reduce;
            EXPECT_TRUE(inside[0].same_code(found[0]));
            // The & of two cv::Rect is their intersection, with area 0 when they are apart. A box
            // counted from the corner of the searched area would be shifted by that corner's
            // position.
            EXPECT_TRUE((inside[0].box & found[0].box).area() > 0) << "boxes are given in the label's pixels";
        }
    }
}

TEST(BarcodeReaderTest, SeveralCodesOnOneLabelAreAllFound)
{
    // Three symbologies with different module widths share the page, so the search must go on
    // after its first hit and across kinds of code.
    const LabelImage label = plain_label({{Symbology::code128, "JJD0001234567", 5},
                                          {Symbology::datamatrix, "SC-4711", 8},
                                          {Symbology::qr_code, "QR-4711", 7}});
    // Comparing one string covers the number of codes, their symbologies and their texts together,
    // so an extra hit fails as surely as a missing one.
    EXPECT_EQ(test::code_names(read_barcodes(label, 3)),
              "Code 128:JJD0001234567, DataMatrix:SC-4711, QR Code:QR-4711");
    // Reading inside an area finds only the symbology asked for.
    EXPECT_EQ(test::code_names(read_barcodes_in(label, cv::Rect(0, 0, label.cols, label.rows), Symbology::qr_code)),
              "QR Code:QR-4711");
}

TEST(BarcodeReaderTest, LabelsWithoutAReadableCodeGiveNothing)
{
    EXPECT_TRUE(read_barcodes(plain_label({}), 1).empty());
    // The true flag makes the fixture draw a code that is there to see but must not decode; an
    // empty result is expected, not a partial or guessed text.
    EXPECT_TRUE(read_barcodes(plain_label({{Symbology::code128, "JJD0001234567", 5, true}}), 1).empty());
    EXPECT_TRUE(read_barcodes(plain_label({{Symbology::datamatrix, "SC-4711", 8, true}}), 1).empty());
}

TEST(BarcodeReaderTest, OddRastersGiveNothingAndNeverFail)
{
    // The upper bound of randu is exclusive, so 256 covers the full byte range 0 to 255.
    cv::Mat noise(600, 800, CV_8UC1);
    cv::randu(noise, 0, 256);
    // These stand for an absent image, rasters too small to reduce (2 rows / 3 leaves 0), solid
    // black, a 16-bit depth, a fourth channel and memory that is not contiguous.
    const std::vector<cv::Mat> rasters = {
        cv::Mat(),
        cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)),
        cv::Mat(2, 500, CV_8UC3, cv::Scalar(255, 255, 255)),
        cv::Mat(400, 300, CV_8UC1, cv::Scalar(0)),
        cv::Mat(50, 50, CV_16UC1, cv::Scalar(1000)),
        cv::Mat(50, 50, CV_8UC4, cv::Scalar(0, 0, 0, 255)),
        noise,
        noise(cv::Rect(13, 7, 301, 203)),  // a view with a row stride
    };
    for (const cv::Mat& m : rasters) {
        // The first area reaches past the raster on its sides and the second has no size; both
        // must give an empty list instead of an OpenCV range error. The whole-raster reads just
        // have to return, and their results are not compared.
        EXPECT_NO_THROW({
            const BarcodeList a = read_barcodes(m, 1);
            const BarcodeList b = read_barcodes(m, 3);
            const BarcodeList c = read_barcodes_in(m, cv::Rect(-10, -10, 5000, 5000), Symbology::code128);
            const BarcodeList d = read_barcodes_in(m, cv::Rect(40, 40, 0, 0), Symbology::datamatrix);
            EXPECT_TRUE(c.empty() && d.empty());
        });
    }
}

TEST(BarcodeReaderTest, SearchCopyIsTheRoundedMeanOfEachBlockTable)
{
    // Each pixel of the reduced copy is the mean of its block rounded half up, as INTER_AREA
    // gives it, at every width (whole vector blocks, ragged ends) and from gray or colour.
    struct Case {
        const char* name;
        int w, h, reduce, channels;
    } cases[] = {{"gray, by 3, ragged", 151, 10, 3, 1}, {"gray, by 3, whole blocks", 96, 6, 3, 1},
                 {"gray, by 3, narrow", 44, 7, 3, 1},   {"colour, by 3", 100, 9, 3, 3},
                 {"gray, by 2", 67, 5, 2, 1},            {"colour, by 4", 90, 12, 4, 3}};
    // A fixed seed gives the same pixels on each run, so a failing coordinate can be found again.
    cv::RNG rng(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image(c.h, c.w, c.channels == 1 ? CV_8UC1 : CV_8UC3);
        rng.fill(image, cv::RNG::UNIFORM, 0, 256);
        // This shares the pixels of image. For colour input, cvtColor needs a one-channel result
        // and allocates a new buffer, so image keeps its colours for search_copy.
        cv::Mat gray = image;
        if (c.channels == 3)
            cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
        // The channel order must match COLOR_BGR2GRAY above: with red and blue exchanged the gray
        // weights would fall on the wrong channels.
        const cv::Mat copy = search_copy(image, c.reduce, ChannelOrder::bgr);
        // Columns and rows that do not fill a block are dropped: 151 x 10 reduced by 3 gives 50 x
        // 3, and the last column and last row count for nothing.
        ASSERT_EQ(copy.size(), cv::Size(c.w / c.reduce, c.h / c.reduce));
        const int area = c.reduce * c.reduce;
        for (int y = 0; y < copy.rows; ++y)
            for (int x = 0; x < copy.cols; ++x) {
                int sum = 0;
                for (int dy = 0; dy < c.reduce; ++dy)
                    for (int dx = 0; dx < c.reduce; ++dx)
                        sum += gray.at<std::uint8_t>(y * c.reduce + dy, x * c.reduce + dx);
                // Adding half the area before the integer division rounds to the nearest value.
                // With 9 pixels, a sum of 13 gives 17 / 9 = 1 and 14 gives 18 / 9 = 2; with 4
                // pixels the tie 6 gives 8 / 4 = 2. The assertion stops at the first wrong pixel
                // instead of reporting thousands.
                ASSERT_EQ(int(copy.at<std::uint8_t>(y, x)), (sum + area / 2) / area) << x << "," << y;
            }
    }
}

namespace {

// A page of the invoice kind: a ruled table of rows of small text, no code.
LabelImage invoice_label()
{
    test::FixturePage page;
    page.width_pt = 320;
    page.height_pt = 220;
    std::string& c = page.content;
    // Draws the frame from (10, 10) to (310, 210) and two column rules at x = 150 and x = 230.
    // Long straight lines like these are what a search for bars could mistake for a code.
    c += "0.5 w 10 10 300 200 re S 150 10 m 150 210 l S 230 10 m 230 210 l S\n";
    char buf[200];
    // Sixteen rows at a pitch of 12 pt stay inside the frame: the first rule is at y = 198 and the
    // last at 198 - 180 = 18, above the bottom edge at 10.
    for (int r = 0; r < 16; ++r) {
        // Each Td moves relative to the one before, so the texts start at x = 14, 154 and 234,
        // each 4 pt to the right of a vertical line. Every text sits 3 pt above its row's rule.
        std::snprintf(buf, sizeof buf, "10 %d m 310 %d l S BT /F1 8 Tf 14 %d Td (Urun %02d aciklama satiri) Tj 140 0 Td "
                                       "(%d) Tj 80 0 Td (%d,90 TL) Tj ET\n",
                      198 - 12 * r, 198 - 12 * r, 201 - 12 * r, r, 1 + r % 4, 10 + 3 * r);
        c += buf;
    }
    const std::string path = test::make_temp_dir("codes") + "/invoice.pdf";
    test::write_fixture_pdf(path, {page});
    return test::plain_page(path);
}

// Lines of text from 6 to 24 points, no code: letters as dense as modules.
LabelImage text_sizes_label()
{
    test::FixturePage page;
    page.width_pt = 320;
    page.height_pt = 220;
    char buf[200];
    // PDF counts y upwards, so the lines run down from 200. Each step is the size just drawn plus
    // 4: 200, 190, 178, 164, 148, 130, 110 and 86 for the 24 pt line.
    int y = 200;
    for (int pt : {6, 8, 10, 12, 14, 16, 20, 24}) {
        std::snprintf(buf, sizeof buf, "BT /F1 %d Tf 10 %d Td (Gonderici: Velmaris Lojistik A.S. mmm 0212 555) Tj ET\n", pt, y);
        page.content += buf;
        y -= pt + 4;
    }
    const std::string path = test::make_temp_dir("codes") + "/text.pdf";
    test::write_fixture_pdf(path, {page});
    return test::plain_page(path);
}

// The result keeps the size of the input, so corners turned out of the raster are cut off, and the
// areas that open up are filled with white like paper. A code must lie far enough inside to
// survive the angle used.
cv::Mat turned(const cv::Mat& image, double degrees)
{
    // Dividing by 2.0f keeps the half pixel for odd sizes; an integer division would move the
    // centre.
    const cv::Point2f centre(image.cols / 2.0f, image.rows / 2.0f);
    cv::Mat out;
    cv::warpAffine(image, out, cv::getRotationMatrix2D(centre, degrees, 1.0), image.size(), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar::all(255));
    return out;
}

}  // namespace

TEST(BarcodeReaderTest, FirstLookSeesEveryKindOfCodeAndNothingInTextOrOnBlankPaper)
{
    // The first look may see a code where there is none (it only costs the search's time),
    // never miss one: each code must be seen as its kind, turned, small or faded as well.
    // Text and the rules of a table are neither bars nor the figures of a 2-D code.
    const LabelImage code128 = plain_label({{Symbology::code128, "JJD0001234567", 4}});
    const LabelImage qr = plain_label({{Symbology::qr_code, "QR-4711", 7}});
    cv::Mat upright;
    cv::rotate(code128, upright, cv::ROTATE_90_CLOCKWISE);
    // The last two values name the one flag that must be set. The other flag is left unchecked,
    // because seeing too much is allowed.
    enum class Sees { nothing, bars, blocks };
    struct Case {
        const char* name;
        cv::Mat label;
        Sees sees;
    } cases[] = {
        {"blank", cv::Mat(660, 960, CV_8UC3, cv::Scalar::all(255)), Sees::nothing},
        {"blank gray paper", cv::Mat(660, 960, CV_8UC3, cv::Scalar::all(200)), Sees::nothing},
        {"text and a frame", plain_label({}), Sees::nothing},
        {"invoice table", invoice_label(), Sees::nothing},
        {"text of 6 to 24 points", text_sizes_label(), Sees::nothing},
        {"Code 128", code128, Sees::bars},
        {"Code 128 unreadable on input", plain_label({{Symbology::code128, "JJD0001234567", 5, true}}), Sees::bars},
        {"Code 128, faded ink", plain_label({{Symbology::code128, "JJD0001234567", 5, false, 0.6}}), Sees::bars},
        {"Code 128 turned upright", upright, Sees::bars},
        {"Code 128 turned 20 degrees", turned(code128, 20), Sees::bars},
        {"Code 128 turned 60 degrees", turned(code128, 60), Sees::bars},
        {"Code 39", plain_label({{Symbology::code39, "VELMARIS-39", 5}}), Sees::bars},
        {"EAN-13", plain_label({{Symbology::ean13, "4006381333931", 5}}), Sees::bars},
        {"ITF", plain_label({{Symbology::itf, "00012345678905", 6}}), Sees::bars},
        {"tiny DataMatrix", plain_label({{Symbology::datamatrix, "DM-1", 4}}), Sees::blocks},
        {"DataMatrix, large modules", plain_label({{Symbology::datamatrix, "SC-4711", 20}}), Sees::blocks},
        {"DataMatrix turned 30 degrees", turned(plain_label({{Symbology::datamatrix, "DM-0034043416", 6}}), 30),
         Sees::blocks},
        {"QR Code", qr, Sees::blocks},
        {"QR Code turned 45 degrees", turned(qr, 45), Sees::blocks},
        {"QR Code, faded ink", plain_label({{Symbology::qr_code, "QR-4711", 7, false, 0.6}}), Sees::blocks},
        {"PDF417", plain_label({{Symbology::pdf417, "VELMARIS PDF417 0034043416", 5}}), Sees::blocks},
        {"PDF417, small modules", plain_label({{Symbology::pdf417, "VELMARIS PDF417 0034043416", 4}}), Sees::blocks},
        {"Aztec", plain_label({{Symbology::aztec, "AZTEC 0034043416", 8}}), Sees::blocks},
    };
    for (const Case& c : cases) {
        // The look is taken on a copy reduced by 3, the same reduction the comparison tests below
        // use for reading.
        const FirstLook seen = first_look(search_copy(c.label, 3));
        switch (c.sees) {
        case Sees::nothing:
            // Stricter than the other cases: both flags must be off. The extra parentheses keep
            // the macro from splitting its arguments at the comma inside the braces.
            EXPECT_EQ(seen, (FirstLook{false, false})) << c.name;
            break;
        case Sees::bars:
            EXPECT_TRUE(seen.bars) << c.name;
            break;
        case Sees::blocks:
            EXPECT_TRUE(seen.blocks) << c.name;
            break;
        }
    }
    EXPECT_EQ(first_look(cv::Mat()), (FirstLook{false, false}));
    // A copy of 3 x 3 pixels is black throughout and so has no edge that could count as a bar or a
    // block.
    EXPECT_EQ(first_look(cv::Mat(3, 3, CV_8UC1, cv::Scalar(0))), (FirstLook{false, false}));
    // Copies of every small size, striped and noisy, a view with a row stride among them.
    cv::Mat noise(70, 70, CV_8UC1);
    // Filled once at 70 x 70, the largest size of the loop below, so the views taken from its
    // corner stay inside it.
    cv::randu(noise, 0, 256);
    // Widths run 1, 4, 7 up to 70 and heights 1, 6, 11 up to 66, so a size that is no multiple of
    // some block length comes up often.
    for (int w = 1; w <= 70; w += 3)
        for (int h = 1; h <= 70; h += 5) {
            cv::Mat stripes(h, w, CV_8UC1);
            // Columns 0, 3, 6 and so on are black and the rest white, the densest regular bars in
            // this test. What the look reports for them is left open; it just must not throw.
            for (int x = 0; x < w; ++x)
                stripes.col(x).setTo(x % 3 ? 255 : 0);
            EXPECT_NO_THROW(first_look(stripes));
            EXPECT_NO_THROW(first_look(noise(cv::Rect(0, 0, w, h))));
        }
}

TEST(BarcodeReaderTest, WhereTheFirstLookSeesNothingNoCodeIsLost)
{
    // The same codes with the first look and without it, also where it sees one kind only.
    const std::vector<std::vector<CodeSpec>> labels = {
        {},
        {{Symbology::code128, "JJD0001234567", 5}, {Symbology::datamatrix, "SC-4711", 8}},
        {{Symbology::qr_code, "QR-4711", 7}},
        {{Symbology::ean13, "4006381333931", 5}},
    };
    // The labels cover no code, both kinds together, blocks alone and bars alone, so a search
    // skipped by mistake shows up as a missing name.
    for (const auto& codes : labels) {
        const LabelImage label = plain_label(codes);
        EXPECT_EQ(test::code_names(read_barcodes(label, 3)),
                  test::code_names(read_barcodes(label, 3, ChannelOrder::bgr, Look::everything)));
    }
    // zbar scans only the lines the first look saw crossing bars: codes whose bars run
    // across the rows, down the columns, or slanted between, alone, two alike, or one each way.
    const LabelImage code128 = plain_label({{Symbology::code128, "JJD0001234567", 4}});
    const LabelImage both = plain_label({{Symbology::code128, "JJD0001234567", 4}, {Symbology::ean13, "4006381333931", 5}});
    // The two rotations go opposite ways, so upright bars are met in both directions of reading.
    cv::Mat upright, both_upright;
    cv::rotate(code128, upright, cv::ROTATE_90_CLOCKWISE);
    cv::rotate(both, both_upright, cv::ROTATE_90_COUNTERCLOCKWISE);
    // One code across the rows beside another down the columns.
    cv::Mat ean_upright;
    cv::rotate(plain_label({{Symbology::ean13, "4006381333931", 5}}), ean_upright, cv::ROTATE_90_CLOCKWISE);
    // The canvas is as high as the taller label and as wide as both together. Its white ground
    // fills the strip under the shorter one.
    cv::Mat side_by_side(std::max(code128.rows, ean_upright.rows), code128.cols + ean_upright.cols, CV_8UC3,
                         cv::Scalar::all(255));
    code128.copyTo(side_by_side(cv::Rect(0, 0, code128.cols, code128.rows)));
    // The view starts where the first label ends. It has to match the source in size and type for
    // copyTo to fill side_by_side itself.
    ean_upright.copyTo(side_by_side(cv::Rect(code128.cols, 0, ean_upright.cols, ean_upright.rows)));
    for (const cv::Mat& label : {code128, upright, both_upright, side_by_side, turned(code128, 20), turned(code128, 40),
                                 turned(code128, -40), turned(both, 15), turned(both, 35), turned(both, 80)}) {
        const std::string without = test::code_names(read_barcodes(label, 3, ChannelOrder::bgr, Look::everything));
        // Without this, two searches that both found nothing would agree and pass. code_names
        // gives "-" for an empty list, as the invoice checks below show.
        EXPECT_NE(without, "-");
        EXPECT_EQ(test::code_names(read_barcodes(label, 3)), without);
    }
    // Shows the opposite risk: neither the narrowed nor the full search may read a code out of
    // rules and text.
    const LabelImage invoice = invoice_label();
    EXPECT_EQ(test::code_names(read_barcodes(invoice, 3)), "-");
    EXPECT_EQ(test::code_names(read_barcodes(invoice, 3, ChannelOrder::bgr, Look::everything)), "-");
}

TEST(BarcodeReaderTest, BlobBoxesAreThoseOfEveryBlobTouchingByCornersInTheOrderOfItsFirstPixel)
{
    // Builds a black mask with the given x, y, width, height rectangles set to 255. They must lie
    // inside w x h, since taking a view outside the raster raises an error.
    const auto mask = [](int w, int h, std::initializer_list<cv::Rect> set) {
        cv::Mat m(h, w, CV_8UC1, cv::Scalar(0));
        for (const cv::Rect& r : set)
            m(r).setTo(255);
        return m;
    };
    // With the next two lines this makes a wall one pixel thick, a 5 x 5 hole, and a single pixel
    // in the middle of it that touches no part of the wall.
    cv::Mat ring = mask(9, 9, {{1, 1, 7, 7}});
    ring(cv::Rect(2, 2, 5, 5)).setTo(0);
    ring.at<std::uint8_t>(4, 4) = 255;
    // Boxes are expected in the order in which a scan by rows first meets each blob. In "two apart
    // on one row" the right blob starts in row 0 and the left one in row 1, so the right one is
    // listed first. In the corner case the pixels (1, 1) and (2, 2) touch diagonally, which joins
    // both parts into one 5 x 4 box.
    struct Case {
        const char* name;
        cv::Mat mask;
        std::vector<cv::Rect> boxes;
    } cases[] = {
        {"nothing set", mask(5, 4, {}), {}},
        {"one pixel in the corner", mask(5, 4, {{0, 0, 1, 1}}), {{0, 0, 1, 1}}},
        {"touching by a corner", mask(5, 4, {{0, 0, 2, 2}, {2, 2, 3, 2}}), {{0, 0, 5, 4}}},
        {"two apart on one row", mask(7, 3, {{0, 1, 2, 1}, {4, 0, 3, 3}}), {{4, 0, 3, 3}, {0, 1, 2, 1}}},
        {"a U joined at its foot", mask(7, 5, {{0, 0, 1, 4}, {6, 0, 1, 4}, {0, 4, 7, 1}}), {{0, 0, 7, 5}}},
        {"a dot in a ring's hole", ring, {{1, 1, 7, 7}, {4, 4, 1, 1}}},
        {"at the raster's far edges", mask(6, 6, {{5, 0, 1, 6}, {0, 5, 4, 1}}), {{5, 0, 1, 6}, {0, 5, 4, 1}}},
        {"a value other than 255", mask(4, 4, {{1, 1, 2, 2}}) / 255, {{1, 1, 2, 2}}},
    };
    // One vector serves all calls, so blob_boxes must replace what the last call left in it;
    // appending would fail the second case that follows a non-empty one.
    std::vector<cv::Rect> boxes;
    for (const Case& c : cases) {
        detail::blob_boxes(c.mask, boxes);
        EXPECT_EQ(boxes, c.boxes) << c.name;
    }
    // Noise of every density against OpenCV's labelling, which numbers blobs in the same order.
    cv::RNG rng(7);
    for (int density : {5, 30, 50, 70, 95})
        for (const cv::Size size : {cv::Size(1, 1), cv::Size(37, 1), cv::Size(1, 29), cv::Size(64, 48), cv::Size(301, 203)}) {
            cv::Mat noise(size, CV_8UC1);
            // Values run from 0 to 99, so the comparison below sets about density percent of the
            // pixels: at 5, the values 0 to 4.
            rng.fill(noise, cv::RNG::UNIFORM, 0, 100);
            const cv::Mat set = noise < density;
            cv::Mat labels, stats, centroids;
            // The 8 asks for neighbours by corner as well as by side, the same joining that
            // blob_boxes is tested for.
            const int n = cv::connectedComponentsWithStats(set, labels, stats, centroids, 8, CV_32S, cv::CCL_WU);
            // Label 0 is the background and n counts it, so the blobs are 1 to n - 1; a mask with
            // nothing set gives an empty list.
            std::vector<cv::Rect> expected;
            for (int i = 1; i < n; ++i)
                expected.emplace_back(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                                      stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
            // The whole lists are compared, so a right set of boxes in another order fails too.
            detail::blob_boxes(set, boxes);
            EXPECT_EQ(boxes, expected) << density << " % of " << size;
        }
}
