#pragma once

// Inside core_pdf: what a compact label holds, and how it is made from a raster.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "core_pdf/label_set.h"

namespace velmaris {

struct LabelSet::Entry {
    int width = 0;
    int height = 0;
    bool bilevel = false;           // 1-bit black-and-white data, else 8-bit RGB
    std::vector<std::uint8_t> png;  // PNG data (see png_data.h), as the PDF stores it
    // What the legibility guard found when the label was made.
    GuardOutcome guard = GuardOutcome::no_code;
};

namespace detail {

// A label's compact form. Black-and-white labels take the 1-bit form; the two give the
// same entry for a gray raster and its BGR copy.
std::shared_ptr<LabelSet::Entry> entry_from_gray(const cv::Mat& gray);
std::shared_ptr<LabelSet::Entry> entry_from_bgr(const cv::Mat& bgr);
// A black-and-white label from rows already packed (png::pack_row).
std::shared_ptr<LabelSet::Entry> entry_from_bits(const std::vector<std::uint8_t>& bits, int width, int height);

// Encodes images in parallel (bounded), keeping their order.
std::vector<std::shared_ptr<const LabelSet::Entry>> encode_images(const std::vector<cv::Mat>& images,
                                                                  int workers = 0);

}  // namespace detail
}  // namespace velmaris
