#pragma once

#include <vector>

namespace velmaris {

// One crop rectangle as fractions of the page, measured from the top-left corner.
// A key missing from a stored file reads as these defaults.
struct RelativeRect {
    double x = 0.0;
    double y = 0.0;
    double width = 1.0;
    double height = 1.0;

    bool operator==(const RelativeRect&) const = default;
};

using RelativeRectList = std::vector<RelativeRect>;

}  // namespace velmaris
