#pragma once

// A code that a template's frame cuts through: it reads on the page, and only part of it lies
// inside the frame, so the label gets a piece of a code that no scanner reads. The legibility
// guard cannot see it: the crop holds no whole code to compare with.

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core_barcode/barcode_reader.h"

namespace velmaris {

struct CutCode {
    Barcode code;       // as read on the page; its box in the page's pixels
    std::size_t frame;  // index into the frames given
};

// The codes of `codes` (read on the page) that a frame cuts: the code's box reaches into the
// frame and out of it, each by more than a sliver (4 % of the code's longer side, at least
// 2 pixels). A linear code whose bars run a known way counts only when the frame cuts across
// its bars; bars cut shorter still scan. Frames in the page's pixels.
std::vector<CutCode> codes_cut_by_frames(const BarcodeList& codes, const std::vector<cv::Rect>& frames);

// Every code on a page raster, searched on a copy small enough to read quickly (a page at
// 600 dpi is searched at a third of its size): what codes_cut_by_frames is given.
BarcodeList read_page_codes(const cv::Mat& page, ChannelOrder order = ChannelOrder::bgr);

// The codes of `page` that the frames cut, each code once for each frame it is cut by, in the
// order of the frames.
std::vector<CutCode> find_cut_codes(const cv::Mat& page, const std::vector<cv::Rect>& frames,
                                    ChannelOrder order = ChannelOrder::bgr);

// "Code 128 '12345'" for the operator.
std::string cut_code_text(const CutCode& cut);

}  // namespace velmaris
