#pragma once

// Inside core_pdf: how the job's pages are handed to the renderers: how many renderers are
// worth starting, and each page loaded and measured in order before it is queued.

#include <cstddef>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "core_types/relative_rect.h"
#include "engine_parts.h"
#include "page_engine.h"

namespace velmaris::detail {

// With whole page rasters, renderers beyond those that fit the budget would only wait, each
// holding an open document: by default one more than fit, judged by the first page. Labels
// drawn from display lists hold a label's cost each, so renderers beyond the labels that fit
// would only wait as well.
std::size_t renderers_that_fit(fz_context* ctx, fz_document* doc, double zoom, const RelativeRectList& rects,
                               const EngineOptions& options, int page_count);

// Page p loaded and measured in the order of the page-at-a-time path (loading failures and
// the size bound found where it finds them); its pixel size, or none once a failure is
// recorded.
std::optional<cv::Size> measured_page(fz_context* ctx, fz_document* doc, int p, double zoom, int dpi,
                                      FirstFailure& failure);

}  // namespace velmaris::detail
