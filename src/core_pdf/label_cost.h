#pragma once

// Inside core_pdf: the budget bytes of drawing and finishing a label, estimated once here for
// every place that asks (the renderers' count, the label's hold, the areas drawn for it, the
// whole page's crops).

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "page_engine.h"
#include "page_list.h"

namespace velmaris::detail {

// Label buffers kept for the next label, beside the budget: those of the few labels in flight
// at once (an A4 half page at 600 dpi takes about 5 MB of them).
std::size_t pooled_bytes(std::size_t memory_budget);

// How much smaller the guard's search copy is than the crop (0: no guard, no copy).
int search_reduce(const EngineOptions& o);

// Labels of a fixed threshold are kept gray while drawn and finished as packed bits.
bool gray_labels(const EngineOptions& o);

// The budget bytes of one label drawn from the page's list, the one estimate of them: its
// plain crop (gray for a fixed threshold; a label finished as it is drawn holds a band of
// gray rows instead), what is finished from it and the guard's copies, all held until its
// guard is done, and a plain band's drawing, held only while it is drawn (an area grown
// around an image holds the rest only while that area is drawn).
struct LabelCost {
    std::size_t crop = 0, finished = 0, guard = 0, drawing = 0;
    std::size_t held() const { return crop + finished + guard; }
    std::size_t total() const { return held() + drawing; }
};

LabelCost label_cost(const cv::Rect& box, const EngineOptions& o, bool streamed);

// Whether a label drawn by one of `renderers` renderers is finished as its rows come: a gray
// label when every renderer's whole crop, each with its largest area's drawing
// (`largest_area`), would not fit the budget.
bool label_streams(const cv::Rect& box, const EngineOptions& o, int renderers, std::size_t largest_area);

// Bytes of drawing one area: its raster, and the images MuPDF decodes and scales for it.
std::size_t area_cost(const cv::Rect& area, const std::vector<WholeObject>& objects);

// Bytes of drawing the largest band of `box`: areas grown around objects, and their images.
std::size_t largest_area_cost(const cv::Rect& box, const std::vector<WholeObject>& objects, int area_rows);

// Raster bytes a page's crops need besides the page raster, for a page rendered whole
// (`banded`: labels finished as packed bits).
std::size_t whole_page_crop_bytes(const std::vector<cv::Rect>& boxes, const EngineOptions& options, bool banded);

}  // namespace velmaris::detail
