#pragma once

// The label rasters that label imaging hands out to the code that draws or reads pixels
// (printing, the template preview): OpenCV rasters. A job's compact labels (label_set.h) need
// no OpenCV.

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "core_pdf/label_set.h"

namespace velmaris {

// 8-bit, 3-channel BGR raster, rows by columns, row 0 at the top.
using LabelImage = cv::Mat;

// Label `index` of `labels` as a BGR raster, decoded on each call: exactly the pixels it was
// finished with.
LabelImage label_image(const LabelSet& labels, std::size_t index);
std::vector<LabelImage> label_images(const LabelSet& labels);

}  // namespace velmaris
