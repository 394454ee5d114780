#include "core_pdf/page_facts.h"

#include <chrono>
#include <stdexcept>

#include "mupdf_boundary.h"
#include "page_engine.h"
#include "pdf_messages.h"

namespace velmaris {

namespace {

// Text is read only to choose a template: a page that keeps MuPDF busy longer is judged by
// its size rather than holding the job up.
constexpr std::chrono::milliseconds text_time_limit{5000};

}  // namespace

PageFacts read_first_page_facts(const std::string& pdf_path, bool with_text)
{
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = detail::open_checked(ctx, pdf_path);
    if (mu::count_pages(ctx, doc.get()) <= 0)
        throw std::runtime_error(detail::msg_no_pages);
    mu::Page page = mu::load_page(ctx, doc.get(), 0);
    const fz_rect box = mu::page_bounds(ctx, page.get());
    PageFacts facts;
    facts.width_pt = double(box.x1) - box.x0;
    facts.height_pt = double(box.y1) - box.y0;
    if (!with_text)
        return facts;
    try {
        detail::RenderTimer timer(text_time_limit);
        detail::RenderTimer::Turn turn(timer);
        std::string text = mu::page_text(ctx, page.get(), turn.cookie());
        if (!turn.expired())
            facts.text = std::move(text);
    } catch (const mu::MupdfError&) {
        // No text: the size decides.
    }
    return facts;
}

}  // namespace velmaris
