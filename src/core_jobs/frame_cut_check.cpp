#include "frame_cut_check.h"

#include <exception>

#include "core_logger/logger.h"
#include "core_pdf/pdf_processor.h"

namespace velmaris {

namespace {

// Enough for the codes of shipping labels to read; an A4 page is searched at this size whole.
constexpr int FRAME_CUT_DPI = 200;

// An edge on the page's border has nothing beyond it to cut.
bool has_inner_edge(const RelativeRect& r)
{
    constexpr double border = 1e-3;
    return r.x > border || r.y > border || r.x + r.width < 1.0 - border || r.y + r.height < 1.0 - border;
}

}  // namespace

FrameCutCheck::FrameCutCheck(RelativeRectList rects) : m_rects(std::move(rects)) {}

void FrameCutCheck::watch(ExtractionControl& control)
{
    bool any = false;
    for (const RelativeRect& r : m_rects)
        any = any || has_inner_edge(r);
    if (!any)
        return;
    control.page_view_dpi = FRAME_CUT_DPI;
    control.page_view = [this](int page_index, const cv::Mat& page_rgb) { look_at(page_index, page_rgb); };
}

void FrameCutCheck::look_at(int page_index, const cv::Mat& page_rgb)
{
    // Each frame as the job cuts it.
    std::vector<cv::Rect> frames;
    try {
        for (const RelativeRect& rect : m_rects) {
            const LabelImage view = PDFProcessor::crop_region_relative(page_rgb, rect);
            cv::Size whole;
            cv::Point offset;
            view.locateROI(whole, offset);
            frames.emplace_back(offset, view.size());
        }
    } catch (const std::exception&) {
        return;  // an empty crop: the job fails on it
    }
    std::vector<CutCode> cuts = find_cut_codes(page_rgb, frames, ChannelOrder::rgb);
    if (cuts.empty())
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_cuts[page_index] = std::move(cuts);
}

bool FrameCutCheck::log(const std::string& file_name, std::vector<std::string>* lines) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [page, cuts] : m_cuts)
        for (const CutCode& cut : cuts) {
            const std::string line = "Çerçeve bir barkodu kesiyor (" + file_name + ", sayfa " +
                                     std::to_string(page + 1) + ", çerçeve " + std::to_string(cut.frame + 1) +
                                     "): " + cut_code_text(cut);
            log_error(line);
            if (lines)
                lines->push_back(line);
        }
    return !m_cuts.empty();
}

}  // namespace velmaris
