// The page-at-a-time path that the engine's results are compared with: each label made
// from its crop by the legibility guard's choice, then enhance_barcode.

#include <stdexcept>

#include "core_pdf/label_guard.h"
#include "core_pdf/page_engine.h"
#include "core_pdf/pdf_messages.h"
#include "pdf_fixture.h"

namespace velmaris::test {

// Results run page by page and, within a page, in the order of rects: with 3 rects, page 1
// (counted from 0) fills places 3 to 5. An error on any page throws, so no partial list comes
// back.
std::vector<LabelImage> process_sequential(const PDFProcessor& processor, const std::string& pdf_path,
                                           const RelativeRectList& rects, int threshold_val, bool sharpen,
                                           bool enable_threshold)
{
    detail::check_inputs(pdf_path, rects);
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = detail::open_checked(ctx, pdf_path);
    const int pages = mu::count_pages(ctx, doc.get());
    std::vector<LabelImage> images;
    for (int i = 0; i < pages; ++i) {
        // Taken before the page is loaded, to tell a file already repaired when opened, which
        // passes this test, from one that needed repair during loading, which throws.
        const bool repaired_before = mu::was_repaired(doc.get());
        mu::ThreadErrors errors;
        mu::Page page = detail::load_checked(ctx, doc.get(), i);
        if (!repaired_before && mu::was_repaired(doc.get()))
            throw std::runtime_error(std::string(detail::msg_damaged) + detail::msg_repaired);
        PdfPage handle(ctx, page.get(), i);
        const LabelImage page_image = processor.render_pdf_page_to_image(handle);
        // Asked after rendering, so that damage met while drawing counts too, and before any label
        // is cut from the page.
        if (const std::string damage = detail::page_damage(doc.get(), repaired_before, errors); !damage.empty())
            throw std::runtime_error(damage);
        for (const RelativeRect& rect : rects) {
            const LabelImage crop = PDFProcessor::crop_region_relative(page_image, rect);
            images.push_back(finish_guarded_label(crop, threshold_val, sharpen, enable_threshold).image);
        }
    }
    return images;
}

}  // namespace velmaris::test
