#pragma once

// Label imaging: PDF pages to rasters, relative crops, enhancement, and the cropped-label PDF.
// MuPDF stays inside this unit; callers see only OpenCV rasters and UTF-8 paths.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "relative_rect.h"

namespace velmaris {

// 8-bit, 3-channel BGR raster, rows by columns, row 0 at the top.
using LabelImage = cv::Mat;

class PdfPage;  // an open page of an open document (defined inside core_pdf)

class PDFProcessor {
public:
    explicit PDFProcessor(int dpi = 600);

    int dpi;
    double zoom;  // dpi / 72.0

    // Whole page as a new BGR raster at the processor's resolution.
    LabelImage render_pdf_page_to_image(PdfPage& page) const;

    // A view of the region (shares the image's pixels). Throws on an empty area.
    static LabelImage crop_region_relative(const LabelImage& image_bgr, const RelativeRect& rel_rect);

    // Sharpening and thresholding; never writes into its input.
    static LabelImage enhance_barcode(const LabelImage& image_bgr, int threshold_val = 180,
                                      bool sharpen = true, bool enable_threshold = true);

    // One image per page and rectangle: page-major, then rectangle order.
    // Throws std::runtime_error carrying the Turkish message of the failure.
    std::vector<LabelImage> process_pdf_file(const std::string& pdf_path, const RelativeRectList& template_rects,
                                             int threshold_val = 180, bool sharpen = true,
                                             bool enable_threshold = true) const;

    // One page per image, each page as large as its label (pixels * 72 / dpi points).
    // "compressed" selects JPEG 85, anything else lossless PNG data. Throws on failure.
    void save_images_to_pdf(const std::vector<LabelImage>& images_bgr, const std::string& output_pdf_path,
                            const std::string& pdf_quality = "high") const;
};

// The template manager's sample page: first page at `dpi` (150) encoded as PNG bytes.
// Throws std::runtime_error with MuPDF's message when the file cannot be opened or rendered
// (a document without pages fails too).
std::vector<std::uint8_t> render_first_page_png(const std::string& pdf_path, int dpi = 150);

}  // namespace velmaris
