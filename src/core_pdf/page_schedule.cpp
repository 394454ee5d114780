#include "page_schedule.h"

#include <algorithm>

#include "label_cost.h"
#include "page_list.h"
#include "pdf_messages.h"

namespace velmaris::detail {

namespace {

// The budget bytes of a label drawn from a list by one of about as many renderers as hold its
// whole crop: finished as its rows come where even those would not fit, which costs far less
// and lets more renderers draw, unless its areas grow around images (`objects`: the first
// page's), whose drawing costs more than the crop does.
std::size_t drawn_label_bytes(const cv::Rect& box, const EngineOptions& options, const std::vector<WholeObject>& objects)
{
    const std::size_t whole = label_cost(box, options, false).total();
    const int fit = static_cast<int>(options.memory_budget / std::max<std::size_t>(1, whole)) + 1;
    const std::size_t largest = largest_area_cost(box, objects, options.area_rows);
    if (!label_streams(box, options, fit, largest))
        return whole;
    const LabelCost streamed = label_cost(box, options, true);
    return streamed.held() + std::max(streamed.drawing, largest);
}

}  // namespace

// With whole page rasters, renderers beyond those that fit the budget would only wait, each
// holding an open document: by default one more than fit, judged by the first page. Labels
// drawn from display lists hold a label's cost each, so renderers beyond the labels that fit
// would only wait as well.
std::size_t renderers_that_fit(fz_context* ctx, fz_document* doc, double zoom, const RelativeRectList& rects,
                               const EngineOptions& options, int page_count)
{
    std::size_t cap = static_cast<std::size_t>(page_count);
    if (cap <= 1)
        return cap;  // nothing to judge: no page is loaded or run for it
    try {
        mu::Page first = mu::load_page(ctx, doc, 0);
        const fz_irect b = mu::page_pixel_box(ctx, first.get(), zoom);
        const int w = std::max(0, b.x1 - b.x0), h = std::max(0, b.y1 - b.y0);
        std::size_t bytes = std::size_t(w) * std::size_t(h) * 3;
        if (!options.whole_pages) {
            bytes = 0;
            // Only a label that may stream is judged by the objects its areas grow around.
            std::vector<WholeObject> objects;
            if (gray_labels(options)) {
                try {
                    const mu::DisplayList list = mu::page_display_list(ctx, first.get());
                    objects = whole_objects(mu::page_content(ctx, first.get(), list.get(), zoom), b, zoom);
                } catch (const std::exception&) {
                    // judged without them; the page's renderer meets the failure
                }
            }
            for (const RelativeRect& r : rects) {
                try {
                    bytes = std::max(bytes, drawn_label_bytes(crop_box(w, h, r), options, objects));
                } catch (const std::exception&) {
                    // an empty crop: the page loop fails there
                }
            }
        }
        if (bytes > 0)
            cap = std::min(cap, options.memory_budget / bytes + 1);
    } catch (const std::exception&) {
        // The page loop meets this failure in its place.
    }
    return cap;
}

// Page p loaded and measured in the order of the page-at-a-time path (loading failures and
// the size bound found where it finds them); its pixel size, or none once a failure is
// recorded.
std::optional<cv::Size> measured_page(fz_context* ctx, fz_document* doc, int p, double zoom, int dpi,
                                      FirstFailure& failure)
{
    const bool repaired_before = mu::was_repaired(doc);
    mu::Page page{nullptr, mu::PageDeleter{ctx}};
    try {
        page = load_checked(ctx, doc, p);
    } catch (const std::exception& e) {
        failure.record(p, stage_load, e, PdfErrorKind::damaged);
        return std::nullopt;
    }
    if (!repaired_before && mu::was_repaired(doc)) {
        failure.record(p, stage_load, PdfErrorKind::damaged, std::string(msg_damaged) + msg_repaired);
        return std::nullopt;
    }
    fz_irect page_box{};
    try {
        page_box = mu::page_pixel_box(ctx, page.get(), zoom);
    } catch (const std::exception& e) {
        failure.record(p, stage_render, e, PdfErrorKind::render, msg_render);
        return std::nullopt;
    }
    page.reset();
    // This document loads every page of the file: what it cached for the page goes, so
    // that it does not grow with the page count (the renderers' copies are opened
    // afresh every few hundred pages).
    mu::forget_loaded_objects(ctx, doc);
    const int w = page_box.x1 - page_box.x0, h = page_box.y1 - page_box.y0;
    if (std::int64_t(w) * h > max_page_pixels) {
        failure.record(p, stage_render, PdfErrorKind::too_large,
                       std::string(msg_render) + page_too_large_detail(p + 1, w, h, dpi));
        return std::nullopt;
    }

    return cv::Size(w, h);
}

}  // namespace velmaris::detail
