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
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core_pdf/pdf_processor.h"
#include "core_types/relative_rect.h"
#include "label_entry.h"
#include "mupdf_boundary.h"

namespace velmaris {

// An open page as render_pdf_page_to_image takes it.
class PdfPage {
public:
    PdfPage(fz_context* ctx, fz_page* page, int index) : ctx(ctx), page(page), index(index) {}
    fz_context* ctx;
    fz_page* page;
    int index;  // from 0
};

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

// Stops renders that run past their time (a tiling pattern of billions of cells draws for
// hours): a thread of its own sets the render's cookie to abort at its deadline.
class RenderTimer {
public:
    explicit RenderTimer(std::chrono::milliseconds limit);
    ~RenderTimer();
    RenderTimer(const RenderTimer&) = delete;
    RenderTimer& operator=(const RenderTimer&) = delete;

    std::chrono::milliseconds limit() const { return m_limit; }
    // Stops every drawing now and every one begun from now on (the job was stopped): each
    // is then expired().
    void stop_all();

    // One timed render. Render with cookie(); expired() tells whether it was stopped.
    class Turn {
    public:
        explicit Turn(RenderTimer& timer);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        fz_cookie* cookie() { return &m_cookie; }
        bool expired() const;
        // Time spent waiting for memory between two drawings does not count.
        void pause();
        void resume();

    private:
        RenderTimer& m_timer;
        fz_cookie m_cookie{};
        std::chrono::steady_clock::duration m_left{};
        std::list<std::pair<std::chrono::steady_clock::time_point, fz_cookie*>>::iterator m_entry;
    };

private:
    void run();

    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::list<std::pair<std::chrono::steady_clock::time_point, fz_cookie*>> m_running;
    bool m_closing = false;
    bool m_stopped = false;
    std::thread m_thread;
};

// The message of a page stopped by the timer.
std::string page_timeout_detail(int page_number, std::chrono::milliseconds limit);
// Throws page_timeout_detail before rendering a page whose tiling patterns could not be
// drawn within the limit (MuPDF draws some ten million cells a second and cannot be stopped
// while it repeats them).
void check_tiling(fz_context* ctx, fz_page* page, int page_number, std::chrono::milliseconds limit);

// Loads a page; a failure is a damaged file (msg_damaged).
mu::Page load_checked(fz_context* ctx, fz_document* doc, int index);
// What makes a loaded or drawn page incomplete: the file's structure repaired since
// `repaired_before`, or errors MuPDF recovered from on this thread. Empty: the page is whole.
std::string page_damage(fz_document* doc, bool repaired_before, const mu::ThreadErrors& errors);

// The whole page as a BGR raster; failures carry msg_render.
cv::Mat render_page_bgr(const PdfPage& page, double zoom, int dpi);

struct EngineOptions {
    int threshold_val = 180;
    bool sharpen = true;
    bool enable_threshold = true;
    int workers = 0;  // rendering threads; 0: one per core, at most max_workers
    // Raster bytes in flight at once (the labels' plain crops drawn from the display list and
    // what is finished from them, areas drawn and the images decoded for them, whole page
    // rasters, and the rasters kept for the next drawing); an A4 page at 600 dpi is 105 MB, so
    // one page that must be rendered whole runs at a time. What the budget does not count (the
    // pages' lists, the guard's readers, label data not yet spooled) is a good 40 MB more at
    // its fullest, which 90 MB keeps well under 150 MB.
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
