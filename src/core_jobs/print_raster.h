#pragma once

// A finished label in the form the spooler is given: 1 bit a pixel when it is pure black and
// white, 8-bit gray when it has no colour, else red-green-blue.

#include <opencv2/core.hpp>

#include "core_printer/dib_image.h"

namespace velmaris {

// `label`: 8-bit gray or BGR. Throws std::runtime_error for any other kind.
OwnedRaster print_raster_of(const cv::Mat& label);

}  // namespace velmaris
