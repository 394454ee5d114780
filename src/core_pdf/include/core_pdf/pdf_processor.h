#pragma once

// Label imaging: PDF pages to rasters, relative crops, enhancement, and the cropped-label PDF.
// MuPDF stays inside this unit; callers see only OpenCV rasters and UTF-8 paths.
//
// Limits: a page whose whole raster at the processor's resolution would exceed
// 200 million pixels (600 MB of RGB; A2 at 600 dpi is about 140 million) is refused with
// a Turkish error instead of being rendered. Work runs on a few internal threads; every
// call still blocks its caller and gives the same result as rendering one page at a time.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_pdf/label_image.h"
#include "core_pdf/pdf_error.h"
#include "core_types/relative_rect.h"
#include "core_types/settings_choices.h"

namespace velmaris {

// Lets the caller of a long extraction follow it page by page and end it between pages.
struct ExtractionControl {
    // (0, page_count) once the document is open, then (n, page_count) as page n is done,
    // pages in order; called on the thread that runs the extraction.
    std::function<void(int pages_done, int page_count)> page_done;
    // Asked before each page is begun and while pages are waited for. Once it says yes,
    // pages not yet begun are skipped, the drawings under way are given up, and the
    // extraction throws ExtractionStopped.
    std::function<bool()> stop_requested;
    // Each page whole, for a look beyond the labels (a code that a frame cuts through): an RGB
    // raster of at least `page_view_dpi`, drawn from what the page's labels were drawn from,
    // so that no page is read twice. Called once for each page drawn, on the imaging's
    // threads, several at once and pages in any order; a page that cannot be drawn whole
    // again is left out.
    std::function<void(int page_index, const cv::Mat& page_rgb)> page_view;
    int page_view_dpi = 200;
};

// A job makes its labels side by side on the imaging's own threads; OpenCV's thread pool
// beside them only waits for work, spinning (velmaris-bench's processor time shows it).
// Turns that pool off for the process, once. Call it before other threads use OpenCV; a
// job calls it as it starts, too.
void use_imaging_threads_only();

class PDFProcessor {
public:
    explicit PDFProcessor(int dpi = 600);

    int dpi;
    double zoom;  // dpi / 72.0

    // A view of the region (shares the image's pixels). Throws on an empty area.
    static LabelImage crop_region_relative(const LabelImage& image_bgr, const RelativeRect& rel_rect);

    // Sharpening and thresholding; never writes into its input.
    static LabelImage enhance_barcode(const LabelImage& image_bgr, int threshold_val = 180,
                                      bool sharpen = true, bool enable_threshold = true);

    // The labels of the file, page-major, then rectangle order, kept compact: a long batch
    // holds a few hundred KB per label instead of the raster. Throws PdfError carrying the
    // Turkish message and the kind of the failure.
    // `control`, when given, reports the pages and can end the extraction early.
    LabelSet extract_labels(const std::string& pdf_path, const RelativeRectList& template_rects,
                            int threshold_val = 180, bool sharpen = true, bool enable_threshold = true,
                            const ExtractionControl* control = nullptr) const;

    // One page per label, each page as large as its label (pixels * 72 / dpi points).
    // Compressed stores JPEG 85, Lossless the labels' PNG data as they are kept. Throws PdfError on failure.
    void save_labels_to_pdf(const LabelSet& labels, const std::string& output_pdf_path,
                            PdfQuality pdf_quality = PdfQuality::Lossless) const;
    // save_labels_to_pdf that never replaces a file: the output takes `output_pdf_path` or
    // the first free numbered name ("CROPPED_x (2).pdf", core_pdf/output_name.h), in one
    // step with the commit. Gives the path written.
    std::string save_labels_to_new_pdf(const LabelSet& labels, const std::string& output_pdf_path,
                                       PdfQuality pdf_quality = PdfQuality::Lossless) const;
};

// The template manager's sample page: first page at `dpi` (150) encoded as PNG bytes.
// Throws std::runtime_error with MuPDF's message when the file cannot be opened or rendered
// (a document without pages fails too).
std::vector<std::uint8_t> render_first_page_png(const std::string& pdf_path, int dpi = 150);

// The first page at `dpi` as a job renders it (the template manager's label preview).
// Throws PdfError as extract_labels does.
LabelImage render_first_page(const std::string& pdf_path, int dpi = 600);

// A sample page of the operator's choice: page `page_index` (from 0) as PNG, and the number
// of pages. Throws as render_first_page_png; an index past the last page fails as a document
// without pages does.
struct SamplePagePng {
    std::vector<std::uint8_t> png;
    int page_count = 0;
};
SamplePagePng render_sample_page_png(const std::string& pdf_path, int page_index, int dpi = 150);
// Page `page_index` at `dpi` as a job renders it. Throws PdfError.
LabelImage render_sample_page(const std::string& pdf_path, int page_index, int dpi = 600);

}  // namespace velmaris
