#include "frame_cut_check.h"

#include <exception>
#include <vector>

#include "core_barcode/frame_cut.h"
#include "core_logger/logger.h"
#include "core_pdf/pdf_processor.h"

namespace velmaris {

namespace {

// Enough for the codes of shipping labels to read; an A4 page is searched at this size whole.
constexpr int FRAME_CUT_DPI = 200;

}  // namespace

bool log_frame_cuts(const std::string& file_path, const RelativeRectList& rects, const std::string& file_name,
                    std::vector<std::string>* lines)
{
    LabelImage page;
    std::vector<cv::Rect> frames;
    try {
        page = render_first_page(file_path, FRAME_CUT_DPI);
        // Each frame as the job cuts it.
        for (const RelativeRect& rect : rects) {
            const LabelImage view = PDFProcessor::crop_region_relative(page, rect);
            cv::Size whole;
            cv::Point offset;
            view.locateROI(whole, offset);
            frames.emplace_back(offset, view.size());
        }
    } catch (const std::exception&) {
        return false;
    }
    const std::vector<CutCode> cuts = find_cut_codes(page, frames);
    for (const CutCode& cut : cuts) {
        const std::string line = "Çerçeve bir barkodu kesiyor (" + file_name + ", sayfa 1, çerçeve " +
                                 std::to_string(cut.frame + 1) + "): " + cut_code_text(cut);
        log_error(line);
        if (lines)
            lines->push_back(line);
    }
    return !cuts.empty();
}

}  // namespace velmaris
