// The page-at-a-time path that the engine's results are compared with: each label made
// from its crop by the legibility guard's choice, then enhance_barcode.

#include <stdexcept>

#include "core_barcode/barcode_guard.h"
#include "core_pdf/label_entry.h"
#include "core_pdf/page_engine.h"
#include "core_pdf/pdf_messages.h"
#include "pdf_fixture.h"

namespace velmaris::test {

namespace {

// The guard's view of a label made by enhance_barcode: the pixels of `area` in a form as the
// whole label in that form has them (every step but Otsu's threshold reads a pixel and its
// four neighbours only, so the area with one pixel around it is enough).
FormPixels reference_form_pixels(const LabelImage& plain_crop, int threshold_val)
{
    // The crop and the threshold are captured by value, so the returned function does not depend
    // on this call's arguments staying alive.
    return [plain_crop, threshold_val](const LabelForm& form, const cv::Rect& area) -> cv::Mat {
        // With a threshold value of zero or less the whole label is made first, because a
        // threshold chosen from the histogram of a part could differ from the whole label's.
        if (form.threshold && threshold_val <= 0)
            return PDFProcessor::enhance_barcode(plain_crop, threshold_val, form.sharpen, true)(area).clone();
        // One pixel is added on each side and clipped to the crop: in a large crop, area (0, 5) of
        // 10 x 10 becomes (0, 4) of 11 x 12. Where it is clipped, the part's edge is the label's
        // own edge.
        const cv::Rect wide = cv::Rect(area.x - 1, area.y - 1, area.width + 2, area.height + 2) &
                              cv::Rect(0, 0, plain_crop.cols, plain_crop.rows);
        const LabelImage part =
            PDFProcessor::enhance_barcode(plain_crop(wide).clone(), threshold_val, form.sharpen, form.threshold);
        // Cuts the extra border off again, since its pixels lacked some neighbours; in the example
        // above the area starts at (0, 1) within the part.
        return part(cv::Rect(area.x - wide.x, area.y - wide.y, area.width, area.height));
    };
}

}  // namespace

std::vector<LabelImage> process_pdf_file(const PDFProcessor& processor, const std::string& pdf_path,
                                         const RelativeRectList& rects, int threshold_val, bool sharpen,
                                         bool enable_threshold)
{
    return label_images(processor.extract_labels(pdf_path, rects, threshold_val, sharpen, enable_threshold));
}

void save_images_to_pdf(const PDFProcessor& processor, const std::vector<LabelImage>& images_bgr,
                        const std::string& output_pdf_path, PdfQuality pdf_quality)
{
    if (images_bgr.empty())
        throw std::runtime_error(detail::msg_no_images);
    // All images are checked before the first is encoded, so one bad image means that the writer
    // is not called at all.
    for (const LabelImage& img : images_bgr)
        if (img.empty() || img.type() != CV_8UC3)
            throw std::runtime_error("Geçersiz etiket görseli: 8 bit, 3 kanallı (BGR) bir görsel bekleniyordu.");
    processor.save_labels_to_pdf(LabelSet(detail::encode_images(images_bgr)), output_pdf_path, pdf_quality);
}

LabelImage render_page_image(const PDFProcessor& processor, fz_context* ctx, fz_page* page, int index)
{
    return detail::render_page_bgr(ctx, page, index, processor.zoom, processor.dpi);
}

LabelImage reference_guarded_label(const LabelImage& plain_crop, int threshold_val, bool sharpen, bool enable_threshold)
{
    // The guard may settle on another form than the one asked for, so the final label is made from
    // the whole crop with the verdict's settings, not the caller's.
    const GuardVerdict verdict =
        guard_label(plain_crop, {sharpen, enable_threshold}, reference_form_pixels(plain_crop, threshold_val));
    return PDFProcessor::enhance_barcode(plain_crop, threshold_val, verdict.form.sharpen, verdict.form.threshold);
}

std::vector<LabelImage> process_sequential(const PDFProcessor& processor, const std::string& pdf_path,
                                           const RelativeRectList& rects, int threshold_val, bool sharpen,
                                           bool enable_threshold)
{
    detail::check_inputs(pdf_path, rects);
    mu::Context context;
    fz_context* ctx = context.get();
    // Declared after the context and therefore destroyed before it, as MuPDF needs a context to
    // release a document.
    mu::Document doc = detail::open_checked(ctx, pdf_path);
    const int pages = mu::count_pages(ctx, doc.get());
    std::vector<LabelImage> images;
    for (int i = 0; i < pages; ++i) {
        // Taken before the page is loaded, to tell a repair that this page sets off from one that
        // happened earlier.
        const bool repaired_before = mu::was_repaired(doc.get());
        mu::ThreadErrors errors;
        mu::Page page = detail::load_checked(ctx, doc.get(), i);
        if (!repaired_before && mu::was_repaired(doc.get()))
            throw std::runtime_error(std::string(detail::msg_damaged) + detail::msg_repaired);
        const LabelImage page_image = render_page_image(processor, ctx, page.get(), i);
        // Checked after rendering, since drawing can bring out damage that loading did not, and
        // before any label of this page is added.
        if (const auto damage = detail::page_damage(doc.get(), repaired_before, errors))
            throw std::runtime_error(damage->what());
        // Labels come out page by page, in the order of the rects: with 3 rects, the last label of
        // the second page has index 5.
        for (const RelativeRect& rect : rects) {
            const LabelImage crop = PDFProcessor::crop_region_relative(page_image, rect);
            images.push_back(reference_guarded_label(crop, threshold_val, sharpen, enable_threshold));
        }
    }
    return images;
}

}  // namespace velmaris::test
