#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "core_pdf/mupdf_boundary.h"
#include "core_pdf/label_cost.h"
#include "core_pdf/page_engine.h"
#include "core_pdf/page_schedule.h"
#include "core_pdf/pdf_processor.h"
#include "temp_home.h"

#include <opencv2/imgproc.hpp>

// The multi-threaded engine against the plain path (whole-page
// render, crop views, enhance_barcode, one page at a time): the same images pixel for
// pixel, in the same order, and the same first error.

using namespace velmaris;
using test::Outcome;
using test::run;
namespace fs = std::filesystem;

namespace {

// Files whose later pages MuPDF draws differently when an earlier page was drawn before
// in the same open document (font state carried from page to page): the plain path has
// that history, a worker drawing the page in its own copy of the document does not.
// Measured: pr4922.pdf page 2 differs in 18 bytes between "after page 1" and "alone".
const char* const kHistoryDependent[] = {"pr4922.pdf"};

bool history_dependent(const std::string& file)
{
    for (const char* name : kHistoryDependent)
        if (fs::path(file).filename() == name)
            return true;
    return false;
}

// Empty when equal, else what differs. `tolerance`: share of bytes that may differ.
std::string difference(const Outcome& plain, const Outcome& fast, double tolerance = 0.0)
{
    if (plain.failed != fast.failed || plain.message != fast.message)
        return "plain: '" + plain.message + "' fast: '" + fast.message + "'";
    if (plain.images.size() != fast.images.size())
        return "image count " + std::to_string(plain.images.size()) + " vs " + std::to_string(fast.images.size());
    for (std::size_t i = 0; i < plain.images.size(); ++i) {
        const cv::Mat& a = plain.images[i];
        const cv::Mat& b = fast.images[i];
        if (a.size() != b.size() || a.type() != b.type())
            return "image " + std::to_string(i) + " size or type";
        if (!a.empty() && cv::countNonZero(cv::Mat(a != b).reshape(1)) > tolerance * double(a.total() * 3))
            return "image " + std::to_string(i) + " pixels";
    }
    return "";
}

struct Settings {
    const char* name;
    int threshold;
    bool sharpen, enable_threshold;
};

std::vector<LabelImage> engine_images(const PDFProcessor& p, const std::string& file, const RelativeRectList& rects,
                                      const Settings& s, const detail::EngineOptions& base)
{
    detail::EngineOptions o = base;
    o.threshold_val = s.threshold;
    o.sharpen = s.sharpen;
    o.enable_threshold = s.enable_threshold;
    return label_images(LabelSet(detail::run_engine(p.dpi, p.zoom, file, rects, o)));
}

// Few workers and a budget that lets one label run at a time: every wait and the
// ordering of results get exercised. Bands of three rows put band edges all over the
// thresholded labels, areas of sixteen rows put area edges all over the drawn ones.
detail::EngineOptions strained()
{
    detail::EngineOptions o;
    o.workers = 3;
    o.memory_budget = 1;
    o.band_rows = 3;
    o.area_rows = 16;
    return o;
}

void compare_over(const std::vector<std::string>& files, int dpi, const RelativeRectList& rects, const Settings& s,
                  int& compared, int& failures_matched)
{
    PDFProcessor p(dpi);
    for (const std::string& file : files) {
        SCOPED_TRACE(fs::path(file).filename().string() + " / " + s.name);
        const Outcome plain = run(
            [&] { return test::process_sequential(p, file, rects, s.threshold, s.sharpen, s.enable_threshold); });
        const Outcome fast_default = run([&] { return engine_images(p, file, rects, s, {}); });
        const Outcome fast_strained = run([&] { return engine_images(p, file, rects, s, strained()); });
        const double tolerance = history_dependent(file) ? 0.01 : 0.0;
        EXPECT_EQ(difference(plain, fast_default, tolerance), "");
        EXPECT_EQ(difference(plain, fast_strained, tolerance), "");
        ++compared;
        failures_matched += plain.failed ? 1 : 0;
    }
}

const RelativeRectList kRects = {RelativeRect{}, {0.1, 0.15, 0.6, 0.5}, {0.55, 0.5, 0.7, 0.7}};

}  // namespace

TEST(PdfEquivalenceTest, CorpusGivesTheSameImagesAndErrors)
{
    std::vector<std::string> files = test::corpus_files("pdfjs");
    const std::vector<std::string> labels = test::corpus_files("carrier-labels");
    if (files.empty() || labels.empty())
        GTEST_SKIP() << test::corpus_missing_message();
    files.insert(files.end(), labels.begin(), labels.end());
    int compared = 0, failures = 0;
    compare_over(files, 18, kRects, {"sharpen + threshold 180", 180, true, true}, compared, failures);
    // The colour branch shares the rendering; its own ordering is checked on the labels.
    compare_over(labels, 18, kRects, {"colour, sharpened", 180, true, false}, compared, failures);
    // At the real resolution the legibility guard remakes most carrier labels in another
    // form; both paths must choose the same one.
    compare_over(labels, 600, {RelativeRect{}}, {"600 dpi, sharpen + threshold 180", 180, true, true}, compared,
                 failures);
    compare_over(labels, 600, {RelativeRect{}}, {"600 dpi, colour, sharpened", 180, true, false}, compared, failures);
    std::printf("[ figure ] equivalence: %d file runs compared, %d of them with the same error\n", compared, failures);
}

TEST(PdfEquivalenceTest, FixturesGiveTheSameImagesAndErrors)
{
    const std::string dir = test::make_temp_dir("equiv");
    const std::string sheet = dir + "/sheet.pdf";
    test::write_fixture_pdf(sheet, {test::label_sheet_page(4), test::label_sheet_page(5)});
    test::FixturePage rotated;
    rotated.width_pt = 300;
    rotated.height_pt = 200;
    rotated.rotate = 90;
    rotated.content = "0 g 0 150 60 50 re f 0.5 g 100 20 150 30 re f BT /F1 20 Tf 20 80 Td (ROTATED) Tj ET";
    test::FixtureRaster scan;
    scan.width = 97;
    scan.height = 61;
    for (int i = 0; i < scan.width * scan.height * 3; ++i)
        scan.rgb.push_back(static_cast<std::uint8_t>((i * 37) % 251));
    test::FixturePage image_page;
    image_page.width_pt = 200;
    image_page.height_pt = 130;
    image_page.content = "q 180 0 0 110 10 10 cm /Im0 Do Q";
    image_page.images.push_back(scan);
    // Slanted and curved edges, round caps and joins and glyphs too large for the glyph
    // cache: each must lie whole in every area drawn.
    test::FixturePage curves;
    curves.width_pt = 200;
    curves.height_pt = 150;
    curves.content = "0 g 10 10 m 190 120 l 100 5 l f 1 0 0 RG 3 w 1 J 1 j 20 100 m 60 20 80 140 180 30 c S "
                     "0 0 1 RG 0.7 w 2 j 30 140 m 170 70 l 40 60 l S BT /F1 70 Tf 15 35 Td (Ag) Tj ET "
                     "q 0.8 0.3 -0.3 0.8 90 20 cm 0.5 g 0 0 40 30 re f Q";
    // A tiling pattern: the page is rendered whole.
    test::FixturePage tiled = curves;
    tiled.content = "/Pattern cs /P0 scn 0 0 200 150 re f " + curves.content;
    tiled.tiling_step = 7;
    tiled.tiling_content = "0 g 1 1 3 2 re f";
    const std::string mixed = dir + "/mixed.pdf";
    test::write_fixture_pdf(mixed, {rotated, image_page, curves, tiled, rotated});
    const std::string bad_crop = dir + "/bad_crop.pdf";
    test::write_fixture_pdf(bad_crop, {image_page, image_page});

    const Settings settings[] = {{"threshold 180", 180, true, true},
                                 {"threshold without sharpening", 120, false, true},
                                 {"Otsu", 0, true, true},
                                 {"colour", 180, true, false},
                                 {"untouched", 180, false, false}};
    int compared = 0, failures = 0;
    for (const Settings& s : settings) {
        compare_over({mixed}, 150, kRects, s, compared, failures);
        // The second rectangle is empty: both paths stop at page 1 with the crop error.
        compare_over({bad_crop}, 100, {RelativeRect{}, {0.5, 0, 0, 1}}, s, compared, failures);
    }
    EXPECT_EQ(failures, 5);
    // A label sheet at the real resolution, with the default bands.
    compare_over({sheet}, 600, {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}}, settings[0], compared, failures);
}

TEST(PdfEquivalenceTest, PagesWithContentDrawnForItsClippedExtentAreRenderedWhole)
{
    test::FixturePage tiled;
    tiled.width_pt = 200;
    tiled.height_pt = 150;
    tiled.content = "/Pattern cs /P0 scn 0 0 200 150 re f";
    tiled.tiling_step = 7;
    tiled.tiling_content = "0 g 1 1 3 2 re f";
    test::FixturePage text;
    text.width_pt = 200;
    text.height_pt = 150;
    text.content = "0 g 10 10 100 50 re f BT /F1 20 Tf 20 80 Td (LABEL) Tj ET";
    const struct {
        const char* name;
        test::FixturePage page;
        bool whole;
    } cases[] = {
        {"label sheet", test::label_sheet_page(3), false},
        {"text and boxes", text, false},
        {"tiling pattern", tiled, true},
    };
    const std::string dir = test::make_temp_dir("whole");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/page.pdf";
        test::write_fixture_pdf(file, {c.page});
        mu::Context context;
        fz_context* ctx = context.get();
        mu::Document doc = mu::open_pdf(ctx, file);
        mu::Page page = mu::load_page(ctx, doc.get(), 0);
        mu::DisplayList list = mu::page_display_list(ctx, page.get());
        EXPECT_EQ(detail::needs_whole_page(mu::page_content(ctx, page.get(), list.get(), 300 / 72.0)), c.whole);
    }
}

// On one or two cores every thread of the pool renders, and none is spare to guard the labels
// a renderer queued. A renderer that comes to a page rendered whole while labels of its last
// page still hold the budget must run them itself, or every renderer waits for good.
TEST(PdfEquivalenceTest, RenderersWithoutSpareThreadsRenderWholePagesAfterDrawnOnes)
{
    test::FixturePage text;
    text.width_pt = 200;
    text.height_pt = 150;
    text.content = "0 g 10 10 100 50 re f BT /F1 20 Tf 20 80 Td (LABEL) Tj ET 0.5 g 120 90 60 40 re f";
    test::FixturePage tiled = text;
    tiled.content = "/Pattern cs /P0 scn 0 0 200 150 re f " + text.content;
    tiled.tiling_step = 7;
    tiled.tiling_content = "0 g 1 1 3 2 re f";
    const std::string file = test::make_temp_dir("spare") + "/drawn_then_whole.pdf";
    test::write_fixture_pdf(file, {text, text, tiled, text, text, tiled, tiled, text});

    PDFProcessor p(150);
    const Settings s{"threshold 180", 180, true, true};
    const Outcome plain =
        run([&] { return test::process_sequential(p, file, kRects, s.threshold, s.sharpen, s.enable_threshold); });
    ASSERT_FALSE(plain.failed) << plain.message;
    const struct {
        int renderers, threads;
        std::size_t budget;
    } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {2, 2, 64 << 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.renderers) + " renderers of " + std::to_string(c.threads) + " threads, budget " +
                     std::to_string(c.budget));
        detail::EngineOptions o;
        o.workers = c.renderers;
        o.pool_threads = c.threads;
        o.memory_budget = c.budget;
        EXPECT_EQ(difference(plain, run([&] { return engine_images(p, file, kRects, s, o); })), "");
    }
}

// The renderers started for a job are counted by what their labels hold as they are drawn:
// a thresholded label finished as its rows come holds a band instead of its crop, so more
// renderers fit the budget; one whose bands grow around an image holds that image's area as
// well; a colour label holds its crop.
TEST(RendererCountTest, RenderersAreCountedByWhatTheirLabelsHoldAsDrawn)
{
    const std::string dir = test::make_temp_dir("count");
    const std::string vector_file = dir + "/vector.pdf", image_file = dir + "/image.pdf";
    test::write_fixture_pdf(vector_file, {test::label_sheet_page(1)});
    test::FixturePage image_page;
    image_page.content = "q 560 0 0 400 18 430 cm /Im0 Do Q";
    test::FixtureRaster scan;
    scan.width = 1800;
    scan.height = 1300;
    scan.rgb.assign(std::size_t(scan.width) * scan.height * 3, 200);
    image_page.images.push_back(scan);
    test::write_fixture_pdf(image_file, {image_page});

    const double zoom = 600 / 72.0;
    const RelativeRectList top_half{{0, 0, 1, 0.5}};
    mu::Context context;
    fz_context* ctx = context.get();
    const auto count = [&](const std::string& file, const detail::EngineOptions& o) {
        mu::Document doc = mu::open_pdf(ctx, file);
        return detail::renderers_that_fit(ctx, doc.get(), zoom, top_half, o, 64);
    };
    const cv::Rect box(0, 0, 4961, 3508);  // the top half of A4 at 600 dpi
    detail::EngineOptions gray;
    const std::size_t whole_count = gray.memory_budget / detail::label_cost(box, gray, false).total() + 1;
    const std::size_t streamed = detail::label_cost(box, gray, true).total();

    const std::size_t vector_count = count(vector_file, gray);
    EXPECT_GT(vector_count, whole_count);
    EXPECT_LE((vector_count - 1) * streamed, gray.memory_budget);
    EXPECT_LT(count(image_file, gray), vector_count);

    detail::EngineOptions colour;
    colour.enable_threshold = false;
    EXPECT_EQ(count(vector_file, colour), colour.memory_budget / detail::label_cost(box, colour, false).total() + 1);
}

namespace {

// One page drawn both ways: RGB made gray by OpenCV, and gray straight from MuPDF.
struct GrayDrawing {
    bool accepted = false;  // PageContent::gray_exact
    bool same = false;
    int differing = 0;
};

GrayDrawing draw_both_ways(fz_context* ctx, fz_document* doc, int index, double zoom)
{
    mu::Page page = mu::load_page(ctx, doc, index);
    mu::DisplayList list = mu::page_display_list(ctx, page.get());
    GrayDrawing d;
    d.accepted = mu::page_content(ctx, page.get(), list.get(), zoom).gray_exact;
    const fz_irect box = mu::page_pixel_box(ctx, page.get(), zoom);
    cv::Mat rgb(box.y1 - box.y0, box.x1 - box.x0, CV_8UC3), gray(rgb.size(), CV_8UC1), made;
    mu::render_area(ctx, list.get(), zoom, box, rgb.data);
    mu::render_area(ctx, list.get(), zoom, box, gray.data, nullptr, true);
    cv::cvtColor(rgb, made, cv::COLOR_RGB2GRAY);
    d.same = test::same_pixels(made, gray);
    d.differing = d.same ? 0 : cv::countNonZero(made != gray);
    return d;
}

enum class Verdict { gray, rgb };

struct GrayCase {
    std::string name;
    std::string content;
    Verdict expected;
    std::string resources;
};

// A filled box, a slanted filled triangle, a slanted stroke and glyphs in `fill` / `stroke`
// colours: solid and edge (anti-aliased) pixels of each kind of painting.
std::string painted(const std::string& fill, const std::string& stroke)
{
    return fill + " 4 4 14 14 re f 22 4 m 44 34 l 30 5 l f " + stroke +
           " 1.3 w 4 36 m 44 22 l S BT /F1 11 Tf 6 22 Td (Ag) Tj ET";
}

std::string level(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

const char* const kImageResources =
    "<< /ExtGState << /A0 << /ca 0.5 /CA 0.5 >> /A1 << /ca 0.3 /CA 0.7 >> >> "
    "/ColorSpace << /IG [/Indexed /DeviceGray 2 <0080FF>] /IR [/Indexed /DeviceRGB 1 <000000FFFFFF>] "
    "/SB [/Separation /Black /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] "
    "/CG [/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 1 >>] >> >>";

std::vector<GrayCase> gray_cases()
{
    std::vector<GrayCase> cases;
    const auto add = [&](std::string name, std::string content, Verdict v) {
        cases.push_back({std::move(name), std::move(content), v, kImageResources});
    };
    // Every DeviceGray level, as filling, stroking and text colour.
    for (int v = 0; v < 256; ++v)
        add("gray " + std::to_string(v), painted(level(v / 255.0) + " g", level(v / 255.0) + " G"),
            Verdict::gray);
    // Neutral DeviceRGB: every level.
    for (int v = 0; v < 256; ++v) {
        const std::string c = level(v / 255.0) + " " + level(v / 255.0) + " " + level(v / 255.0);
        add("rgb neutral " + std::to_string(v), painted(c + " rg", c + " RG"), Verdict::gray);
    }
    add("rgb red", painted("1 0 0 rg", "1 0 0 RG"), Verdict::rgb);
    add("rgb blue stroke beside black", painted("0 g", "0 0 1 RG"), Verdict::rgb);
    add("rgb mixed", painted("0.2 0.4 0.6 rg", "0 g"), Verdict::rgb);
    add("cmyk black", painted("0 0 0 1 k", "0 0 0 1 K"), Verdict::gray);
    add("cmyk white", painted("0 0 0 0 k", "0 g"), Verdict::gray);
    add("cmyk half black", painted("0 0 0 0.5 k", "0 G"), Verdict::gray);
    add("cmyk cyan", painted("0.5 0.2 0 0 k", "0 G"), Verdict::rgb);
    add("indexed gray 0", painted("/IG cs 0 sc", "0 G"), Verdict::gray);
    add("indexed gray 2", painted("/IG cs 2 sc", "0 G"), Verdict::gray);
    add("indexed gray mid", painted("/IG cs 1 sc", "0 G"), Verdict::gray);
    add("indexed rgb black", painted("/IR cs 0 sc", "0 G"), Verdict::gray);
    add("separation black", painted("/SB cs 1 scn", "0 G"), Verdict::gray);
    add("separation half", painted("/SB cs 0.5 scn", "0 G"), Verdict::gray);
    add("calgray black", painted("/CG cs 0 sc", "0 G"), Verdict::gray);
    // Constant alpha over white and over earlier paint.
    add("alpha black", "0 g 10 10 30 20 re f /A0 gs " + painted("0 g", "0 G"), Verdict::gray);
    add("alpha mid gray", "0.25 g 10 10 30 20 re f /A1 gs " + painted("0.6 g", "0.3 G"), Verdict::gray);
    // A blend mode makes the page a transparency group.
    add("blend mode", "0.5 g 10 10 30 20 re f /M0 gs " + painted("0 g", "0 G"), Verdict::rgb);
    cases.back().resources = "<< /ExtGState << /M0 << /BM /Multiply >> >> >>";
    // Clipped by a slanted path and by glyphs.
    add("slanted clip", "q 10 4 m 44 36 l 4 30 l W n " + painted("0 g", "0 G") + " Q", Verdict::gray);
    add("text clip", "q BT 7 Tr /F1 30 Tf 4 8 Td (WM) Tj ET 0.2 g 0 0 48 40 re f Q", Verdict::gray);
    add("stroked text", "BT 1 Tr 0 G 0.4 w /F1 16 Tf 4 10 Td (Ag) Tj ET", Verdict::gray);
    add("text drawn as paths", "BT /F1 60 Tf 0 2 Td (g) Tj ET", Verdict::gray);
    // Image masks painted in a colour, upright and slanted; images.
    const std::string mask = "BI /W 8 /H 8 /IM true /BPC 1 /F /AHx ID 00FF3C5AA5C3FF00> EI";
    add("image mask black", "0 g q 30 0 0 20 5 5 cm " + mask + " Q", Verdict::gray);
    add("image mask slanted", "0 g q 20 10 -10 20 25 5 cm " + mask + " Q", Verdict::gray);
    add("image mask mid gray", "0.5 g q 30 0 0 20 5 5 cm " + mask + " Q", Verdict::gray);
    add("image mask red", "1 0 0 rg q 30 0 0 20 5 5 cm " + mask + " Q", Verdict::rgb);
    add("gray image", "q 30 0 0 20 5 5 cm BI /W 4 /H 4 /CS /G /BPC 8 /F /AHx ID 00408 0C0FF102030405060708090A0B0C0D0E0> EI Q",
        Verdict::rgb);
    add("rgb image",
        "q 30 0 0 20 5 5 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID 000000808080FF0000C0C0C0> EI Q", Verdict::rgb);
    add("label sheet", test::label_sheet_page(7).content, Verdict::gray);
    return cases;
}

}  // namespace

// The gray drawing is used only where it is proven to give the bytes of the RGB one made
// gray: for every case the content check accepts, both ways give the same pixels, and every
// case that differs is refused.
TEST(PdfEquivalenceTest, PagesAcceptedForGrayDrawingGiveTheSameGrayAsRgbMadeGray)
{
    const std::vector<GrayCase> cases = gray_cases();
    std::vector<test::FixturePage> pages;
    for (const GrayCase& c : cases) {
        test::FixturePage p;
        p.width_pt = c.name == "label sheet" ? 595.276 : 48;
        p.height_pt = c.name == "label sheet" ? 841.89 : 40;
        p.content = c.content;
        p.resources = c.resources;
        pages.push_back(p);
    }
    const std::string file = test::make_temp_dir("gray") + "/cases.pdf";
    test::write_fixture_pdf(file, pages);
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = mu::open_pdf(ctx, file);
    int accepted = 0, differing = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const double zoom = cases[i].name == "label sheet" ? 150 / 72.0 : 300 / 72.0;
        const GrayDrawing d = draw_both_ways(ctx, doc.get(), static_cast<int>(i), zoom);
        std::printf("[ case ] %-24s accepted %d same %d differing %d\n", cases[i].name.c_str(), d.accepted, d.same,
                    d.differing);
        if (d.accepted)
            EXPECT_TRUE(d.same) << d.differing << " pixels differ";
        EXPECT_EQ(d.accepted ? Verdict::gray : Verdict::rgb, cases[i].expected);
        accepted += d.accepted ? 1 : 0;
        differing += d.same ? 0 : 1;
    }
    std::printf("[ figure ] gray drawing: %d of %zu cases accepted, %d differ drawn gray\n", accepted, cases.size(),
                differing);
}

// Labels of a page drawn gray are the labels of the page-at-a-time path, byte for byte, and a
// page with one coloured object is drawn RGB as before: streamed and whole crops, with and
// without sharpening, bands and areas edges all over them.
TEST(PdfEquivalenceTest, LabelsDrawnGrayGiveTheSameImages)
{
    test::FixturePage black = test::label_sheet_page(11);
    black.content += " 0 G 3 w 1 J 1 j 40 300 m 200 380 300 250 550 330 c S 0.4 g 50 450 m 300 520 l 120 470 l f "
                     "q 30 560 m 300 700 l 40 690 l W n 0.2 g 0 540 595 200 re f Q BT /F1 90 Tf 330 590 Td (Ag) Tj ET "
                     "0 g q 120 60 -40 120 400 600 cm BI /W 8 /H 8 /IM true /BPC 1 /F /AHx ID 00FF3C5AA5C3FF00> EI Q";
    test::FixturePage coloured = black;
    coloured.content += " 0.9 0.1 0.1 rg 200 200 120 60 re f";
    const std::string dir = test::make_temp_dir("graylabels");
    const struct {
        const char* name;
        test::FixturePage page;
        bool gray;
    } cases[] = {{"black", black, true}, {"coloured", coloured, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.name + ".pdf";
        test::write_fixture_pdf(file, {c.page, c.page});
        {
            mu::Context context;
            fz_context* ctx = context.get();
            mu::Document doc = mu::open_pdf(ctx, file);
            mu::Page page = mu::load_page(ctx, doc.get(), 0);
            mu::DisplayList list = mu::page_display_list(ctx, page.get());
            const mu::PageContent content = mu::page_content(ctx, page.get(), list.get(), 600 / 72.0);
            ASSERT_FALSE(detail::needs_whole_page(content));
            EXPECT_EQ(content.gray_exact, c.gray);
        }
        int compared = 0, failures = 0;
        const RelativeRectList halves{{0, 0, 1, 0.5}, {0.05, 0.5, 0.9, 0.45}};
        for (const Settings& s : {Settings{"threshold 180", 180, true, true}, Settings{"threshold 120", 120, false, true}}) {
            compare_over({file}, 150, kRects, s, compared, failures);
            compare_over({file}, 600, halves, s, compared, failures);
            // Finished as their rows come, with the default bands: drawn into the finisher's rows.
            PDFProcessor p(600);
            detail::EngineOptions streamed;
            streamed.memory_budget = 1;
            const Outcome plain = run(
                [&] { return test::process_sequential(p, file, halves, s.threshold, s.sharpen, s.enable_threshold); });
            EXPECT_EQ(difference(plain, run([&] { return engine_images(p, file, halves, s, streamed); })), "");
        }
        EXPECT_EQ(failures, 0);
    }
}
