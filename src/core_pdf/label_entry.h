#pragma once

// Inside core_pdf: what a compact label holds, and how it is made from a raster.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "core_pdf/label_set.h"
#include "label_spool.h"

namespace velmaris {

struct LabelSet::Entry {
    int width = 0;
    int height = 0;
    bool bilevel = false;           // 1-bit black-and-white data, else 8-bit RGB
    // PNG data (see png_data.h), as the PDF stores it; empty once the job's spool holds it.
    std::vector<std::uint8_t> png;
    std::shared_ptr<const detail::LabelSpool> spool;  // set when the data is in the spool
    std::uint64_t spool_offset = 0;
    std::size_t spool_size = 0;
    // What the legibility guard found when the label was made.
    GuardOutcome guard = GuardOutcome::no_code;

    std::size_t png_size() const { return spool ? spool_size : png.size(); }
    // The PNG data: what is held, or what the spool gives back, read into `buffer`.
    // Throws std::runtime_error when the spool cannot be read.
    const std::vector<std::uint8_t>& png_data(std::vector<std::uint8_t>& buffer) const
    {
        if (!spool)
            return png;
        buffer.resize(spool_size);
        spool->read(spool_offset, buffer.data(), spool_size);
        return buffer;
    }
};

namespace detail {

// A label's compact form. Black-and-white labels take the 1-bit form; the two give the
// same entry for a gray raster and its BGR copy.
std::shared_ptr<LabelSet::Entry> entry_from_gray(const cv::Mat& gray);
std::shared_ptr<LabelSet::Entry> entry_from_bgr(const cv::Mat& bgr);
// A black-and-white label from rows already packed (png::pack_row).
std::shared_ptr<LabelSet::Entry> entry_from_bits(const std::vector<std::uint8_t>& bits, int width, int height);

// Encodes images in parallel (bounded), keeping their order; what passes the threshold
// goes to a spool of their own.
std::vector<std::shared_ptr<const LabelSet::Entry>> encode_images(
    const std::vector<cv::Mat>& images, int workers = 0,
    std::size_t spool_threshold = LabelSpool::default_threshold);

}  // namespace detail
}  // namespace velmaris
