// The print job's sequence against a recording device.
#include <gtest/gtest.h>

#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core_printer/printer_manager.h"
#include "recording_print_system.h"

namespace velmaris {
namespace {

using test::RecordingPrintSystem;
using Calls = std::vector<std::string>;

// Runs whole print jobs through PrinterManager against a RecordingPrintSystem, which logs device
// calls as text and keeps what was drawn. Test labels are made as BGR matrices, converted to RGB
// rasters and printed through the fixture; the tests then compare the log, the drawings, standard
// output and the failure message. TWO_PAGE_JOB is the reference log of a successful job, and
// several tests cut it by position, so a change in the call order moves their indices too. WRAP is
// the prefix on failures met while handling the job; an unsupported system and an empty list are
// reported without it.
const std::string WRAP = "Yazıcıya gönderilirken hata oluştu (Etiket Yazıcısı): ";

// A label whose pixels all differ: blue = column, green = row, red = 200.
cv::Mat label(int cols, int rows)
{
    // OpenCV takes rows before columns, here and in at(y, x). The casts below keep eight bits, so
    // column 256 has the blue of column 0; the pixel comparisons use labels of 3 x 2 and 2 x 3,
    // well inside that range.
    cv::Mat m(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x), static_cast<uchar>(y), 200);
    return m;
}

// A BGR label as the job is given it: red-green-blue rows.
OwnedRaster raster_of(const cv::Mat& bgr)
{
    OwnedRaster r;
    r.width = bgr.cols;
    r.height = bgr.rows;
    // Rows are packed without padding, and the size of the pixel buffer follows from this. An
    // empty matrix gives width, height and stride 0 and no pixels, which the empty image test
    // relies on.
    r.stride = static_cast<std::size_t>(bgr.cols) * 3;
    r.pixels.resize(r.stride * static_cast<std::size_t>(bgr.rows));
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            unsigned char* q = &r.pixels[static_cast<std::size_t>(y) * r.stride + static_cast<std::size_t>(x) * 3];
            // OpenCV stores blue first, so channels 0 and 2 change places.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return r;
}

std::vector<OwnedRaster> rasters_of(const std::vector<cv::Mat>& images)
{
    std::vector<OwnedRaster> out;
    for (const cv::Mat& m : images)
        out.push_back(raster_of(m));
    return out;
}

class PrintJob : public ::testing::Test {
protected:
    // Must be declared before manager, whose initialiser reads it; members are initialised in
    // declaration order.
    std::shared_ptr<RecordingPrintSystem> device = std::make_shared<RecordingPrintSystem>();
    PrinterManager manager{device};

    bool print(const std::vector<cv::Mat>& images, const std::string& mode = "fit",
               const std::string& orientation = "auto", int margin_mm = 0)
    {
        return manager.print_images_to_physical_printer(rasters_of(images), "Etiket Yazıcısı", "Velmaris - örnek.pdf",
                                                        choice_from_text<PrintScaling>(mode),
                                                        choice_from_text<PrintOrientation>(orientation), margin_mm);
    }

    // The message of the failure, with standard output captured into `out`.
    std::string failure(const std::vector<cv::Mat>& images, const std::string& mode = "fit",
                        const std::string& orientation = "auto")
    {
        ::testing::internal::CaptureStdout();
        // Stays in place when nothing is thrown, so tests of tolerated faults can compare against
        // it and still inspect the captured output.
        std::string message = "(no failure)";
        try {
            print(images, mode, orientation);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        // Ends the capture after both the normal and the throwing path; left open, it would
        // swallow later output and break the next capture.
        out = ::testing::internal::GetCapturedStdout();
        return message;
    }

    std::string out;
};

// A landscape then a portrait label under "auto": the paper follows the first, the second turns.
const Calls TWO_PAGE_JOB{
    "open_printer(Etiket Yazıcısı)",
    "read_devmode",
    "set_devmode_orientation(landscape)",
    "create_dc(Etiket Yazıcısı, devmode landscape)",
    "device_metrics",
    "start_doc(Velmaris - örnek.pdf)",
    "start_page",
    "draw_rgb(300x200 -> 0,100,3300,2300)",
    "end_page",
    "start_page",
    "draw_rgb(300x200 -> 0,100,3300,2300)",
    "end_page",
    "end_doc",
    "close_printer",
    "delete_dc",
};

TEST_F(PrintJob, OneDocumentOnePagePerImageThenHandleClosedAndDcDeleted)
{
    ::testing::internal::CaptureStdout();
    // On 3300 x 2400 paper a 300 x 200 label scales by 11 to 3300 x 2200, leaving 100 above and
    // below. The second label has the same size once turned, so both pages log the same rectangle.
    EXPECT_TRUE(print({label(300, 200), label(200, 300)}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(device->calls, TWO_PAGE_JOB);
}

TEST_F(PrintJob, RasterIsTurnedClockwiseAndDrawnInRgbOrder)
{
    const cv::Mat wide = label(3, 2);
    const cv::Mat tall = label(2, 3);
    // A plain cv::Mat copy would share its pixels with the original, and the comparison at the end
    // could then not see a write.
    const cv::Mat wide_before = wide.clone();
    ASSERT_TRUE(print({wide, tall}, "fit", "portrait"));
    ASSERT_EQ(device->drawings.size(), 2u);

    // Portrait paper: the wide label turns clockwise, so its bottom-left pixel comes to the top-left.
    const auto& turned = device->drawings[0];
    ASSERT_EQ(turned.width, 2);
    ASSERT_EQ(turned.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            // A clockwise turn takes target (x, y) from source row rows - 1 - x and column y.
            // Target (0, 2) comes from row 1, column 2: blue 2, green 1, red 200, expected as 200,
            // 1, 2.
            const cv::Vec3b bgr = wide.at<cv::Vec3b>(wide.rows - 1 - x, y);
            const unsigned char* rgb = &turned.pixels[(static_cast<std::size_t>(y) * 2 + x) * 3];
            EXPECT_EQ(rgb[0], bgr[2]);
            EXPECT_EQ(rgb[1], bgr[1]);
            EXPECT_EQ(rgb[2], bgr[0]);
        }
    // The tall label is drawn as it is, in red-green-blue order.
    const auto& upright = device->drawings[1];
    ASSERT_EQ(upright.width, 2);
    ASSERT_EQ(upright.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            const cv::Vec3b bgr = tall.at<cv::Vec3b>(y, x);
            const unsigned char* rgb = &upright.pixels[(static_cast<std::size_t>(y) * 2 + x) * 3];
            EXPECT_EQ(rgb[0], bgr[2]);
            EXPECT_EQ(rgb[1], bgr[1]);
            EXPECT_EQ(rgb[2], bgr[0]);
        }
    EXPECT_EQ(cv::norm(wide, wide_before, cv::NORM_INF), 0.0) << "the caller's image was written";
}

struct OrientationCase {
    const char* name;
    const char* orientation;
    std::vector<cv::Size> images;  // width x height
    const char* set_call;          // nullptr: the DEVMODE is left as the printer has it
    // Where set_call is null this is the recording device's own paper, portrait in these cases.
    bool paper_landscape;
};
void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.name; }

// PrintJob already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class OrientationTable : public PrintJob, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationTable, DevmodeOrientationAndTheTurnOfEachImage)
{
    const OrientationCase& c = GetParam();
    std::vector<cv::Mat> images;
    for (const cv::Size& s : c.images)
        images.push_back(label(s.width, s.height));
    ASSERT_TRUE(print(images, "fit", c.orientation));

    // Skips open_printer and ends just after create_dc: three calls when the orientation is set,
    // two when it is not.
    Calls devmode_calls(device->calls.begin() + 1, device->calls.begin() + (c.set_call ? 4 : 3));
    Calls expected{"read_devmode"};
    if (c.set_call)
        expected.push_back(c.set_call);
    expected.push_back(std::string("create_dc(Etiket Yazıcısı, devmode ") +
                       (c.set_call ? (c.paper_landscape ? "landscape)" : "portrait)") : "unchanged)"));
    EXPECT_EQ(devmode_calls, expected);

    // Every image is turned to match the paper that came out.
    ASSERT_EQ(device->drawings.size(), images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const bool image_landscape = images[i].cols > images[i].rows;
        // A turn is seen as a changed width, which cannot show for a square image; the one square
        // case is on portrait paper, where no turn is expected.
        const bool turned = device->drawings[i].width != images[i].cols;
        EXPECT_EQ(turned, image_landscape != c.paper_landscape) << "image " << i;
    }
}

// An explicit orientation wins over the image shape, while auto looks at the first image alone.
// Names in other letter case, or empty, leave the DEVMODE untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrientationTable,
    ::testing::Values(
        OrientationCase{"landscape", "landscape", {{30, 40}}, "set_devmode_orientation(landscape)", true},
        OrientationCase{"portrait", "portrait", {{40, 30}}, "set_devmode_orientation(portrait)", false},
        OrientationCase{"autoLandscapeFirst", "auto", {{40, 30}, {30, 40}}, "set_devmode_orientation(landscape)", true},
        OrientationCase{"autoPortraitFirst", "auto", {{30, 40}, {40, 30}}, "set_devmode_orientation(portrait)", false},
        OrientationCase{"autoSquareFirstIsPortrait", "auto", {{40, 40}, {40, 30}}, "set_devmode_orientation(portrait)",
                        false},
        OrientationCase{"landscapeInCapitalsLeavesPrinter", "Landscape", {{40, 30}}, nullptr, false},
        OrientationCase{"autoInCapitalsLeavesPrinter", "AUTO", {{40, 30}}, nullptr, false},
        OrientationCase{"emptyLeavesPrinter", "", {{40, 30}}, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintJob, ScalingModeNamesAreExact)
{
    ASSERT_TRUE(print({label(200, 300)}, "fill", "portrait"));
    ASSERT_TRUE(print({label(200, 300)}, "FILL", "portrait"));
    ASSERT_TRUE(print({label(200, 300)}, "actual", "portrait"));
    ASSERT_EQ(device->drawings.size(), 3u);
    const auto rect = [](const RecordingPrintSystem::Drawing& d) {
        return std::vector<int>{d.left, d.top, d.right, d.bottom};
    };
    // The paper is 2400 x 3300 at 300 dpi. Fit scales 200 x 300 by 11 to 2200 x 3300 with 100 on
    // either side; actual halves the label to 100 x 150 and centres it.
    EXPECT_EQ(rect(device->drawings[0]), (std::vector<int>{0, 0, 2400, 3300}));
    EXPECT_EQ(rect(device->drawings[1]), (std::vector<int>{100, 0, 2300, 3300}));  // fit
    EXPECT_EQ(rect(device->drawings[2]), (std::vector<int>{1150, 1575, 1250, 1725}));
}

TEST_F(PrintJob, MarginReachesThePlacement)
{
    ASSERT_TRUE(print({label(200, 300)}, "fill", "portrait", 5));
    ASSERT_EQ(device->drawings.size(), 1u);
    // 5 mm at 300 dpi is 59 pixels, so the area is 2282 x 3182 and its far corner lies at 59 +
    // 2282 = 2341 and 59 + 3182 = 3241.
    EXPECT_EQ(device->drawings[0].left, 59);
    EXPECT_EQ(device->drawings[0].top, 59);
    EXPECT_EQ(device->drawings[0].right, 2341);
    EXPECT_EQ(device->drawings[0].bottom, 3241);
}

TEST_F(PrintJob, UnknownPrinterFailsWrappedWithNothingToCloseOrDelete)
{
    // The value says which call of that operation fails, counted from 1. A failing call is still
    // logged.
    device->fail_on["open_printer"] = 1;
    EXPECT_EQ(failure({label(300, 200)}), WRAP + "open_printer bozuldu");
    EXPECT_EQ(device->calls, Calls{"open_printer(Etiket Yazıcısı)"});
}

// Every device operation from opening the printer to EndDoc: a failure there ends the job at
// once (no EndPage, EndDoc or abort after it), the handle is closed and the DC deleted.
TEST_F(PrintJob, AnyDeviceFailureEndsTheJobWithCleanUpOnly)
{
    struct Step { const char* operation; int call; };
    // Reading the DEVMODE and setting its orientation are left out because their failures only
    // warn; the clean-up calls are left out because theirs are ignored. Each has its own test.
    const std::vector<Step> steps{{"open_printer", 1}, {"create_dc", 1}, {"device_metrics", 1},
                                  {"start_doc", 1},    {"start_page", 1}, {"draw_rgb", 1},
                                  {"end_page", 1},     {"start_page", 2}, {"draw_rgb", 2},
                                  {"end_page", 2},     {"end_doc", 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.operation) + " #" + std::to_string(step.call));
        // The log and the planted failure belong to one device, so each step needs a new one, and
        // a manager that uses it.
        device = std::make_shared<RecordingPrintSystem>();
        manager = PrinterManager(device);
        device->fail_on[step.operation] = step.call;
        EXPECT_EQ(failure({label(300, 200), label(200, 300)}), WRAP + step.operation + " bozuldu");

        // The successful job's calls up to the failing one, then the clean-up.
        std::size_t failed_at = 0;
        int seen = 0;
        // Finds the step.call-th entry that starts with the operation name. For start_page #2 that
        // is index 9, so ten calls are expected before the clean-up.
        for (; failed_at < TWO_PAGE_JOB.size(); ++failed_at)
            if (TWO_PAGE_JOB[failed_at].rfind(step.operation, 0) == 0 && ++seen == step.call)
                break;
        Calls expected(TWO_PAGE_JOB.begin(), TWO_PAGE_JOB.begin() + static_cast<long>(failed_at) + 1);
        // If opening failed there is no handle to close.
        if (std::string(step.operation) != "open_printer")
            expected.push_back("close_printer");
        if (failed_at > 3)  // the DC exists once create_dc has succeeded
            expected.push_back("delete_dc");
        EXPECT_EQ(device->calls, expected);
        EXPECT_EQ(out, "");
    }
}

TEST_F(PrintJob, CleanUpFailuresAreIgnored)
{
    device->fail_on["close_printer"] = 1;
    device->fail_on["delete_dc"] = 1;
    EXPECT_TRUE(print({label(300, 200), label(200, 300)}));
    EXPECT_EQ(device->calls, TWO_PAGE_JOB);
}

TEST_F(PrintJob, UnreadableDevmodeWarnsAndTheImagesStillFollowThePaper)
{
    // The paper is landscape although portrait is requested: without a DEVMODE the request cannot
    // be applied, so the turn has to follow the measured paper.
    device->devmode_state = RecordingPrintSystem::DevModeState::unreadable;
    device->printer_is_landscape = true;
    EXPECT_EQ(failure({label(200, 300), label(300, 200)}, "fit", "portrait"), "(no failure)");
    EXPECT_EQ(out, "DEVMODE okunurken uyarı (varsayılan kullanılıyor): GetPrinter okunamadı\n");
    ASSERT_GE(device->calls.size(), 3u);
    EXPECT_EQ(device->calls[2], "create_dc(Etiket Yazıcısı, no devmode)");
    ASSERT_EQ(device->drawings.size(), 2u);
    EXPECT_EQ(device->drawings[0].width, 300) << "portrait label turned for the landscape paper";
    EXPECT_EQ(device->drawings[1].width, 300) << "landscape label drawn as it is";
}

TEST_F(PrintJob, OrientationFailureWarnsAndKeepsTheDevmodeAsObtained)
{
    // The failed call is logged at index 2, which puts create_dc at index 3.
    device->fail_on["set_devmode_orientation"] = 1;
    EXPECT_EQ(failure({label(300, 200)}, "fit", "landscape"), "(no failure)");
    EXPECT_EQ(out, "DEVMODE okunurken uyarı (varsayılan kullanılıyor): set_devmode_orientation bozuldu\n");
    EXPECT_EQ(device->calls[3], "create_dc(Etiket Yazıcısı, devmode unchanged)");
}

TEST_F(PrintJob, AbsentDevmodeIsNoFailureAndWritesNothing)
{
    // Unlike an unreadable DEVMODE, an absent one gives no warning, though the DC is created
    // without one in both cases.
    device->devmode_state = RecordingPrintSystem::DevModeState::absent;
    EXPECT_EQ(failure({label(300, 200)}, "fit", "landscape"), "(no failure)");
    EXPECT_EQ(out, "");
    EXPECT_EQ((Calls(device->calls.begin(), device->calls.begin() + 3)),
              (Calls{"open_printer(Etiket Yazıcısı)", "read_devmode", "create_dc(Etiket Yazıcısı, no devmode)"}));
}

TEST_F(PrintJob, EmptyListFailsUnwrappedWithNothingOpened)
{
    EXPECT_EQ(failure({}), "Yazdırılacak resim listesi boş!");
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(PrintJob, NotSupportedComesFirstEvenForAnEmptyList)
{
    // The second call below would report the empty list if that check ran first.
    device->supported = false;
    const std::string not_supported =
        "Fiziksel yazdırma işlemi yalnızca Windows işletim sisteminde desteklenmektedir.";
    EXPECT_EQ(failure({label(300, 200)}), not_supported);
    EXPECT_EQ(failure({}), not_supported);
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(PrintJob, EmptyImageIsRefusedBeforeThePrinterIsOpened)
{
    // The message counts images from 1. The first label is good, yet nothing is opened, so the
    // whole list is checked beforehand.
    EXPECT_EQ(failure({label(300, 200), cv::Mat()}), WRAP + "Etiket görseli boş (2. görsel).");
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(PrintJob, RasterShorterThanItsRowsFailsWrappedOnItsPage)
{
    OwnedRaster cut = raster_of(label(300, 200));
    // One byte short of 300 * 200 * 3 = 180000. Width and height remain valid, so the fault is
    // only met when the second page is reached.
    cut.pixels.resize(cut.pixels.size() - 1);
    std::vector<OwnedRaster> images{raster_of(label(300, 200)), cut};
    ::testing::internal::CaptureStdout();
    std::string message = "(no failure)";
    try {
        // Called directly because print() builds complete rasters. The defaults for scaling,
        // orientation and margin must give the same first page as TWO_PAGE_JOB.
        manager.print_images_to_physical_printer(images, "Etiket Yazıcısı", "Velmaris - örnek.pdf");
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(message, WRAP + "Etiket görseli eksik.");
    const Calls expected(TWO_PAGE_JOB.begin(), TWO_PAGE_JOB.begin() + 10);  // up to the second start_page
    Calls tail = expected;
    tail.push_back("close_printer");
    tail.push_back("delete_dc");
    EXPECT_EQ(device->calls, tail);
}

TEST(PrinterManagerSystem, DefaultManagerUsesTheReplacedSystemAtEachCall)
{
    // Created before the replacement is installed, which shows that the system is looked up at the
    // call and not at construction.
    PrinterManager manager;
    auto device = std::make_shared<RecordingPrintSystem>();
    PrinterManager::set_print_system_for_testing(device);
    EXPECT_TRUE(manager.print_images_to_physical_printer({raster_of(label(30, 20))}, "P"));
    EXPECT_FALSE(device->calls.empty());

    // Null brings back the platform's own system. The replacement is shared state, so leaving it
    // set would reach later default managers.
    PrinterManager::set_print_system_for_testing(nullptr);
    // On a supported platform the call below would go to a real printer, so the test stops here.
    if (make_platform_print_system()->is_supported())
        GTEST_SKIP() << "built for Windows";
    try {
        manager.print_images_to_physical_printer({raster_of(label(30, 20))}, "P");
        FAIL() << "printed off Windows";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Fiziksel yazdırma işlemi yalnızca Windows işletim sisteminde desteklenmektedir.");
    }
}

}  // namespace
}  // namespace velmaris
