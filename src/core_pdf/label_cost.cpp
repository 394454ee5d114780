#include "label_cost.h"

#include <algorithm>

#include "core_barcode/barcode_guard.h"
#include "enhancement.h"
#include "png_data.h"

namespace velmaris::detail {

namespace {

int largest_width(const std::vector<cv::Rect>& boxes)
{
    int w = 0;
    for (const cv::Rect& b : boxes)
        w = std::max(w, b.width);
    return w;
}

}  // namespace

std::size_t pooled_bytes(std::size_t memory_budget) { return memory_budget / 4; }

int search_reduce(const EngineOptions& o) { return o.guard ? GuardOptions{}.reduce : 0; }

bool gray_labels(const EngineOptions& o) { return o.enable_threshold && o.threshold_val > 0; }

LabelCost label_cost(const cv::Rect& box, const EngineOptions& o, bool streamed)
{
    const std::size_t area = std::size_t(box.area());
    const bool gray = gray_labels(o);
    LabelCost c;
    c.finished = gray ? png::bilevel_row_bytes(box.width) * std::size_t(box.height)
                      : (o.enable_threshold ? 2 * area : 9 * area);
    // The guard's search copy is a ninth of the crop, and as much for the code checked
    // (from the crop; of a label finished as it is drawn, only the code's own area is
    // made again, from the finished bits, once the drawing is over).
    c.guard = o.guard ? (streamed ? 1 : 2) * area / 9 : 0;
    c.crop = streamed ? RowFinisher::window_bytes(box.size(), o.band_rows, search_reduce(o)) : area * (gray ? 1 : 3);
    // A gray crop drawn whole has two band rasters: one drawn while the other is made gray.
    c.drawing = std::size_t(box.width) * std::size_t(std::min(box.height, std::max(1, o.area_rows))) * 3 *
                (gray && !streamed ? 2 : 1);
    return c;
}

bool label_streams(const cv::Rect& box, const EngineOptions& o, int renderers, std::size_t largest_area)
{
    return gray_labels(o) && RowFinisher::streams(box.size(), search_reduce(o)) &&
           std::size_t(std::max(1, renderers)) * (label_cost(box, o, false).held() + largest_area) > o.memory_budget;
}

std::size_t area_cost(const cv::Rect& area, const std::vector<WholeObject>& objects)
{
    std::size_t bytes = std::size_t(area.area()) * 3;
    for (const WholeObject& o : objects)
        if ((area & o.box).area() > 0)
            bytes += o.image_bytes * 2;
    return bytes;
}

std::size_t largest_area_cost(const cv::Rect& box, const std::vector<WholeObject>& objects, int area_rows)
{
    const int step = std::max(1, area_rows);
    std::size_t largest = 0;
    for (int y = 0; y < box.height;) {
        const cv::Rect a = draw_area(box, y, std::min(box.height, y + step), objects);
        largest = std::max(largest, area_cost(a, objects));
        y = std::max(y + 1, std::min(box.height, a.y + a.height - box.y));
    }
    return largest;
}

std::size_t whole_page_crop_bytes(const std::vector<cv::Rect>& boxes, const EngineOptions& options, bool banded)
{
    std::size_t crop_pixels = 0, largest_crop = 0, bits = 0;
    for (const cv::Rect& b : boxes) {
        crop_pixels += std::size_t(b.area());
        largest_crop = std::max(largest_crop, std::size_t(b.area()));
        bits += png::bilevel_row_bytes(b.width) * std::size_t(b.height);
    }
    // The guard searches a gray copy of a crop a ninth of its size, and checks each code
    // it finds on the pixels around it (usually much smaller again): two ninths.
    const std::size_t guard = options.guard ? 2 * largest_crop / 9 : 0;
    if (banded)
        return guard + bits +
               3 * std::size_t(std::max(1, options.band_rows) + 2) * std::size_t(largest_width(boxes));
    // Thresholded crops: one gray raster each plus the one being converted; colour
    // crops: three colour rasters each.
    return guard + (options.enable_threshold ? crop_pixels + largest_crop : crop_pixels * 9);
}

}  // namespace velmaris::detail
