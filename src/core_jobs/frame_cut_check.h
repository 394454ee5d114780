#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core_barcode/frame_cut.h"
#include "core_types/relative_rect.h"

namespace velmaris {

struct ExtractionControl;

// The codes that a frame of the template cuts through, on every page of a job: each page is
// looked at as the job draws it (ExtractionControl::page_view), so no page is read twice.
// A cut code leaves the label a piece of it, which the legibility guard cannot see.
class FrameCutCheck {
public:
    explicit FrameCutCheck(RelativeRectList rects);
    FrameCutCheck(const FrameCutCheck&) = delete;
    FrameCutCheck& operator=(const FrameCutCheck&) = delete;

    // Has the extraction show this check its pages. Frames whose edges all lie on the page's
    // border cut nothing: then no page is looked at.
    void watch(ExtractionControl& control);

    // Logs each cut code, pages in order, and tells whether there was one: the job then ends
    // with a barcode warning. `lines` gets each line logged.
    bool log(const std::string& file_name, std::vector<std::string>* lines = nullptr) const;

    // What page_view is given: one page, `page_rgb` at any resolution.
    void look_at(int page_index, const cv::Mat& page_rgb);

private:
    const RelativeRectList m_rects;
    mutable std::mutex m_mutex;
    std::map<int, std::vector<CutCode>> m_cuts;  // by page, from 0
};

}  // namespace velmaris
