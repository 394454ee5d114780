// The page-at-a-time path that the engine's results are compared with.

#include "core_pdf/page_engine.h"
#include "pdf_fixture.h"

namespace velmaris::test {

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
        mu::Page page = mu::load_page(ctx, doc.get(), i);
        PdfPage handle(ctx, page.get(), i);
        const LabelImage page_image = processor.render_pdf_page_to_image(handle);
        for (const RelativeRect& rect : rects) {
            const LabelImage crop = PDFProcessor::crop_region_relative(page_image, rect);
            images.push_back(PDFProcessor::enhance_barcode(crop, threshold_val, sharpen, enable_threshold));
        }
    }
    return images;
}

}  // namespace velmaris::test
