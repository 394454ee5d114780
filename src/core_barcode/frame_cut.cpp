#include "core_barcode/frame_cut.h"

#include <algorithm>
#include <cmath>

namespace velmaris {

namespace {

// Whether [a0, a1) reaches out of [f0, f1) on either side by more than `slack`.
bool reaches_out(int a0, int a1, int f0, int f1, int slack) { return a0 < f0 - slack || a1 > f1 + slack; }

bool is_cut(const Barcode& code, const cv::Rect& frame)
{
    const cv::Rect& box = code.box;
    const int slack = std::max(2, static_cast<int>(std::lround(0.04 * std::max(box.width, box.height))));
    const cv::Rect inside = box & frame;
    if (inside.width <= slack || inside.height <= slack)
        return false;  // beside the frame, or touching it with its quiet zone only
    const bool out_x = reaches_out(box.x, box.x + box.width, frame.x, frame.x + frame.width, slack);
    const bool out_y = reaches_out(box.y, box.y + box.height, frame.y, frame.y + frame.height, slack);
    if (is_linear(code.symbology) && code.bars == Bars::vertical)
        return out_x;
    if (is_linear(code.symbology) && code.bars == Bars::horizontal)
        return out_y;
    return out_x || out_y;
}

}  // namespace

std::vector<CutCode> codes_cut_by_frames(const BarcodeList& codes, const std::vector<cv::Rect>& frames)
{
    std::vector<CutCode> cuts;
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (const Barcode& code : codes)
            if (is_cut(code, frames[f]))
                cuts.push_back({code, f});
    return cuts;
}

BarcodeList read_page_codes(const cv::Mat& page, ChannelOrder order)
{
    // About 4 million pixels are searched, as the guard searches a large label.
    const double megapixels = static_cast<double>(page.total()) / 4.0e6;
    const int reduce = std::clamp(static_cast<int>(std::ceil(std::sqrt(megapixels))), 1, 4);
    return read_barcodes(page, reduce, order);
}

std::vector<CutCode> find_cut_codes(const cv::Mat& page, const std::vector<cv::Rect>& frames, ChannelOrder order)
{
    return codes_cut_by_frames(read_page_codes(page, order), frames);
}

std::string cut_code_text(const CutCode& cut)
{
    return std::string(symbology_name(cut.code.symbology)) + " '" + cut.code.text + "'";
}

}  // namespace velmaris
