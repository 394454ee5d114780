/*
 * Checks how PDF pages become cropped, optionally thresholded labels, and how those labels are
 * written back to a PDF. Table tests run the crop, threshold and PNG steps on pixels in memory;
 * the PdfFileTest cases write PDFs into a temporary folder, extract from them and read the output
 * back. Many results are computed by two routes, such as whole crop against bands or full images
 * against compact labels, and must agree exactly. Errors are compared by text and kind through
 * message_of and error_kind, while time limits, stops and worker counts are set through
 * EngineOptions and run_engine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include "core_barcode/barcode_reader.h"
#include "core_pdf/enhancement.h"
#include "core_pdf/label_finisher.h"
#include "core_pdf/label_pdf_writer.h"
#include "core_pdf/mupdf_boundary.h"
#include "core_pdf/page_engine.h"
#include "core_pdf/pdf_processor.h"
#include "core_pdf/png_data.h"
#include "core_types/utf8_path.h"
#include "fixtures.h"
#include "temp_home.h"

using namespace velmaris;
using test::same_pixels;
namespace fs = std::filesystem;

namespace {

// The crop table compares this text with the message of crop_region_relative itself, and
// ErrorPrecedenceAndMessages expects the same words from a whole extraction. So the text must stay
// complete, and extraction may not put a sentence of its own in front of it.
const std::string kCropError = "Geçersiz kırpma boyutları! Seçilen alan sıfır veya negatif boyuta sahip.";

// Runs fn and returns the what() text of the std::exception it throws, or the marker "<no error>"
// when it returns normally. Tests that accept any failure compare against the marker. An exception
// not derived from std::exception passes through and fails the running test.
std::string message_of(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// The kind of the failure fn throws; `stopped` stands for "no PdfError" too, which no case expects.
PdfErrorKind error_kind(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const PdfError& e) {
        return e.kind();
    } catch (const std::exception&) {
    }
    // ADD_FAILURE records the failure but does not leave the function, so a value still has to be
    // returned. A normal return of fn and a std::exception that is no PdfError both arrive here,
    // the latter through the empty catch block.
    ADD_FAILURE() << "no PdfError thrown";
    return PdfErrorKind::stopped;
}

// rfind with start position 0 can match at the front only, so a long message is not searched
// through when the prefix is absent.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

cv::Mat random_bgr(int w, int h, unsigned seed)
{
    cv::Mat m(h, w, CV_8UC3);
    // randu draws from the calling thread's generator, so setting its state first makes the pixels
    // depend on size and seed alone, whatever tests ran before. Seed 0 is not used by the callers
    // here.
    cv::theRNG().state = seed;
    // The upper bound is exclusive: 256 lets the value 255 occur.
    cv::randu(m, 0, 256);
    return m;
}

// RGB samples of a BGR raster, as a PDF reader decodes them.
std::vector<std::uint8_t> rgb_bytes(const cv::Mat& bgr)
{
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    // cvtColor allocates rgb without gaps between rows, so one pointer range covers all samples
    // even when bgr is a view into a wider image. A 30 x 20 view gives 30 * 20 * 3 = 1800 bytes.
    return std::vector<std::uint8_t>(rgb.data, rgb.data + rgb.total() * 3);
}

std::vector<test::PageImageInfo> inspect(const std::string& path) { return test::inspect_image_pages(path); }

// Sizes are in points and content is a raw PDF content stream, whose origin is the bottom-left
// corner of the page. A mark with a large y therefore shows up in the first rows of the rendered
// image.
test::FixturePage solid_page(double w, double h, const std::string& content)
{
    test::FixturePage p;
    p.width_pt = w;
    p.height_pt = h;
    p.content = content;
    return p;
}

}  // namespace

// ---------------------------------------------------------------- construction and crops

TEST(PdfProcessorTest, ConstructionSetsDpiAndZoom)
{
    PDFProcessor def;
    EXPECT_EQ(def.dpi, 600);
    // zoom is pixels per point, with 72 points to the inch: 600 dpi gives 8.33 and 150 dpi gives
    // 2.08. It must follow dpi, since tests hand both values to run_engine side by side.
    EXPECT_DOUBLE_EQ(def.zoom, 600 / 72.0);
    PDFProcessor low(150);
    EXPECT_DOUBLE_EQ(low.zoom, 150 / 72.0);
}

// The expected pixel box of one relative rectangle on the 800 x 600 image. With w at 0 the other
// three numbers are not looked at.
struct CropCase {
    const char* name;
    RelativeRect rect;
    int x, y, w, h;  // w == 0: the empty-area error
};

TEST(PdfProcessorTest, CropArithmeticTable)
{
    const cv::Mat image(600, 800, CV_8UC3, cv::Scalar(1, 2, 3));
    // Fractions are scaled by the image size, clamped and truncated. The worked example gives 0.1
    // * 800 = 80, 0.2 * 600 = 120, 400 and 150. The overhang starts at 640 and would be 400 wide,
    // so 160 remain. A negative x moves to 0 but keeps the full width of 400 rather than 240, and
    // 0.001 * 800 = 0.8 truncates to 0.
    const CropCase cases[] = {
        {"worked example", {0.1, 0.2, 0.5, 0.25}, 80, 120, 400, 150},
        {"defaults give the whole page", RelativeRect{}, 0, 0, 800, 600},
        {"explicit whole page", {0, 0, 1, 1}, 0, 0, 800, 600},
        {"overhang is cut at the right edge", {0.8, 0, 0.5, 1}, 640, 0, 160, 600},
        {"negative x counts as 0", {-0.2, 0, 0.5, 1}, 0, 0, 400, 600},
        {"height past the bottom is cut", {0, 0.9, 1, 3.0}, 0, 540, 800, 60},
        {"x above 1 is the right edge: empty", {1.3, 0, 0.5, 1}, 0, 0, 0, 0},
        {"zero width is empty", {0.2, 0.2, 0, 0.5}, 0, 0, 0, 0},
        {"tiny width truncates to nothing", {0.5, 0, 0.001, 1}, 0, 0, 0, 0},
        {"not a number is empty", {std::nan(""), 0, 1, 1}, 0, 0, 0, 0},
    };
    for (const CropCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.w == 0) {
            EXPECT_EQ(message_of([&] { PDFProcessor::crop_region_relative(image, c.rect); }), kCropError);
            continue;
        }
        const cv::Mat crop = PDFProcessor::crop_region_relative(image, c.rect);
        EXPECT_EQ(crop.cols, c.w);
        EXPECT_EQ(crop.rows, c.h);
        // A view: same pixels, no copy.
        EXPECT_EQ(crop.data, image.ptr<std::uint8_t>(c.y) + 3 * c.x);
    }
}

// ---------------------------------------------------------------- enhancement

TEST(PdfProcessorTest, ThresholdTable)
{
    // One row of gray values 0..255 in a BGR raster; no sharpening so values are exact.
    cv::Mat gray(1, 256, CV_8UC1);
    // Column i holds gray value i, so the loop below can name the exact value at which black turns
    // to white.
    for (int i = 0; i < 256; ++i)
        gray.at<std::uint8_t>(0, i) = static_cast<std::uint8_t>(i);
    cv::Mat bgr;
    // With three equal channels the conversion back to gray returns the same number, so colour
    // weights cannot shift the threshold under test.
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);

    struct Case {
        const char* name;
        int threshold_val;
        // The level the code must really apply. From 255 up a plain comparison would leave no
        // white pixel, which is why 255 and 300 are expected to act as 240; 0 and below choose the
        // level from the image.
        int effective;  // -1: Otsu
    } cases[] = {{"255 becomes 240", 255, 240}, {"above 255 too", 300, 240}, {"254 stays", 254, 254},
                 {"1 stays", 1, 1},             {"180 default", 180, 180}, {"0 is Otsu", 0, -1},
                 {"negative is Otsu", -5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat out = PDFProcessor::enhance_barcode(bgr, c.threshold_val, false, true);
        ASSERT_EQ(out.type(), CV_8UC3);
        int t = c.effective;
        if (t < 0) {
            cv::Mat ignored;
            // With THRESH_OTSU the threshold argument is ignored and the return value is the level
            // OpenCV picked. That level is used below like a fixed one, and the thresholded
            // picture itself is thrown away.
            t = static_cast<int>(cv::threshold(gray, ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
        }
        for (int i = 0; i < 256; ++i) {
            const cv::Vec3b px = out.at<cv::Vec3b>(0, i);
            const int expected = i > t ? 255 : 0;  // t stays black, t + 1 is white
            ASSERT_EQ(px, cv::Vec3b(expected, expected, expected)) << "gray " << i;
        }
    }
}

// Runs the four combinations of sharpening and threshold on a crop with page pixels on all four
// sides, and compares each with plain OpenCV calls made on a detached copy.
TEST(PdfProcessorTest, EnhanceBranchTable)
{
    const cv::Mat page = random_bgr(120, 90, 7);
    const cv::Mat input = page(cv::Rect(10, 10, 60, 50));  // a view, as crops are
    // A deep copy taken before the first call. input shares memory with page, so a write made in
    // place would otherwise change the reference along with the result.
    const cv::Mat before = input.clone();
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::Mat sharpened_copy;
    // filter2D on a view takes its border pixels from the parent image. The clone has no parent,
    // so its edges are reflected instead, and the two results differ along the crop's rim.
    cv::filter2D(input.clone(), sharpened_copy, -1, kernel);  // the crop as an image of its own

    struct Case {
        const char* name;
        bool sharpen, enable_threshold;
    } cases[] = {{"sharpen only", true, false},
                 {"neither", false, false},
                 {"threshold only", false, true},
                 {"sharpen and threshold", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat out = PDFProcessor::enhance_barcode(input, 180, c.sharpen, c.enable_threshold);
        // Checked in each round, because the cases reuse one input and a write in one round would
        // spoil the reference values of the next.
        ASSERT_TRUE(same_pixels(input, before)) << "input was written";
        ASSERT_EQ(out.size(), input.size());
        ASSERT_EQ(out.type(), CV_8UC3);
        if (!c.enable_threshold && !c.sharpen) {
            // With nothing to do no copy is made, so the result shares the caller's pixels:
            // writing into it would change the page.
            EXPECT_EQ(out.data, input.data) << "the input itself comes back";
        } else if (!c.enable_threshold) {
            EXPECT_NE(out.data, input.data);
            EXPECT_TRUE(same_pixels(out, sharpened_copy)) << "pixels outside the crop were read";
        } else {
            cv::Mat gray;
            // On the threshold path gray conversion comes first and sharpening works on the single
            // channel. Sharpening in colour and converting afterwards clips each channel on its
            // own and can give other pixels.
            cv::cvtColor(input.clone(), gray, cv::COLOR_BGR2GRAY);
            if (c.sharpen) {
                cv::Mat s;
                cv::filter2D(gray, s, -1, kernel);
                gray = s;
            }
            cv::threshold(gray, gray, 180, 255, cv::THRESH_BINARY);
            cv::Mat expected;
            cv::cvtColor(gray, expected, cv::COLOR_GRAY2BGR);
            EXPECT_TRUE(same_pixels(out, expected));
            std::vector<cv::Mat> ch;
            cv::split(out, ch);
            // Independent of the reference picture: the three channels must be equal everywhere,
            // and the next check allows no value other than 0 and 255. The writer's 1-bit form
            // needs both.
            EXPECT_EQ(cv::countNonZero(ch[0] != ch[1]) + cv::countNonZero(ch[1] != ch[2]), 0);
            EXPECT_EQ(cv::countNonZero((ch[0] != 0) & (ch[0] != 255)), 0);
        }
    }
}

TEST(PdfProcessorTest, EnhanceFailureIsWrapped)
{
    const std::string prefix = "OpenCV threshold/keskinleştirme işlemi sırasında hata: ";
    // An empty image and, below, a one-channel image both make the processing fail. The caller
    // must see the Turkish sentence in front, and the size check makes sure some detail follows
    // it.
    const std::string empty_msg = message_of([] { PDFProcessor::enhance_barcode(cv::Mat(), 180, true, true); });
    EXPECT_TRUE(starts_with(empty_msg, prefix)) << empty_msg;
    EXPECT_GT(empty_msg.size(), prefix.size());
    const cv::Mat one_channel(10, 10, CV_8UC1, cv::Scalar(0));
    EXPECT_TRUE(starts_with(message_of([&] { PDFProcessor::enhance_barcode(one_channel, 180, false, true); }), prefix));
}

// ---------------------------------------------------------------- whole files

class PdfFileTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test and calls SetUp before the body, so dir is
    // set before path is first used.
    void SetUp() override { dir = test::make_temp_dir("pdf"); }
    // Both parts go through path_from_utf8 and the result comes back as UTF-8, so names with
    // Turkish letters, as in WriterOutputNamesTable, keep their bytes on the way to the processor.
    std::string path(const std::string& name) const { return path_to_utf8(path_from_utf8(dir) / path_from_utf8(name)); }
    std::string dir;
};

TEST_F(PdfFileTest, ImagesArePageMajorThenRectangleOrder)
{
    // Page 1: left red, right green; page 2: left blue, right black. 72 dpi: 1 pt = 1 px.
    const std::string file = path("two_pages.pdf");
    test::write_fixture_pdf(file, {solid_page(200, 100, "1 0 0 rg 0 0 100 100 re f 0 1 0 rg 100 0 100 100 re f"),
                                   solid_page(200, 100, "0 0 1 rg 0 0 100 100 re f 0 g 100 0 100 100 re f")});
    // On the 200 x 100 page the third rectangle covers x 50 to 150 and y 25 to 75, so it is 100 x
    // 50 and its middle column lies right on the border between the two colours.
    const RelativeRectList rects = {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}, {0.25, 0.25, 0.5, 0.5}};
    PDFProcessor processor(72);
    const std::vector<LabelImage> images = test::process_pdf_file(processor, file, rects, 180, false, false);
    ASSERT_EQ(images.size(), 6u);
    const cv::Vec3b red(0, 0, 255), green(0, 255, 0), blue(255, 0, 0), black(0, 0, 0);
    // The index is page * 3 + rectangle: entry 4 is page 2, second rectangle, hence black. Colours
    // are written in BGR order, so red is (0, 0, 255).
    const cv::Vec3b expected_centre[6] = {red, green, red, blue, black, blue};
    const cv::Vec3b expected_left_edge[6] = {red, green, red, blue, black, blue};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // For the third crop the sample moves 10 pixels left, to column 40, which is page column
        // 90 and clearly in the left colour. The exact centre would be page column 100, the border
        // itself.
        EXPECT_EQ(images[i].at<cv::Vec3b>(images[i].rows / 2, images[i].cols / 2 - (i % 3 == 2 ? 10 : 0)),
                  expected_centre[i]);
        EXPECT_EQ(images[i].at<cv::Vec3b>(5, 2), expected_left_edge[i]);
    }
    EXPECT_EQ(images[0].size(), cv::Size(100, 100));
    EXPECT_EQ(images[2].size(), cv::Size(100, 50));
    // The last crop straddles both colours.
    EXPECT_EQ(images[2].at<cv::Vec3b>(25, 90), green);
}

TEST_F(PdfFileTest, RotatedPageIsUprightAsAViewerShowsIt)
{
    // Landscape MediaBox turned by /Rotate 90: a mark at the unrotated top-left corner
    // appears at the top-right of the upright page.
    const std::string file = path("rotated.pdf");
    // The square spans y 512 to 612 on a page 612 points high, so it touches the top edge before
    // rotation. /Rotate 90 turns clockwise and carries it from the left corner to the right one.
    test::FixturePage page = solid_page(792, 612, "0 g 0 512 100 100 re f");
    page.rotate = 90;
    test::write_fixture_pdf(file, {page});
    PDFProcessor processor(72);
    const auto images = test::process_pdf_file(processor, file, {RelativeRect{}}, 180, false, false);
    ASSERT_EQ(images.size(), 1u);
    // Width and height are swapped against the MediaBox, so relative rectangles apply to the
    // upright page the user sees.
    EXPECT_EQ(images[0].size(), cv::Size(612, 792));
    EXPECT_EQ(images[0].at<cv::Vec3b>(50, 612 - 50), cv::Vec3b(0, 0, 0));
    // The two white samples rule out a page left unrotated, which would have the mark at the top
    // left, and one turned upside down as well, with the mark at the bottom right.
    EXPECT_EQ(images[0].at<cv::Vec3b>(50, 50), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(images[0].at<cv::Vec3b>(792 - 50, 612 - 50), cv::Vec3b(255, 255, 255));

    // At 600 dpi the same page is 5100 x 6600 pixels.
    mu::Context context;
    // Locals are destroyed in reverse order, so the page goes before the document and the document
    // before the context they were both made with. Keep the declarations in this order.
    mu::Document doc = mu::open_pdf(context.get(), file);
    mu::Page p = mu::load_page(context.get(), doc.get(), 0);
    // page_pixel_box takes the zoom, not the dpi: 612 * 600 / 72 = 5100 and 792 * 600 / 72 = 6600.
    const fz_irect box = mu::page_pixel_box(context.get(), p.get(), 600 / 72.0);
    EXPECT_EQ(box.x1 - box.x0, 5100);
    EXPECT_EQ(box.y1 - box.y0, 6600);
}

TEST_F(PdfFileTest, ImageOnlyPageRendersItsPixels)
{
    // A scanned-style page: one 60 x 80 image filling a 60 x 80 pt page, drawn at 72 dpi.
    test::FixtureRaster raster;
    raster.width = 60;
    raster.height = 80;
    // The raster starts all white, and the loops overwrite rows 0 to 39, so the lower half stays
    // white.
    raster.rgb.assign(60 * 80 * 3, 255);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            for (int c = 0; c < 3; ++c)
                raster.rgb[(y * 60 + x) * 3 + c] = c == 2 ? 200 : 0;  // top half dark blue
    // An image is drawn into the unit square, and the cm matrix stretches that square to 60 x 80
    // points. At 72 dpi one image sample then lands on one output pixel.
    test::FixturePage page = solid_page(60, 80, "q 60 0 0 80 0 0 cm /Im0 Do Q");
    page.images.push_back(raster);
    const std::string file = path("scan.pdf");
    test::write_fixture_pdf(file, {page});
    PDFProcessor processor(72);
    const auto color = test::process_pdf_file(processor, file, {RelativeRect{}}, 180, false, false);
    ASSERT_EQ(color.size(), 1u);
    // The raster stores RGB while labels are BGR, so blue 200 moves from the third place to the
    // first. Swapped channels would show as red here.
    EXPECT_EQ(color[0].at<cv::Vec3b>(20, 30), cv::Vec3b(200, 0, 0));
    EXPECT_EQ(color[0].at<cv::Vec3b>(60, 30), cv::Vec3b(255, 255, 255));
    const auto bw = test::process_pdf_file(processor, file, {RelativeRect{}}, 180, true, true);
    // Blue 200 weighs in at about 0.114 * 200 = 23 in gray. In an even area sharpening changes
    // nothing (5 * 23 - 4 * 23 = 23), and 23 is below 180, so the pixel turns black.
    EXPECT_EQ(bw[0].at<cv::Vec3b>(20, 30), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(bw[0].at<cv::Vec3b>(60, 30), cv::Vec3b(255, 255, 255));
}

TEST_F(PdfFileTest, DocumentsWithoutPagesGiveNoImages)
{
    const std::string empty = path("empty.pdf");
    // A well-formed file that truly has no pages is a success with an empty result, in contrast to
    // the cut file below, which must raise an error.
    test::write_fixture_pdf(empty, {});
    PDFProcessor processor;
    EXPECT_TRUE(test::process_pdf_file(processor, empty, {RelativeRect{}}).empty());
    EXPECT_TRUE(processor.extract_labels(empty, {RelativeRect{}}).empty());

    // A truncated file that MuPDF repairs into a document without pages is no empty
    // success: it looks damaged.
    const std::string truncated = path("truncated.pdf");
    // The bytes end inside the header of object 2, which the catalog names as its page tree, so no
    // page can be found by a repair.
    test::write_file_bytes(truncated, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 o");
    EXPECT_TRUE(starts_with(message_of([&] { test::process_pdf_file(processor, truncated, {RelativeRect{}}); }),
                            "PDF dosyası eksik veya bozuk görünüyor: "));
}

TEST_F(PdfFileTest, CutFilesLookDamagedInsteadOfGivingBlankLabels)
{
    // MuPDF repairs a cut file and would draw the lost pages blank.
    const std::string whole = path("whole.pdf");
    std::vector<test::FixturePage> pages;
    for (int i = 0; i < 6; ++i)
        pages.push_back(test::label_sheet_page(i));
    test::write_fixture_pdf(whole, pages);
    const std::string bytes = test::read_file_bytes(whole);
    PDFProcessor processor(36);
    // The uncut file must yield its six labels first. Without this, a fixture that was already
    // broken would make all the cuts below look correctly refused.
    EXPECT_EQ(processor.extract_labels(whole, {RelativeRect{}}).size(), 6u);
    for (const int percent : {50, 70, 90, 99}) {
        SCOPED_TRACE(percent);
        const std::string cut = path("cut_" + std::to_string(percent) + ".pdf");
        // Multiplying before dividing keeps the integer result close to the wanted share; percent
        // / 100 first would give 0 for each of these values.
        test::write_file_bytes(cut, bytes.substr(0, bytes.size() * std::size_t(percent) / 100));
        const std::string msg = message_of([&] { processor.extract_labels(cut, {RelativeRect{}}); });
        EXPECT_TRUE(starts_with(msg, "PDF dosyası eksik veya bozuk görünüyor: ")) << msg;
        EXPECT_EQ(error_kind([&] { processor.extract_labels(cut, {RelativeRect{}}); }), PdfErrorKind::damaged);
        // The one-by-one path must report the same whole message as the engine, detail after the
        // prefix included, so a user sees the same text whichever path ran.
        EXPECT_EQ(message_of([&] { test::process_sequential(processor, cut, {RelativeRect{}}, 180, true, true); }),
                  msg);
    }
}

// Each rendering thread empties the job's shared store after its page while the others keep
// storing and finding: only what the store alone holds may go. An item another thread
// holds (one being stored at that moment among them) stays, or it is freed under its user.
namespace store_items {
// storable has to stay the first member: MuPDF knows the item by its fz_storable pointer, and drop
// casts that pointer back to Item.
struct Item {
    fz_storable storable;
    int drops = 0;
};
// Called when the last reference goes. The items live on the test's stack, so nothing is freed;
// the call is counted instead, and a count above 1 would show an item released twice.
void drop(fz_context*, fz_storable* s) { ++reinterpret_cast<Item*>(s)->drops; }
// Keys are addresses of local ints that outlive their use in the store, so they need no reference
// counting and the two key callbacks have nothing to keep or release.
void* keep_key(fz_context*, void* key) { return key; }
void drop_key(fz_context*, void*) {}
// Returns 0 for a match, in the manner of memcmp. Two keys match when they are the same address;
// the ints behind them are both 0 and are never compared.
int cmp_key(fz_context*, void* a, void* b) { return a != b; }
void format_key(fz_context*, char* buf, std::size_t size, void*) { std::snprintf(buf, size, "test item"); }
// There is no hash function, so the store looks an item up by comparing keys through cmp_key.
const fz_store_type type = {"velmaris test item", nullptr, keep_key, drop_key, cmp_key, format_key, nullptr};
}  // namespace store_items

TEST(MupdfStoreTest, EmptyingTheStoreLetsGoOnlyOfWhatNothingElseHolds)
{
    using namespace store_items;
    mu::Context context;
    fz_context* ctx = context.get();
    Item held, unused;
    // Each item starts with one reference, the test's own. Storing it adds the store's, making
    // two.
    FZ_INIT_STORABLE(&held, 1, drop);
    FZ_INIT_STORABLE(&unused, 1, drop);
    int held_key = 0, unused_key = 0;
    // A null result means the item was newly stored; otherwise MuPDF returns the item already held
    // under that key. The rest of the test depends on both items being in, hence ASSERT.
    ASSERT_EQ(fz_store_item(ctx, &held_key, &held, 1000, &type), nullptr);
    ASSERT_EQ(fz_store_item(ctx, &unused_key, &unused, 1000, &type), nullptr);
    fz_drop_storable(ctx, &unused.storable);  // only the store holds it now

    mu::empty_store(ctx);

    EXPECT_EQ(unused.drops, 1);
    // A lookup that finds nothing takes no reference, so there is nothing to give back here.
    EXPECT_EQ(fz_find_item(ctx, drop, &unused_key, &type), nullptr);
    EXPECT_EQ(held.drops, 0);
    EXPECT_EQ(held.storable.refs, 2) << "the store's own reference is kept";
    // A successful lookup adds a reference for the caller, which is why the drop below is made
    // only when something was found.
    void* found = fz_find_item(ctx, drop, &held_key, &type);
    EXPECT_EQ(found, &held);
    if (found)
        fz_drop_storable(ctx, &held.storable);
    // Gives up the test's own reference, leaving the store as sole holder, so the next emptying
    // must release the item exactly once.
    fz_drop_storable(ctx, &held.storable);
    // held and unused are declared after the context and so die before it. Emptying the store here
    // keeps it from pointing at dead stack objects when the context is closed.
    mu::empty_store(ctx);
    EXPECT_EQ(held.drops, 1);
}

TEST_F(PdfFileTest, ErrorPrecedenceAndMessages)
{
    PDFProcessor processor(72);
    const std::string missing = path("nope.pdf");
    const std::string not_pdf = path("not_a_pdf.pdf");
    test::write_file_bytes(not_pdf, "hello, this is not a PDF at all\n");
    const std::string zero_bytes = path("zero.pdf");
    test::write_file_bytes(zero_bytes, "");
    const std::string good = path("good.pdf");
    test::write_fixture_pdf(good, {solid_page(100, 100, "0 g 10 10 20 20 re f"), solid_page(100, 100, "")});
    const std::string locked = path("locked.pdf");
    test::write_fixture_pdf(locked, {solid_page(100, 100, "0 g 10 10 20 20 re f")}, "secret");
    const std::string huge = path("huge.pdf");
    // The second page has 14400 * 14400 = 207,360,000 pixels at 72 dpi, just over the bound of 200
    // million. The small first page makes sure the message counts to page 2.
    test::write_fixture_pdf(huge, {solid_page(100, 100, ""), solid_page(14400, 14400, "")});

    // The rows fix the order of the checks: a missing file first, then a file of zero bytes, then
    // an empty rectangle list, and only after that the opening of the file. That is why not_pdf
    // with an empty list reports the template and not the broken file.
    struct Case {
        const char* name;
        std::string file;
        RelativeRectList rects;
        std::string expected;  // exact, or a prefix when ending in '*'
        PdfErrorKind kind;
    } cases[] = {
        {"missing file before empty list", missing, {}, "PDF dosyası bulunamadı: " + missing, PdfErrorKind::missing},
        {"missing file", missing, {RelativeRect{}}, "PDF dosyası bulunamadı: " + missing, PdfErrorKind::missing},
        {"empty file before empty list", zero_bytes, {}, "PDF dosyası boş (0 bayt).", PdfErrorKind::empty},
        {"empty file", zero_bytes, {RelativeRect{}}, "PDF dosyası boş (0 bayt).", PdfErrorKind::empty},
        {"empty list before opening", not_pdf, {}, "Kırpma yapılacak geçerli bir şablon çerçevesi seçilmedi!",
         PdfErrorKind::bad_template},
        {"not a PDF: MuPDF's own message after a Turkish sentence", not_pdf, {RelativeRect{}},
         "PDF dosyası okunamadı (bozuk veya PDF değil): no objects found", PdfErrorKind::unreadable},
        {"password protected", locked, {RelativeRect{}}, "PDF dosyası parola korumalı, açılamadı.",
         PdfErrorKind::locked},
        {"empty area", good, {RelativeRect{}, {0.5, 0, 0, 1}}, kCropError, PdfErrorKind::bad_template},
        {"page too large at this dpi (page 2)", huge, {RelativeRect{}},
         "PDF sayfası görsele dönüştürülürken hata oluştu: Sayfa 2 çok büyük: 72 dpi'da 14400 x 14400 piksel. "
         "Bir sayfa en fazla 200 milyon piksel olabilir.",
         PdfErrorKind::too_large},
    };
    // Three routes get the same file and rectangles: full images, the engine's compact labels and
    // the one-by-one path. They must fail with the same text, so a new check has to go into all of
    // them at the same place in the order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_of([&] { test::process_pdf_file(processor, c.file, c.rects); }), c.expected);
        EXPECT_EQ(message_of([&] { processor.extract_labels(c.file, c.rects); }), c.expected);
        EXPECT_EQ(message_of([&] { test::process_sequential(processor, c.file, c.rects, 180, true, true); }),
                  c.expected);
        // message_of loses the exception's type, so the call is repeated to read the kind, which
        // lets callers tell failures apart without parsing Turkish text.
        EXPECT_EQ(error_kind([&] { processor.extract_labels(c.file, c.rects); }), c.kind);
    }
    // The processor is unchanged after failures.
    EXPECT_EQ(test::process_pdf_file(processor, good, {RelativeRect{}}).size(), 2u);
}

TEST_F(PdfFileTest, HugePageAt600DpiFailsWithTheBound)
{
    // A0 at 600 dpi is about 558 million pixels: refused without rendering.
    const std::string file = path("a0.pdf");
    test::write_fixture_pdf(file, {solid_page(2383.94, 3370.39, "0 g 0 0 100 100 re f")});
    PDFProcessor processor;
    const std::string msg = message_of([&] { test::process_pdf_file(processor, file, {RelativeRect{}}); });
    // The prefix stops before the pixel size, so the test does not depend on how the page box is
    // rounded.
    EXPECT_TRUE(starts_with(msg, "PDF sayfası görsele dönüştürülürken hata oluştu: Sayfa 1 çok büyük: 600 dpi'da "))
        << msg;
}

TEST_F(PdfFileTest, SamplePageRenderIsAPngOfTheFirstPage)
{
    const std::string file = path("sample.pdf");
    // The second page is 100 x 100 points, so the size of the decoded picture shows which page was
    // drawn.
    test::write_fixture_pdf(file, {test::label_sheet_page(1), solid_page(100, 100, "")});
    const std::vector<std::uint8_t> png = render_first_page_png(file, 150);
    ASSERT_GT(png.size(), 8u);
    // A PNG signature begins with one non-text byte followed by the letters PNG, so bytes 1 to 3
    // are compared.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    const cv::Mat decoded = cv::imdecode(png, cv::IMREAD_COLOR);
    EXPECT_EQ(decoded.size(), cv::Size(1241, 1754));  // A4 at 150 dpi, as MuPDF rounds it

    const std::string empty = path("empty.pdf");
    test::write_fixture_pdf(empty, {});
    EXPECT_EQ(message_of([&] { render_first_page_png(empty, 150); }), "PDF dosyasında sayfa bulunamadı.");
    // Any failure will do for a missing file: together the two checks demand that something is
    // thrown and that its message is not empty.
    EXPECT_NE(message_of([&] { render_first_page_png(path("missing.pdf"), 150); }), "");
    EXPECT_NE(message_of([&] { render_first_page_png(path("missing.pdf"), 150); }), "<no error>");
}

// Any page of a sample, with the page count; an index past either end is refused as a
// document without pages is.
TEST_F(PdfFileTest, SamplePageOfTheOperatorsChoice)
{
    const std::string file = path("pages.pdf");
    test::write_fixture_pdf(file, {test::label_sheet_page(1), solid_page(100, 200, ""), solid_page(288, 144, "")});
    struct Row {
        int index;
        cv::Size size;  // at 150 dpi
    };
    // Part pixels round up: 100 points at 150 dpi are 208.33 pixels and become 209, and 200 points
    // are 416.67 and become 417. 288 x 144 points come out even at 600 x 300.
    for (const Row& row : {Row{0, {1241, 1754}}, Row{1, {209, 417}}, Row{2, {600, 300}}}) {
        SCOPED_TRACE(row.index);
        const SamplePagePng page = render_sample_page_png(file, row.index, 150);
        EXPECT_EQ(page.page_count, 3);
        EXPECT_EQ(cv::imdecode(page.png, cv::IMREAD_COLOR).size(), row.size);
        // The raw image and the PNG form of a page must have the same size, so a rectangle placed
        // on one fits the other.
        EXPECT_EQ(render_sample_page(file, row.index, 150).size(), row.size);
    }
    // The indexes just outside the valid range 0 to 2, one on each side.
    for (int index : {-1, 3}) {
        EXPECT_EQ(message_of([&] { render_sample_page_png(file, index, 150); }), "PDF dosyasında sayfa bulunamadı.");
        EXPECT_EQ(message_of([&] { render_sample_page(file, index, 150); }), "PDF dosyasında sayfa bulunamadı.");
    }
}

// ---------------------------------------------------------------- writer

TEST_F(PdfFileTest, WriterPageGeometryTable)
{
    // At the processor's 600 dpi one pixel is 72 / 600 = 0.12 points: 827 pixels give 99.24 and
    // 590 give 70.8. Rounding to whole points would change the printed size of a label.
    struct Case {
        const char* name;
        int w, h;
        double w_pt, h_pt;
    } cases[] = {{"600 x 900 px is 1 x 1.5 in", 600, 900, 72.0, 108.0},
                 {"fractions are kept", 827, 590, 99.24, 70.8},
                 {"one pixel", 1, 1, 0.12, 0.12}};
    std::vector<LabelImage> images;
    for (const Case& c : cases)
        images.push_back(random_bgr(c.w, c.h, 3));
    PDFProcessor processor;
    const std::string out = path("geometry.pdf");
    test::save_images_to_pdf(processor, images, out, PdfQuality::Lossless);
    const auto pages = inspect(out);
    ASSERT_EQ(pages.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NEAR(pages[i].mediabox_w, cases[i].w_pt, 1e-4);
        EXPECT_NEAR(pages[i].mediabox_h, cases[i].h_pt, 1e-4);
        // The image inside the page keeps its pixel count; the resolution is expressed through the
        // page size alone.
        EXPECT_EQ(pages[i].width, cases[i].w);
        EXPECT_EQ(pages[i].height, cases[i].h);
    }
}

TEST_F(PdfFileTest, HighQualityIsLosslessFlateAndCompressedIsDct)
{
    // Colour noise (every PNG filter gets used), a thresholded label and a flat image.
    cv::Mat bw(300, 200, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(bw, cv::Rect(20, 30, 40, 200), cv::Scalar(0, 0, 0), cv::FILLED);
    // The fourth image is a view into a wider one, so its rows do not lie next to each other in
    // memory. A writer that ignored the row step would mix in pixels from outside the 30 x 20
    // area.
    std::vector<LabelImage> images = {random_bgr(131, 77, 11), bw, cv::Mat(50, 40, CV_8UC3, cv::Scalar(9, 99, 199)),
                                      random_bgr(64, 64, 12)(cv::Rect(5, 5, 30, 20))};
    PDFProcessor processor;
    // Just the exact lower-case text "compressed" selects JPEG. The empty text and "Compressed"
    // fall back to lossless, so an unknown setting cannot cost picture quality.
    struct Case {
        const char* quality;
        const char* filter;
    } cases[] = {{"high", "FlateDecode"}, {"", "FlateDecode"}, {"Compressed", "FlateDecode"}, {"compressed", "DCTDecode"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        const std::string out = path(std::string("q_") + c.quality + ".pdf");
        test::save_images_to_pdf(processor, images, out, choice_from_text<PdfQuality>(c.quality));
        const auto pages = inspect(out);
        ASSERT_EQ(pages.size(), images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(pages[i].filter, c.filter);
            const bool flate = std::string(c.filter) == "FlateDecode";
            // Image 1 is the thresholded label. It takes the 1-bit form in lossless output only;
            // as JPEG it goes through the RGB checks below with the others.
            if (flate && i == 1) {
                // The black-and-white label is stored as a 1-bit gray image, pixel for pixel.
                EXPECT_EQ(pages[i].colorspace, "DeviceGray");
                EXPECT_EQ(pages[i].bits_per_component, 1);
                ASSERT_EQ(pages[i].components, 1);
                cv::Mat gray;
                cv::cvtColor(images[i], gray, cv::COLOR_BGR2GRAY);
                // gray is newly allocated without gaps, so datastart to dataend is the whole
                // picture at one byte a pixel, the form in which inspect returns the samples.
                EXPECT_EQ(pages[i].samples, std::vector<std::uint8_t>(gray.datastart, gray.dataend));
                continue;
            }
            EXPECT_EQ(pages[i].components, 3);
            EXPECT_EQ(pages[i].colorspace, "DeviceRGB");
            EXPECT_EQ(pages[i].bits_per_component, 8);
            if (flate) {
                EXPECT_EQ(pages[i].samples, rgb_bytes(images[i])) << "page " << i;
            } else if (i == 2) {
                // The flat label keeps its colour through JPEG, channels in RGB order.
                const std::vector<std::uint8_t> expected = rgb_bytes(images[i]);
                ASSERT_EQ(pages[i].samples.size(), expected.size());
                for (std::size_t k = 0; k < expected.size(); ++k)
                    ASSERT_NEAR(pages[i].samples[k], expected[k], 3) << "byte " << k;
            }
        }
    }
}

TEST_F(PdfFileTest, CompactLabelsMatchImagesAndWriteTheSameFile)
{
    const std::string file = path("sheet.pdf");
    test::write_fixture_pdf(file, {test::label_sheet_page(1), test::label_sheet_page(2)});
    PDFProcessor processor(150);
    // Two halves on each of two pages give the four labels asserted below, so page order and
    // rectangle order are both covered.
    const RelativeRectList rects = {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}};
    struct Case {
        const char* name;
        int threshold;
        bool sharpen, enable;
    } cases[] = {{"sharpen + fixed threshold", 180, true, true},
                 {"Otsu", 0, true, true},
                 {"colour sharpened", 180, true, false},
                 {"colour untouched", 180, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto images = test::process_pdf_file(processor, file, rects, c.threshold, c.sharpen, c.enable);
        const LabelSet labels = processor.extract_labels(file, rects, c.threshold, c.sharpen, c.enable);
        ASSERT_EQ(labels.size(), images.size());
        ASSERT_EQ(images.size(), 4u);
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(labels.width(i), images[i].cols);
            EXPECT_EQ(labels.height(i), images[i].rows);
            // label_image unpacks a compact label into BGR pixels. Exact equality means that
            // neither the packed bits nor the colour form may lose anything against
            // process_pdf_file.
            EXPECT_TRUE(same_pixels(label_image(labels, i), images[i])) << i;
        }
        const std::string a = path("from_images.pdf"), b = path("from_labels.pdf");
        test::save_images_to_pdf(processor, images, a, PdfQuality::Lossless);
        processor.save_labels_to_pdf(labels, b, PdfQuality::Lossless);
        // The files are compared byte for byte, so the writer may not put anything that varies
        // between runs, such as a time or a random id, into its output.
        EXPECT_EQ(test::read_file_bytes(a), test::read_file_bytes(b));
    }
    EXPECT_EQ(message_of([&] { processor.save_labels_to_pdf(LabelSet(), path("x.pdf")); }),
              "PDF oluşturulacak resim bulunamadı!");
}

TEST_F(PdfFileTest, PngDataIsARealPng)
{
    const cv::Mat img = random_bgr(97, 41, 5);
    // encode_bgr returns the compressed picture data without the surrounding PNG file.
    // test::png_file adds that frame so that OpenCV, as an independent decoder, can read it.
    const std::vector<std::uint8_t> data = png::encode_bgr(img);
    const cv::Mat decoded = cv::imdecode(test::png_file(data, img.cols, img.rows), cv::IMREAD_COLOR);
    EXPECT_TRUE(same_pixels(decoded, img));
    EXPECT_TRUE(same_pixels(png::decode_to_bgr(data.data(), data.size(), img.cols, img.rows), img));
    // Half the data must raise an error rather than return a picture whose lower rows are missing.
    EXPECT_THROW(png::decode_to_bgr(data.data(), data.size() / 2, img.cols, img.rows), std::runtime_error);
}

TEST_F(PdfFileTest, BlackAndWhiteDataRoundTripsTable)
{
    // 8000 pixels pack into 1000 bytes a row. 65 rows stay under 65,536 bytes and 66 rows go over,
    // so the two cases sit on either side of the block border. A width of 13 leaves three unused
    // bits in the last byte of each row.
    struct Case {
        const char* name;
        int w, h;
    } cases[] = {{"width a multiple of 8", 64, 9}, {"ragged last byte", 13, 7}, {"one pixel", 1, 1},
                 {"wide rows", 1001, 5},
                 // Rows are compressed 64 KB at a time, and noise compresses to more than the
                 // first output buffer holds.
                 {"exactly one block of rows", 8000, 65}, {"rows in two blocks", 8000, 66},
                 {"many blocks", 8003, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat gray(c.h, c.w, CV_8UC1);
        // The upper bound 2 is exclusive, so pixels are 0 or 1 and the multiplication turns them
        // into 0 or 255. Random bits hardly compress, which drives the output buffer to grow.
        cv::randu(gray, 0, 2);
        gray *= 255;
        gray.row(0).copyTo(gray.row(c.h - 1));  // a repeated row (Up filter)
        cv::Mat bgr;
        cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
        ASSERT_TRUE(png::is_bilevel_gray(gray));
        ASSERT_TRUE(png::is_bilevel_bgr(bgr));
        const std::vector<std::uint8_t> data = png::encode_bilevel_gray(gray);
        // The gray and the BGR encoder must give the same bytes, so the stored form does not
        // depend on which kind of picture a label came from.
        EXPECT_EQ(data, png::encode_bilevel_bgr(bgr));
        // Rows already packed are filtered where they lie, the others packed into scratch
        // rows first: the same bytes either way.
        const std::size_t row_bytes = png::bilevel_row_bytes(c.w);
        std::vector<std::uint8_t> packed(row_bytes * std::size_t(c.h));
        // Each row starts on a new byte, so row y begins at y * row_bytes even when the width is
        // no multiple of 8.
        for (int y = 0; y < c.h; ++y)
            png::pack_row(gray.ptr<std::uint8_t>(y), c.w, 1, packed.data() + std::size_t(y) * row_bytes);
        EXPECT_EQ(data, png::encode_bilevel_packed(packed.data(), c.w, c.h));
        EXPECT_TRUE(same_pixels(png::decode_bilevel_to_bgr(data.data(), data.size(), c.w, c.h), bgr));
        EXPECT_THROW(png::decode_bilevel_to_bgr(data.data(), data.size() / 2, c.w, c.h), std::runtime_error);
    }
    // Anything but pure black and white keeps the 8-bit form.
    cv::Mat grayish(4, 4, CV_8UC1, cv::Scalar(255));
    // A single value of 254 is enough to refuse the 1-bit form, which would have to store it as
    // 255.
    grayish.at<std::uint8_t>(2, 3) = 254;
    EXPECT_FALSE(png::is_bilevel_gray(grayish));
    cv::Mat tinted(4, 4, CV_8UC3, cv::Scalar(255, 255, 255));
    // Each channel here is 0 or 255 on its own, yet the pixel is magenta. The check must also
    // demand equal channels, or the colour would be lost.
    tinted.at<cv::Vec3b>(1, 1) = cv::Vec3b(255, 0, 255);
    EXPECT_FALSE(png::is_bilevel_bgr(tinted));
}

TEST(PdfBandTest, PackedBitsUnpackToTheirPixelsInAnyAreaTable)
{
    // The guard reads parts of a label from its packed bits: areas starting on a byte and
    // between bytes, narrower than a byte, ending on the label's last pixel.
    cv::Mat gray(9, 45, CV_8UC1);
    cv::randu(gray, 0, 2);
    gray *= 255;
    const std::size_t row_bytes = png::bilevel_row_bytes(gray.cols);
    std::vector<std::uint8_t> bits(row_bytes * std::size_t(gray.rows));
    for (int y = 0; y < gray.rows; ++y)
        png::pack_row(gray.ptr<std::uint8_t>(y), gray.cols, 1, bits.data() + std::size_t(y) * row_bytes);
    // Areas are x, y, width, height. {8, 1, 16, 3} starts on a byte, {3, 2, 29, 5} starts inside
    // one and ends on a byte border at 32, {5, 0, 3, 9} lies within a single byte, and {7, 4, 38,
    // 5} reaches column 45 and row 9, the far corner.
    const cv::Rect areas[] = {{0, 0, 45, 9}, {8, 1, 16, 3}, {3, 2, 29, 5}, {5, 0, 3, 9},
                              {7, 4, 38, 5}, {37, 8, 8, 1}, {44, 3, 1, 2}, {1, 0, 43, 9}};
    for (const cv::Rect& area : areas) {
        SCOPED_TRACE(testing::Message() << "area " << area);
        // unpack_bits gets the label's full width besides the area, because the length of a packed
        // row, and so the place of row y, follows from it.
        const cv::Mat out = detail::LabelFinisher::unpack_bits(bits, gray.cols, area);
        ASSERT_EQ(out.size(), area.size());
        EXPECT_EQ(cv::countNonZero(out != gray(area)), 0);
    }
}

TEST(PdfBandTest, BandedThresholdEqualsWholeCropTable)
{
    // A crop inside a larger page: the bands must reflect at the crop's edges, never read
    // the page around it, and agree with enhance_barcode wherever the band edges fall.
    const cv::Mat page_bgr = random_bgr(90, 70, 21);
    cv::Mat page_rgb;
    cv::cvtColor(page_bgr, page_rgb, cv::COLOR_BGR2RGB);
    // The box ends at column 68 of 90 and row 52 of 70, so there are page pixels on all four sides
    // that a wrong border would pick up.
    const cv::Rect box(7, 5, 61, 47);
    // The sharpening kernel needs the row above and the row below, so a band must see its
    // neighbours within the crop. One-row bands need that at each row; bands of 5 split the 47
    // rows into nine full bands and one of 2.
    struct Case {
        const char* name;
        int band_rows, threshold;
        bool sharpen;
    } cases[] = {{"one-row bands", 1, 180, true},   {"two-row bands", 2, 180, true},
                 {"ragged last band", 5, 120, true}, {"one band", 128, 180, true},
                 {"threshold 255 -> 240", 3, 300, true}, {"no sharpening", 4, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat expected = PDFProcessor::enhance_barcode(page_bgr(box), c.threshold, c.sharpen, true);
        // threshold_bits takes RGB pixels while enhance_barcode takes BGR. Passing the wrong order
        // would swap the weights of red and blue in the gray value.
        const std::vector<std::uint8_t> bits = detail::threshold_bits(page_rgb(box), c.threshold, c.sharpen, c.band_rows);
        const std::vector<std::uint8_t> data = png::encode_bilevel_packed(bits.data(), box.width, box.height);
        EXPECT_TRUE(same_pixels(png::decode_bilevel_to_bgr(data.data(), data.size(), box.width, box.height), expected));
    }
}

TEST(PdfBandTest, GrayCropFinishedRowByRowEqualsTheWholeCropTable)
{
    // The gray crop's bits are made in one pass a row at a time; they must be OpenCV's
    // sharpening and threshold of the colour crop at every edge and size, including sums
    // beyond 0..255 (pure black and white noise) and the thinnest crops.
    struct Case {
        const char* name;
        int w, h, threshold;
        bool sharpen, noise;
    } cases[] = {{"ordinary", 61, 47, 180, true, false},       {"black and white noise", 40, 30, 128, true, true},
                 {"threshold 1", 33, 9, 1, true, true},         {"threshold 254", 33, 9, 254, true, true},
                 {"threshold 255 -> 240", 17, 12, 255, true, false}, {"one pixel", 1, 1, 100, true, false},
                 {"one row", 23, 1, 150, true, false},          {"one column", 1, 19, 150, true, false},
                 {"two by two", 2, 2, 120, true, true},         {"no sharpening", 29, 13, 100, false, false},
                 // Rows wide enough to be done sixteen pixels at a time, with ragged and whole ends.
                 {"wide, ragged end", 101, 5, 180, true, true},  {"wide, whole blocks", 64, 4, 128, true, false},
                 {"wide, no sharpening", 83, 6, 100, false, true}, {"wide, threshold 1", 50, 3, 1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat bgr = random_bgr(c.w, c.h, 77);
        // The threshold acts on each channel separately, so the noise consists of pure colours,
        // black and white among them. Sharpening such neighbours gives sums far outside 0..255
        // that must be clipped as OpenCV does.
        if (c.noise)
            cv::threshold(bgr, bgr, 127, 255, cv::THRESH_BINARY);
        cv::Mat rgb, gray;
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
        // The reference starts from the colour crop, so the gray conversion that feeds
        // threshold_bits_gray has to match the one inside enhance_barcode.
        const cv::Mat expected = PDFProcessor::enhance_barcode(bgr, c.threshold, c.sharpen, true);
        const std::vector<std::uint8_t> bits = detail::threshold_bits_gray(gray, c.threshold, c.sharpen);
        const std::vector<std::uint8_t> data = png::encode_bilevel_packed(bits.data(), c.w, c.h);
        EXPECT_TRUE(same_pixels(png::decode_bilevel_to_bgr(data.data(), data.size(), c.w, c.h), expected));
        // Made in parts side by side, the rows are the same.
        std::vector<std::uint8_t> parts(bits.size(), 0);
        // Parts of four rows, the last one cut short: 47 rows end with the part from 44 to 47.
        // Each part must still read its neighbour rows from gray, or seams would appear at every
        // fourth row.
        for (int y0 = 0; y0 < c.h; y0 += 4)
            detail::threshold_bits_gray_rows(gray, c.threshold, c.sharpen, y0, std::min(c.h, y0 + 4), parts.data());
        EXPECT_EQ(parts, bits);
    }
}

TEST(PdfBandTest, LabelFinishedAsItsRowsComeEqualsTheWholeCropTable)
{
    // Rows arrive in pieces of any size (a band of the page, an area grown around an image);
    // the bits and the guard's search copy must be those made from the whole crop.
    const cv::Mat page_bgr = random_bgr(90, 70, 5);
    cv::Mat page_rgb;
    cv::cvtColor(page_bgr, page_rgb, cv::COLOR_BGR2RGB);
    const cv::Rect box(4, 3, 62, 50);
    const cv::Mat crop = page_rgb(box);
    struct Case {
        const char* name;
        // The list is used in a circle and the last piece is cut to fit: {7, 2, 11} over 50 rows
        // runs 7, 2, 11, 7, 2, 11, 7, 2 and then 1.
        std::vector<int> pieces;  // rows a piece, repeated until the crop is done
        int band_rows, threshold, reduce;
        bool sharpen;
    } cases[] = {{"row by row", {1}, 128, 180, 3, true},
                 {"ragged pieces", {7, 2, 11}, 4, 150, 3, true},
                 {"all at once, small bands", {50}, 1, 180, 3, true},
                 {"pieces larger than a band", {17}, 3, 120, 3, true},
                 {"no search copy", {5, 1}, 2, 180, 0, true},
                 {"no sharpening", {3, 8}, 5, 100, 3, false},
                 {"reduced by two", {9}, 6, 180, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detail::RowFinisher finisher(crop.size(), c.threshold, c.sharpen, c.band_rows, c.reduce);
        for (int y = 0, i = 0; y < crop.rows; ++i) {
            const int n = std::min(crop.rows - y, c.pieces[std::size_t(i) % c.pieces.size()]);
            // Pieces must come from top to bottom without gaps. The results are taken after the
            // last row, once complete() confirms that the height given to the constructor has been
            // reached.
            finisher.add(crop.rowRange(y, y + n));
            y += n;
        }
        ASSERT_TRUE(finisher.complete());
        // The reference uses 128 rows a band, more than the crop's 50, so it is made in one go and
        // has no band borders of its own.
        EXPECT_EQ(finisher.take_bits(), detail::threshold_bits(crop, c.threshold, c.sharpen, 128));
        const cv::Mat search = finisher.take_search();
        if (c.reduce == 0) {
            EXPECT_TRUE(search.empty());
        } else {
            // Neither 62 nor 50 is a multiple of 3, so columns and rows are left over at the
            // edges. They must be treated as search_copy treats them, which is why the size is
            // compared before the pixels.
            const cv::Mat expected = search_copy(crop, c.reduce, ChannelOrder::rgb);
            ASSERT_EQ(search.size(), expected.size());
            EXPECT_EQ(cv::countNonZero(search != expected), 0);
        }
    }
}

TEST_F(PdfFileTest, BlackAndWhiteA4LabelStaysSmall)
{
    const std::string file = path("a4.pdf");
    test::write_fixture_pdf(file, {test::label_sheet_page(3)});
    PDFProcessor processor;
    const LabelSet labels = processor.extract_labels(file, {RelativeRect{}});
    ASSERT_EQ(labels.size(), 1u);
    // A4 at 600 dpi is about 4960.7 x 7015.7 pixels, and part pixels round up.
    EXPECT_EQ(labels.width(0), 4961);
    EXPECT_EQ(labels.height(0), 7016);
    const std::string out = path("a4_out.pdf");
    processor.save_labels_to_pdf(labels, out, PdfQuality::Lossless);
    const auto size = fs::file_size(out);
    std::printf("[ figure ] black-and-white A4 label at 600 dpi: %ju bytes of PDF\n", static_cast<uintmax_t>(size));
    // Packed to bits but not compressed, the label takes 621 * 7016 bytes, about 4.4 MB. The limit
    // of 307,200 bytes therefore holds only if the row filters and the compression do their work.
    EXPECT_LE(size, 300u * 1024u);
}

TEST_F(PdfFileTest, WriterFilesAndFolders)
{
    PDFProcessor processor;
    const std::vector<LabelImage> one = {random_bgr(30, 20, 1)};
    const std::vector<LabelImage> five = {random_bgr(30, 20, 1), random_bgr(40, 20, 2), random_bgr(50, 20, 3),
                                          random_bgr(60, 20, 4), random_bgr(70, 20, 5)};

    // Empty list: error, nothing created (not even the folder).
    const std::string nested = path("a/b/c/out.pdf");
    // The list has to be checked before any folder is made; a later check would leave a/b/c behind
    // after the error.
    EXPECT_EQ(message_of([&] { test::save_images_to_pdf(processor, {}, nested); }), "PDF oluşturulacak resim bulunamadı!");
    EXPECT_FALSE(fs::exists(path("a")));

    // Missing folders are created with their parents.
    test::save_images_to_pdf(processor, one, nested);
    ASSERT_EQ(inspect(nested).size(), 1u);

    // An existing file is replaced; five pages in order, each sized by its image.
    test::save_images_to_pdf(processor, five, nested);
    const auto pages = inspect(nested);
    ASSERT_EQ(pages.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pages[i].width, 30 + 10 * i);

    // A failure part-way leaves the existing file as it was and no temporary file behind.
    const std::string before = test::read_file_bytes(nested);
    std::vector<LabelImage> bad = five;
    // The first three images are valid, so the writer has already begun when it meets the
    // one-channel image it cannot store.
    bad[3] = cv::Mat(10, 10, CV_8UC1, cv::Scalar(0));
    EXPECT_NE(message_of([&] { test::save_images_to_pdf(processor, bad, nested); }), "<no error>");
    EXPECT_EQ(test::read_file_bytes(nested), before);
    int entries = 0;
    // Counting the entries catches a leftover of any name; out.pdf must be the single one.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(nested).parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);

    // A bare file name goes to the current working folder.
    const fs::path cwd = fs::current_path();
    // The working folder belongs to the whole process, so it is put back straight after the save
    // and before the check, which uses a full path.
    fs::current_path(dir);
    test::save_images_to_pdf(processor, one, "bare.pdf");
    fs::current_path(cwd);
    EXPECT_TRUE(fs::exists(path("bare.pdf")));
}

TEST_F(PdfFileTest, AStopGivesUpTheDrawingsUnderWay)
{
    // Each page fills its whole area thousands of times over: drawing one label runs into
    // the page time limit. A stop asked meanwhile ends the job within moments, without
    // waiting for the drawings under way (closing the window waits only a few seconds).
    const std::string file = path("slow.pdf");
    test::FixturePage page;
    // The fills alternate between black and white and each covers the whole area.
    for (int i = 0; i < 4000; ++i)
        page.content += i % 2 ? "1 g 0 0 595 842 re f\n" : "0 g 0 0 595 842 re f\n";
    test::write_fixture_pdf(file, {page, page, page});
    PDFProcessor processor;
    // Written by the stopper thread and read through stop_requested while the engine runs, so it
    // has to be atomic.
    std::atomic<bool> stop{false};
    ExtractionControl control;
    control.stop_requested = [&] { return stop.load(); };
    detail::EngineOptions options;
    // options keeps a pointer to control, and the callback refers to stop. Both are locals here
    // and outlive the run_engine call.
    options.control = &control;
    // The limit lies far above the 20 seconds allowed at the end, so a run that waited for it
    // would fail the test. The expected exception type also tells a stop from a time limit.
    options.page_time_limit = std::chrono::seconds(120);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    // Taken just after the thread was started, so it is close to the moment the flag is set but
    // not exact. A bound of 20 seconds makes that difference unimportant.
    const auto asked = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    EXPECT_THROW(detail::run_engine(processor.dpi, processor.zoom, file, {RelativeRect{0, 0, 1, 0.5}}, options),
                 ExtractionStopped);
    // A std::thread destroyed while still joinable ends the program. EXPECT_THROW catches the
    // engine's exception, so this line is reached on that path.
    stopper.join();
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_LT(after, 20.0);
}

TEST_F(PdfFileTest, BigScansRenderedTogetherDoNotFailForMemory)
{
    // Four A4 pages, each a 750-dpi scan (163 MB once decoded): each page fits MuPDF's
    // memory cap alone, four rendered at once do not.
    const std::string file = path("scans.pdf");
    std::vector<test::FixturePage> pages;
    for (int i = 0; i < 4; ++i)
        pages.push_back(test::scanned_a4_page(750, i));
    test::write_fixture_pdf(file, pages);
    PDFProcessor processor;
    detail::EngineOptions four_at_once;
    four_at_once.workers = 4;
    // The first round leaves the number of workers to the engine's defaults, the second asks for
    // four. Both must return all four pages, so asking for more workers may not turn into a memory
    // error.
    for (const detail::EngineOptions& options : {detail::EngineOptions{}, four_at_once}) {
        SCOPED_TRACE(options.workers);
        const LabelSet labels(detail::run_engine(processor.dpi, processor.zoom, file, {RelativeRect{}}, options));
        ASSERT_EQ(labels.size(), 4u);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const cv::Mat label = label_image(labels, i);
            ASSERT_EQ(label.size(), cv::Size(4961, 7016));
            // The scan's first stripe (64 rows at 750 dpi) is light, the second dark.
            EXPECT_EQ(label.at<cv::Vec3b>(25, 100), cv::Vec3b(255, 255, 255)) << i;
            EXPECT_EQ(label.at<cv::Vec3b>(76, 100), cv::Vec3b(0, 0, 0)) << i;
        }
    }
}

TEST_F(PdfFileTest, WriterOutputNamesTable)
{
    // The name of the output, never of the temporary file, is what an error shows; a
    // directory at the output path is left alone; a long name that fits is written.
    PDFProcessor processor;
    const std::vector<LabelImage> one = {random_bgr(30, 20, 1)};
    std::string turkish;
    for (int i = 0; i < 115; ++i)
        turkish += "ş";  // 230 bytes: "CROPPED_{name}.pdf" is 242
    struct Case {
        const char* name;
        std::string file;
        // Receives the finished output path and sets up the obstacle there. It may be null, which
        // leaves an empty std::function that the loop tests before calling.
        std::function<void(const std::string& out)> prepare;
        // {out} stands for the full output path, known only once the fixture's folder exists; the
        // loop fills it in.
        std::string expected;  // "" : written
    } cases[] = {
        {"long Turkish name", "CROPPED_" + turkish + ".pdf", nullptr, ""},
        {"an empty directory has the output's name", "CROPPED_klasor.pdf",
         [](const std::string& out) { fs::create_directory(out); },
         "Dosya yazılamadı: {out}: bu adda bir klasör var; klasör silinmez."},
        {"the temporary file cannot be made", "CROPPED_engel.pdf",
         [](const std::string& out) { fs::create_directories(detail::temp_path_for(out) / "dolu"); },
         "Dosya yazılamadı: {out}: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = path(c.file);
        if (c.prepare)
            c.prepare(out);
        const std::string msg = message_of([&] { test::save_images_to_pdf(processor, one, out); });
        if (c.expected.empty()) {
            EXPECT_EQ(msg, "<no error>");
            EXPECT_EQ(inspect(out).size(), 1u);
            continue;
        }
        std::string expected = c.expected;
        expected.replace(expected.find("{out}"), 5, out);
        EXPECT_TRUE(starts_with(msg, expected)) << msg;
        // The name of the temporary file means nothing to the user and must not leak into the
        // message, not even through the system's own error text.
        EXPECT_EQ(msg.find(".tmp"), std::string::npos) << msg;
        if (c.file == "CROPPED_klasor.pdf")
            EXPECT_TRUE(fs::is_directory(out)) << "the directory was removed";
    }
    // The temporary name is short whatever the output's length.
    EXPECT_LT(detail::temp_path_for(path("CROPPED_" + turkish + ".pdf")).filename().string().size(), 40u);
}

TEST_F(PdfFileTest, StaleTemporaryFilesOfAKilledSaveAreRemovedAtTheNextWrite)
{
    PDFProcessor processor;
    const std::string out = path("CROPPED_a.pdf");
    // The path this process itself would write to, already taken by a leftover. The save must get
    // past it and still produce a good file.
    const std::string stale = detail::temp_path_for(out).string();
    // Same output name but another number, as a different process would leave it. It is recognised
    // by the output name inside it, while the next one carries another output's name and must
    // survive.
    const std::string older = path(".CROPPED_a.pdf.123456789-0.tmp");
    const std::string foreign = path(".CROPPED_b.pdf.123456789-0.tmp");
    for (const std::string& f : {stale, older, foreign})
        test::write_file_bytes(f, std::string(4096, 'x'));
    test::save_images_to_pdf(processor, {random_bgr(30, 20, 1)}, out);
    EXPECT_EQ(inspect(out).size(), 1u);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(foreign)) << "another output's file is not touched";
}

TEST_F(PdfFileTest, APageThatDrawsForeverIsStoppedAtItsTimeLimit)
{
    // A tiling pattern with a 0.01 pt step: billions of cells, which MuPDF repeats without
    // looking at its cookie. Such a page is refused at once; the page after it is never
    // reached.
    test::FixturePage endless = solid_page(200, 200, "/Pattern cs /P0 scn 0 0 200 200 re f");
    // A 200-point area holds 200 / 0.01 = 20,000 steps in each direction, and the cell's content
    // is smaller than the step.
    endless.tiling_step = 0.01;
    endless.tiling_content = "0 g 0 0 0.005 0.005 re f";
    const std::string file = path("endless.pdf");
    test::write_fixture_pdf(file, {solid_page(200, 200, "0 g 0 0 100 100 re f"), endless, solid_page(200, 200, "")});
    PDFProcessor processor(72);
    detail::EngineOptions options;
    options.page_time_limit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const std::string msg =
        message_of([&] { detail::run_engine(processor.dpi, processor.zoom, file, {RelativeRect{}}, options); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Pages are counted from 1 in messages, and the limit appears in milliseconds as it was set.
    // The good first page must not keep the error of the second from ending the job.
    EXPECT_EQ(msg, "PDF sayfası görsele dönüştürülürken hata oluştu: Sayfa 2 300 milisaniyede çizilemedi; işlem "
                   "durduruldu (sayfa çok karmaşık veya bozuk olabilir).");
    std::printf("[ figure ] endless page stopped after %.2f s (limit 0.3 s)\n", seconds);
    // The bound is wide on purpose of the check itself: it tells a render that ended from one that
    // goes on without end, not how exactly 300 ms are kept.
    EXPECT_LT(seconds, 120.0) << "the render was not stopped";
}

TEST_F(PdfFileTest, ALongRenderIsStoppedByItsCookie)
{
    // Millions of drawing operators: MuPDF checks the cookie between them.
    std::string content;
    content.reserve(40u << 20);
    // Small separate fills rather than one heavy one: the work lies in the number of operators,
    // and between two of them the render can notice that it should end.
    for (int i = 0; i < 3'000'000; ++i)
        content += "0 g 10 10 50 50 re f\n";
    const std::string file = path("slow.pdf");
    test::write_fixture_pdf(file, {solid_page(200, 200, content)});
    PDFProcessor processor(72);
    detail::EngineOptions options;
    options.page_time_limit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const std::string msg =
        message_of([&] { detail::run_engine(processor.dpi, processor.zoom, file, {RelativeRect{}}, options); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(msg, "PDF sayfası görsele dönüştürülürken hata oluştu: Sayfa 1 300 milisaniyede çizilemedi; işlem "
                   "durduruldu (sayfa çok karmaşık veya bozuk olabilir).");
    std::printf("[ figure ] slow page stopped after %.2f s (limit 0.3 s, opening included)\n", seconds);
    // A second run of the same file, since message_of returned just the text. The kind must say
    // time limit and not damaged, although the message mentions a page that may be broken.
    EXPECT_EQ(error_kind([&] { detail::run_engine(processor.dpi, processor.zoom, file, {RelativeRect{}}, options); }),
              PdfErrorKind::time_limit);
}

namespace {

// A PDF of the given objects ("<<...>>" bodies, numbered from 1) with a correct
// cross-reference table; the catalog is object 1.
std::string pdf_of(const std::vector<std::string>& objects)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object's header is added, because a cross-reference entry must point at
        // the first digit of "N 0 obj".
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // One entry more than there are objects: entry 0 is the head of the list of free objects, with
    // generation 65535. /Size in the trailer counts it too.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t at : offsets) {
        char line[24];
        // A cross-reference entry is exactly 20 bytes long, and the space before the newline is
        // part of that. With the closing zero it takes 21 of the 24 bytes.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    // startxref gives the offset of the word xref, where a reader begins. With a table that is
    // correct, the failures tested below come from the objects themselves and not from a broken
    // file frame.
    pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

TEST_F(PdfFileTest, MuPdfsOwnWordsAreTheDetailNeverPartOfTheReason)
{
    // In the second row object 3 is a page tree node whose child is object 2, its own parent, so a
    // walk through the tree would never end. In the third the stream has the stated length of 10
    // bytes, but its digits are no zlib data.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
        const char* detail_part;
    } cases[] = {
        {"not a PDF", "çöp veri, PDF değil", "PDF dosyası okunamadı (bozuk veya PDF değil)", "no objects found"},
        {"a page tree that holds itself",
         pdf_of({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                 "<</Type/Pages/Kids[2 0 R]/Count 1>>"}),
         "PDF dosyası eksik veya bozuk görünüyor", "cycle"},
        {"page content that does not inflate",
         pdf_of({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Contents 4 0 R>>",
                 "<</Length 10/Filter/FlateDecode>>\nstream\n0123456789\nendstream"}),
         "PDF dosyası eksik veya bozuk görünüyor", ""},
    };
    PDFProcessor processor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("hostile.pdf");
        test::write_file_bytes(file, c.bytes);
        // The exception is caught here and not by message_of, because its reason and detail are
        // looked at separately.
        try {
            (void)processor.extract_labels(file, {RelativeRect{}});
            ADD_FAILURE() << "no failure";
        } catch (const PdfError& e) {
            // Compared as a whole, so the reason must be the fixed Turkish sentence with no colon
            // and none of MuPDF's English text. A caller can show it to the user and keep the
            // detail for the log.
            EXPECT_EQ(e.reason(), c.reason) << e.what();
            EXPECT_FALSE(e.detail().empty());
            EXPECT_NE(e.detail().find(c.detail_part), std::string::npos) << e.detail();
            EXPECT_EQ(std::string(e.what()), e.reason() + ": " + e.detail()) << "the log line reads as before";
            // reason_of must return the same sentence when it is given the exception.
            EXPECT_EQ(reason_of(e), e.reason());
        }
    }
}
