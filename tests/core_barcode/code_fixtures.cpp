/*
 * Builds label pages for tests: each text is encoded with ZXing and its dark modules are written
 * as filled rectangles in PDF content-stream operators. code_label_page draws the frame and two
 * lines of text, then goes down the page, calling code_content for each code and moving on by the
 * height it returns plus 40 points. The codes share one content string, so each drawing sets its
 * own gray before its rectangles.
 */
#include "code_fixtures.h"

#include <cstdio>
#include <stdexcept>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace velmaris::test {
namespace {

ZXing::BarcodeFormat writer_format(Symbology s)
{
    switch (s) {
    case Symbology::code128: return ZXing::BarcodeFormat::Code128;
    case Symbology::code39: return ZXing::BarcodeFormat::Code39;
    case Symbology::ean13: return ZXing::BarcodeFormat::EAN13;
    case Symbology::itf: return ZXing::BarcodeFormat::ITF;
    case Symbology::datamatrix: return ZXing::BarcodeFormat::DataMatrix;
    case Symbology::qr_code: return ZXing::BarcodeFormat::QRCode;
    case Symbology::pdf417: return ZXing::BarcodeFormat::PDF417;
    case Symbology::aztec: return ZXing::BarcodeFormat::Aztec;
    default: throw std::invalid_argument("no writer for this symbology");
    }
}

// Points for one pixel at 600 dpi, 0.12: a module of 5 px is 0.6 points wide.
constexpr double pt_per_px = 72.0 / 600.0;

}  // namespace

double code_content(const CodeSpec& spec, double left, double top, std::string& c)
{
    char buf[160];
    // With no margin and a requested size of 0 x 0 the matrix has one cell per module, so a cell
    // index times `module` is a distance in points.
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(writer_format(spec.symbology)).setMargin(0).encode(spec.text, 0, 0);
    const double module = spec.module_px * pt_per_px;
    const bool linear = is_linear(spec.symbology);
    // A linear code is the same in every row, so its row 0 is drawn once, 60 points high.
    const int rows = linear ? 1 : m.height();
    const double row_h = linear ? 60.0 : module;
    std::snprintf(buf, sizeof buf, "%.3f g ", spec.gray);
    c += buf;
    for (int y = 0; y < rows; ++y) {
        int x = 0;
        while (x < m.width()) {
            if (!m.get(x, y)) {
                ++x;
                continue;
            }
            int run = x;
            while (run < m.width() && m.get(run, y))
                ++run;
            // `re` takes the lower left corner and PDF's y grows upwards, hence the row's bottom
            // edge, y + 1 rows below `top`.
            std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f re ", left + x * module, top - (y + 1) * row_h,
                          (run - x) * module, row_h);
            c += buf;
            x = run;
        }
    }
    c += "f\n";
    const double height = rows * row_h;
    if (spec.damaged) {
        // A white band across the middle third of the symbol, over its whole height.
        std::snprintf(buf, sizeof buf, "1 g %.3f %.3f %.3f %.3f re f\n", left + m.width() * module / 3,
                      top - height - 1, m.width() * module / 3, height + 2);
        c += buf;
    }
    return height;
}

FixturePage code_label_page(const std::vector<CodeSpec>& codes)
{
    FixturePage page;
    page.width_pt = 320;
    // size() is unsigned, so an empty list must not reach size() - 1, which would wrap to a huge
    // number. Three codes give 220 + 2 * 110 = 440 points.
    page.height_pt = 220 + 110.0 * (codes.size() > 1 ? codes.size() - 1 : 0);
    std::string& c = page.content;
    char buf[160];
    std::snprintf(buf, sizeof buf, "1.5 w 6 6 %.2f %.2f re S\n", page.width_pt - 12, page.height_pt - 12);
    c += buf;
    c += "BT /F1 11 Tf 24 " + std::to_string(page.height_pt - 30) + " Td (Paket bis 2 kg - Musterstr. 123) Tj ET\n";
    c += "BT /F1 9 Tf 24 " + std::to_string(page.height_pt - 44) + " Td (12345 Musterstadt) Tj ET\n";
    double top = page.height_pt - 80;  // top edge of the next code, in points from the bottom
    for (const CodeSpec& spec : codes)
        top -= code_content(spec, 24.37, top, c) + 40;  // off the pixel grid, so that edges are anti-aliased
    return page;
}

}  // namespace velmaris::test
