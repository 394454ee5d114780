#pragma once

// Inside core_pdf: the page engine behind PDFProcessor. A bounded pool of workers draws
// the labels of each page from the page's display list band by band (or cuts them from the
// whole page raster where drawing a part could differ), enhances and encodes them; the
// result and the first failure are those of rendering one page at a time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core_pdf/pdf_error.h"
#include "core_pdf/pdf_processor.h"
#include "core_types/relative_rect.h"
#include "label_entry.h"
#include "mupdf_boundary.h"
#include "render_timer.h"

namespace velmaris {

namespace detail {

// Largest whole-page raster the processor renders (pixels).
inline constexpr std::int64_t max_page_pixels = 200'000'000;
std::string page_too_large_detail(int page_number, int width, int height, int dpi);

// The crop of a w x h raster for one rectangle; throws msg_crop on an empty area.
cv::Rect crop_box(int w, int h, const RelativeRect& rect);

// The checks that come before MuPDF is asked anything.
void check_inputs(const std::string& pdf_path, const RelativeRectList& rects);
// Opens the document, refusing one that needs a password.
mu::Document open_checked(fz_context* ctx, const std::string& pdf_path);

// Loads a page; a failure is a damaged file (msg_damaged).
mu::Page load_checked(fz_context* ctx, fz_document* doc, int index);
// What makes a loaded or drawn page incomplete: the file's structure repaired since
// `repaired_before`, or errors MuPDF recovered from on this thread (their words as the
// detail). None: the page is whole.
std::optional<PdfError> page_damage(fz_document* doc, bool repaired_before, const mu::ThreadErrors& errors);

// The whole page as a BGR raster; failures carry msg_render.
cv::Mat render_page_bgr(fz_context* ctx, fz_page* page, int index, double zoom, int dpi);

struct EngineOptions {
    int threshold_val = 180;
    bool sharpen = true;
    bool enable_threshold = true;
    int workers = 0;  // rendering threads; 0: one per core, at most max_workers
    // Threads in all, the rendering threads among them, the rest guarding and encoding
    // labels; 0: one per core. As many as render leaves none spare, as on one or two cores.
    int pool_threads = 0;
    // Raster bytes in flight at once (the labels' plain crops drawn from the display list and
    // what is finished from them, areas drawn and the images decoded for them, whole page
    // rasters, and the rasters kept for the next drawing); an A4 page at 600 dpi is 105 MB, so
    // one page that must be rendered whole runs at a time. What the budget does not count (the
    // pages' lists, the guard's readers, label data not yet spooled, the label buffers kept)
    // comes on top; velmaris-bench prints the peak above idle that results.
    std::size_t memory_budget = std::size_t(90) << 20;
    // Rows of a crop made gray, sharpened and thresholded at a time (fixed threshold).
    int band_rows = 128;
    // Rows of a label drawn from the page's display list at a time (an area grows beyond
    // them to hold the objects it touches whole).
    int area_rows = 128;
    // Every page rendered whole, as the reference the drawing of label areas is measured
    // against.
    bool whole_pages = false;
    // Off: every page drawn by label areas, even where needs_whole_page holds (to measure
    // what the fallback keeps away).
    bool whole_page_fallback = true;
    const ExtractionControl* control = nullptr;  // progress and early stop (none: neither)
    // Longest time one page may take to render; then the job fails.
    std::chrono::milliseconds page_time_limit{60'000};
    // The legibility guard (core_barcode) on every label: a label whose codes the
    // enhancement loses is made without sharpening, or without the threshold, if that
    // keeps them.
    bool guard = true;
    // Label data the job keeps in memory before the rest goes to a temporary file.
    std::size_t spool_threshold = LabelSpool::default_threshold;
};

// Pages whose labels are cut from the whole page raster: content that MuPDF draws
// differently when only a part of the page is drawn.
bool needs_whole_page(const mu::PageContent& content);

// The labels of the file, page-major, then rectangle order.
std::vector<std::shared_ptr<const LabelSet::Entry>> run_engine(int dpi, double zoom, const std::string& pdf_path,
                                                               const RelativeRectList& rects,
                                                               const EngineOptions& options);

}  // namespace detail
}  // namespace velmaris
