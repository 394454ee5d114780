/*
 * Entry points that turn PDF pages into label rasters and labels back into a PDF, mostly by
 * handing the work to the engine, the enhancement code and the label writer. A PDFProcessor
 * carries only its resolution, which extraction and saving pass on. The sample page functions need
 * no processor: a call opens its own MuPDF context and document, checks the page index, then draws
 * one page as PNG bytes or as a BGR raster.
 */
#include "core_pdf/pdf_processor.h"

#include <mutex>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "enhancement.h"
#include "label_entry.h"
#include "label_pdf_writer.h"
#include "mupdf_boundary.h"
#include "page_engine.h"
#include "pdf_messages.h"

namespace velmaris {

void use_imaging_threads_only()
{
    static std::once_flag once;
    // OpenCV then runs its own parallel loops sequentially, in the thread that calls it.
    std::call_once(once, [] { cv::setNumThreads(1); });
}

// zoom scales PDF points (72 to the inch) to pixels: 600 dpi gives 8.33. Both fields are public
// and are passed on separately, so a change to dpi must change zoom as well.
PDFProcessor::PDFProcessor(int dpi) : dpi(dpi), zoom(dpi / 72.0)
{
    if (dpi <= 0)
        throw std::invalid_argument("Geçersiz çözünürlük (dpi): " + std::to_string(dpi));
}

LabelImage PDFProcessor::crop_region_relative(const LabelImage& image_bgr, const RelativeRect& rel_rect)
{
    // The rectangle makes a new Mat header over the same pixels, so writing to the crop writes to
    // image_bgr.
    return image_bgr(detail::crop_box(image_bgr.cols, image_bgr.rows, rel_rect));
}

LabelImage PDFProcessor::enhance_barcode(const LabelImage& image_bgr, int threshold_val, bool sharpen,
                                         bool enable_threshold)
{
    try {
        return detail::enhance_bgr(image_bgr, threshold_val, sharpen, enable_threshold);
    } catch (const std::exception& e) {
        // OpenCV's exceptions derive from std::exception, so they too reach the caller as a
        // PdfError, with their text after the prefix.
        throw PdfError(PdfErrorKind::enhance, std::string(detail::msg_enhance) + e.what());
    }
}

LabelSet PDFProcessor::extract_labels(const std::string& pdf_path, const RelativeRectList& template_rects,
                                      int threshold_val, bool sharpen, bool enable_threshold,
                                      const ExtractionControl* control) const
{
    detail::EngineOptions options;
    options.control = control;
    options.threshold_val = threshold_val;
    options.sharpen = sharpen;
    options.enable_threshold = enable_threshold;
    return LabelSet(detail::run_engine(dpi, zoom, pdf_path, template_rects, options));
}

void PDFProcessor::save_labels_to_pdf(const LabelSet& labels, const std::string& output_pdf_path,
                                      PdfQuality pdf_quality) const
{
    detail::write_label_pdf(dpi, labels, pdf_quality, output_pdf_path);
}

std::string PDFProcessor::save_labels_to_new_pdf(const LabelSet& labels, const std::string& output_pdf_path,
                                                 PdfQuality pdf_quality) const
{
    return detail::write_new_label_pdf(dpi, labels, pdf_quality, output_pdf_path);
}

SamplePagePng render_sample_page_png(const std::string& pdf_path, int page_index, int dpi)
{
    // Declared in this order so that page, document and context are released in reverse: MuPDF
    // needs the context to drop the other two.
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = detail::open_checked(ctx, pdf_path);
    const int pages = mu::count_pages(ctx, doc.get());
    if (pages <= 0 || page_index < 0 || page_index >= pages)
        throw PdfError(PdfErrorKind::no_pages, detail::msg_no_pages);
    mu::Page page = mu::load_page(ctx, doc.get(), page_index);
    const double zoom = dpi / 72.0;
    const fz_irect box = mu::page_pixel_box(ctx, page.get(), zoom);
    // Widened to 64 bits before the arithmetic: 70000 x 70000 pixels is 4.9 billion, past what an
    // int holds.
    const std::int64_t w = std::int64_t(box.x1) - box.x0, h = std::int64_t(box.y1) - box.y0;
    const int number = page_index + 1;
    if (w * h > detail::max_page_pixels)
        throw PdfError(PdfErrorKind::too_large, detail::page_too_large_detail(number, int(w), int(h), dpi));
    detail::RenderTimer timer(detail::EngineOptions{}.page_time_limit);
    // Tiling is checked before the drawing starts; from then on the timer can stop MuPDF through
    // the turn's cookie.
    detail::check_tiling(ctx, page.get(), number, timer.limit());
    SamplePagePng out;
    out.page_count = pages;
    out.png = detail::draw_timed(timer, number, [&](detail::RenderTimer::Turn& turn) {
        return mu::render_page_png(ctx, page.get(), zoom, turn.cookie());
    });
    return out;
}

std::vector<std::uint8_t> render_first_page_png(const std::string& pdf_path, int dpi)
{
    return render_sample_page_png(pdf_path, 0, dpi).png;
}

LabelImage render_sample_page(const std::string& pdf_path, int page_index, int dpi)
{
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = detail::open_checked(ctx, pdf_path);
    const int pages = mu::count_pages(ctx, doc.get());
    if (pages <= 0 || page_index < 0 || page_index >= pages)
        throw PdfError(PdfErrorKind::no_pages, detail::msg_no_pages);
    mu::Page page = mu::load_page(ctx, doc.get(), page_index);
    return detail::render_page_bgr(ctx, page.get(), page_index, dpi / 72.0, dpi);
}

LabelImage render_first_page(const std::string& pdf_path, int dpi)
{
    return render_sample_page(pdf_path, 0, dpi);
}

}  // namespace velmaris
