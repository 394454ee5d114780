#pragma once

// The first look as the search uses it: also which lines cross bars, so that zbar scans
// only those.

#include <vector>

#include <opencv2/core.hpp>

namespace velmaris::detail {

struct SeenAlong {
    bool rows = true;     // rows cross bars (a linear code read along the rows)
    bool columns = true;  // columns cross bars
    bool blocks = true;
};

SeenAlong first_look_along(const cv::Mat& copy);

// The bounding box of every blob of set pixels of an 8-bit mask (touching by corners too),
// in the order of each blob's first pixel along the rows.
void blob_boxes(const cv::Mat& mask, std::vector<cv::Rect>& boxes);

}  // namespace velmaris::detail
