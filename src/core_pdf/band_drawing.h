#pragma once

// Inside core_pdf: a label's plain pixels drawn from its page's display list band by band, so
// that no page raster exists. Each band is grown to hold the objects it touches that must be
// drawn whole, and the bytes of drawing it are counted by the budget while it is drawn.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "budget.h"
#include "enhancement.h"
#include "page_list.h"
#include "render_timer.h"

namespace velmaris::detail {

class BandDrawer {
public:
    // The label's share of the budget: the budget already counts the drawing of a plain band
    // (`drawing` bytes of the label's `label` bytes); an area beyond it is counted while it is
    // drawn, its bytes got by `acquire` when they do not fit at once (the drawing's time limit
    // paused meanwhile).
    struct Share {
        std::size_t label = 0;
        std::size_t drawing = 0;
        // (bytes, held, raster_bytes, raster): Budget::acquire_more, with whatever else frees them.
        std::function<void(std::size_t, std::size_t, std::size_t, Budget::Raster&)> acquire;
        RenderTimer::Turn* turn = nullptr;
        // With `offload` and a second band raster, a gray crop's bands are made gray on
        // another thread while the next band is drawn into the other raster: `offload` starts
        // the work and gives what waits for it (or does it, where no thread has taken it).
        std::function<std::function<void()>(std::function<void()>)> offload;
        std::vector<std::uint8_t>* second_storage = nullptr;
    };

    BandDrawer(Budget& budget, double zoom, int area_rows) : m_budget(budget), m_zoom(zoom), m_area_rows(area_rows) {}

    // The plain pixels of `box` (page pixels): gray (one channel, as cv::COLOR_RGB2GRAY makes
    // it) or RGB, as the same part of the whole page raster has them. With `finisher`, the rows
    // go to it as they are drawn and no crop is made. Without `share`, nothing is counted.
    // `storage` is the drawing thread's band raster, kept from band to band. The crop is made
    // in `into` when it has the crop's size and type.
    cv::Mat draw(fz_context* ctx, const PageList& page, const cv::Rect& box, bool gray,
                 std::vector<std::uint8_t>& storage, fz_cookie* cookie, RowFinisher* finisher = nullptr,
                 const Share* share = nullptr, const cv::Mat& into = cv::Mat()) const;

private:
    // The bytes of drawing one area, held while it is drawn.
    struct AreaHold {
        Budget::Raster raster;  // a large area's own memory, kept from an earlier one where there is one
        std::optional<BudgetHold> more, kept;
    };
    void hold_area(AreaHold& hold, const cv::Rect& area, const std::vector<WholeObject>& objects, bool own_memory,
                   const Share& share) const;

    Budget& m_budget;
    const double m_zoom;
    const int m_area_rows;
};

}  // namespace velmaris::detail
