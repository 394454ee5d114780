#pragma once

// The first look as the search uses it: also which lines cross bars, so that zbar scans
// only those.

#include <opencv2/core.hpp>

namespace velmaris::detail {

struct SeenAlong {
    bool rows = true;     // rows cross bars (a linear code read along the rows)
    bool columns = true;  // columns cross bars
    bool blocks = true;
};

SeenAlong first_look_along(const cv::Mat& copy);

}  // namespace velmaris::detail
