#pragma once

// Label fixtures with real codes: symbols encoded by zxing-cpp's writer, drawn as vector
// rectangles into a PDF page (as carrier labels draw them), so that MuPDF renders them with
// anti-aliased edges at 600 dpi.

#include <string>
#include <vector>

#include "core_barcode/barcode_reader.h"
#include "pdf_fixture.h"

namespace velmaris::test {

struct CodeSpec {
    Symbology symbology = Symbology::code128;
    std::string text;
    double module_px = 4;      // module width at 600 dpi
    bool damaged = false;      // a white band wiped across the symbol: unreadable already on input
    double gray = 0.0;         // the ink: 0 black, towards 1 lighter (a faded print)
};

// The content-stream operators that draw the code with its top-left corner at (left, top)
// points (PDF space), appended to `content`; gives the code's height in points.
double code_content(const CodeSpec& spec, double left, double top, std::string& content);

// A label page of 320 x 220 points: a frame, two lines of text and the codes, one below the
// other (none: a label without a code).
FixturePage code_label_page(const std::vector<CodeSpec>& codes);

}  // namespace velmaris::test
