// Page frame and image placement: the worked examples and the edges around them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core_printer/printer_manager.h"

namespace velmaris {
namespace {

// Checks page geometry as plain numbers, through static functions and without a device. The first
// suite turns a printable area, dots per inch and a margin in millimetres into a PageFrame. The
// second builds its frame with that same function and passes it to the placement, so wrong frame
// arithmetic shows up in both.
struct FrameCase {
    const char* name;
    int printable_w, printable_h, dpi_x, dpi_y, margin_mm;
    // In order: margin across, margin down, effective width, effective height, landscape paper.
    PageFrame expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrameCase; failures then show the case name.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class PageFrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(PageFrameTable, MarginsEffectiveAreaAndPaperOrientation)
{
    const FrameCase& c = GetParam();
    EXPECT_EQ(PrinterManager::compute_page_frame(c.printable_w, c.printable_h, c.dpi_x, c.dpi_y, c.margin_mm),
              c.expected);
}

// A margin is mm * dpi / 25.4 with the fraction dropped: 1 mm at 203 dpi is 7.99 and gives 7. The
// effective side is the printable side less two margins, 600 - 58 = 542, but at least 100, so 300
// - 472 becomes 100. Landscape compares pixels, not inches: 1200 x 600 counts as landscape
// although 600 and 300 dpi make it two inches each way.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageFrameTable,
    ::testing::Values(
        FrameCase{"margin20At600dpi", 4800, 6600, 600, 600, 20, {472, 472, 3856, 5656, false}},
        FrameCase{"margin5At300dpi", 2400, 3300, 300, 300, 5, {59, 59, 2282, 3182, false}},
        FrameCase{"margin1At203dpi", 812, 1624, 203, 203, 1, {7, 7, 798, 1610, false}},
        FrameCase{"margin0", 812, 1624, 203, 203, 0, {0, 0, 812, 1624, false}},
        FrameCase{"margin5At150dpiWorkedExample", 600, 825, 150, 150, 5, {29, 29, 542, 767, false}},
        FrameCase{"differentDpiAcrossAndDown", 1200, 600, 600, 300, 10, {236, 118, 728, 364, true}},
        FrameCase{"effectiveWidthNeverBelow100", 300, 3300, 300, 300, 20, {236, 236, 100, 2828, false}},
        FrameCase{"effectiveHeightNeverBelow100", 3300, 400, 300, 300, 20, {236, 236, 2828, 100, true}},
        FrameCase{"landscapePaper", 3300, 2400, 300, 300, 0, {0, 0, 3300, 2400, true}},
        FrameCase{"squarePaperCountsAsPortrait", 812, 812, 203, 203, 0, {0, 0, 812, 812, false}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlacementCase {
    const char* name;
    int printable_w, printable_h, dpi, margin_mm;
    int img_w, img_h;
    // Kept as text so that the table can also hold spellings that match no mode.
    const char* mode;
    ImagePlacement expected;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class ImagePlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ImagePlacementTable, RotationAndDestinationRectangle)
{
    const PlacementCase& c = GetParam();
    const PageFrame frame = PrinterManager::compute_page_frame(c.printable_w, c.printable_h, c.dpi, c.dpi, c.margin_mm);
    EXPECT_EQ(PrinterManager::compute_image_placement(frame, c.dpi, c.dpi, c.img_w, c.img_h,
                                                      choice_from_text<PrintScaling>(c.mode)),
              c.expected);
}

// In fitRotated150dpi the 600 x 300 image turns to 300 x 600, the scale is min(542/300, 767/600) =
// 1.278, the width 383, and left is 29 + (542 - 383) / 2 = 108. Fill takes the whole area and
// ignores proportions. Actual counts 600 image pixels to the inch, so 300 become 75 at 150 dpi,
// and cuts each side separately: 900 becomes 550 while 300 stays. The image turns when exactly one
// of image and paper is wider than high.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImagePlacementTable,
    ::testing::Values(
        // The worked examples.
        PlacementCase{"fitRotated150dpi", 600, 825, 150, 5, 600, 300, "fit", {true, 108, 29, 491, 796}},
        PlacementCase{"fillRotated150dpi", 600, 825, 150, 5, 600, 300, "fill", {true, 29, 29, 571, 796}},
        PlacementCase{"actualRotated150dpi", 600, 825, 150, 5, 600, 300, "actual", {true, 262, 337, 337, 487}},
        PlacementCase{"actualHeightClampedWidthNot", 400, 550, 600, 0, 300, 900, "actual", {false, 50, 0, 350, 550}},
        PlacementCase{"fitTall600dpi", 400, 550, 600, 0, 300, 900, "fit", {false, 108, 0, 291, 550}},
        PlacementCase{"fitSquarePaper203dpi", 812, 812, 203, 0, 600, 900, "fit", {false, 135, 0, 676, 812}},
        PlacementCase{"actualSquarePaper203dpi", 812, 812, 203, 0, 600, 900, "actual", {false, 304, 254, 507, 558}},
        // Actual size at 300 dpi: half as many device pixels each way.
        PlacementCase{"actualHalfAt300dpi", 2400, 3300, 300, 0, 1200, 1800, "actual", {false, 900, 1200, 1500, 2100}},
        // Square images and square paper.
        PlacementCase{"squareOnPortraitNotRotated", 600, 825, 150, 0, 400, 400, "fit", {false, 0, 112, 600, 712}},
        PlacementCase{"squareOnLandscapeRotated", 825, 600, 150, 0, 400, 400, "fit", {true, 112, 0, 712, 600}},
        PlacementCase{"squareOnSquareNotRotated", 812, 812, 203, 0, 500, 500, "fit", {false, 0, 0, 812, 812}},
        PlacementCase{"landscapeOnSquareRotated", 812, 812, 203, 0, 900, 600, "fit", {true, 135, 0, 676, 812}},
        PlacementCase{"landscapeOnLandscapeNotRotated", 825, 600, 150, 0, 600, 300, "fit", {false, 0, 94, 825, 506}},
        PlacementCase{"portraitOnLandscapeRotated", 825, 600, 150, 0, 300, 900, "fit", {true, 0, 162, 825, 437}},
        // Margins that leave less than 100 pixels: 100 at the margin offset, past the printable area.
        PlacementCase{"fillMinimumAreaAtMargin", 300, 3300, 300, 20, 300, 900, "fill", {false, 236, 236, 336, 3064}},
        PlacementCase{"fitMinimumAreaAtMargin", 300, 3300, 300, 20, 300, 900, "fit", {false, 236, 1500, 336, 1800}},
        // Only the exact lower-case names choose fill or actual.
        PlacementCase{"fillInCapitalsActsAsFit", 600, 825, 150, 5, 600, 300, "FILL", {true, 108, 29, 491, 796}},
        PlacementCase{"actualInCapitalsActsAsFit", 600, 825, 150, 5, 600, 300, "Actual", {true, 108, 29, 491, 796}},
        PlacementCase{"emptyModeActsAsFit", 600, 825, 150, 5, 600, 300, "", {true, 108, 29, 491, 796}},
        PlacementCase{"unknownModeActsAsFit", 600, 825, 150, 5, 600, 300, "stretch", {true, 108, 29, 491, 796}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmaris
