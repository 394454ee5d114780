#pragma once

// Small PDFs written through the unit's MuPDF boundary, for the tests and the benchmark.
// Internal to core_pdf.

#include <cstdint>
#include <string>
#include <vector>

namespace velmaris::fixtures {

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // packed RGB rows
};

struct Page {
    double width_pt = 595.276;
    double height_pt = 841.89;
    int rotate = 0;
    std::string content;  // PDF content stream; /F1 is Helvetica, images are /Im0, /Im1, ...
    std::vector<Raster> images;
};

void write_pdf(const std::string& path, const std::vector<Page>& pages, const char* user_password = nullptr);

// A label-like A4 page: barcode bars, a block code, text and frames in black on white, in
// two label areas (top and bottom half).
Page label_sheet_page(int seed);

// The first page of a PDF rendered at `dpi` as packed RGB.
Raster render_page_rgb(const std::string& pdf_path, int dpi);

}  // namespace velmaris::fixtures
