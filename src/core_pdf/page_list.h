#pragma once

// Inside core_pdf: a page's display list as its labels are drawn from it, band by band, and
// the objects in it that must lie whole in every area drawn (MuPDF draws an area as it draws
// the same part of the whole page as long as they do).

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "mupdf_boundary.h"

namespace velmaris::detail {

// An object that is drawn whole within any area that touches it, in page pixels, with the
// bytes of its decoded image (0 for other objects).
struct WholeObject {
    cv::Rect box;
    std::size_t image_bytes = 0;
};

// Where the labels of a page are drawn from: the page's display list, with the objects that
// must lie whole in every area drawn.
struct PageList {
    int index = 0;  // the page's, from 0
    fz_display_list* list = nullptr;
    fz_irect page_box{};
    const std::vector<WholeObject>* objects = nullptr;
    bool gray_exact = false;  // mu::PageContent::gray_exact: gray crops may be drawn gray
};

// A page's display list shared by the labels drawn from it: their guards may redraw parts
// of it after the page's renderer has gone on to the next page.
struct SharedList {
    SharedList(mu::Context& owner, mu::DisplayList l) : owner(owner), list(std::move(l)) {}
    ~SharedList();
    SharedList(const SharedList&) = delete;
    SharedList& operator=(const SharedList&) = delete;

    mu::Context& owner;
    mu::DisplayList list;
    std::vector<WholeObject> objects;
    PageList from;
};

// Where the objects that must be drawn whole lie in the page's pixels at `zoom` (with a
// margin), cut to the page.
std::vector<WholeObject> whole_objects(const mu::PageContent& content, const fz_irect& page_box, double zoom);

// The area to draw for rows top .. bottom - 1 of `box`: grown until every object it
// touches that must be drawn whole lies in it.
cv::Rect draw_area(const cv::Rect& box, int top, int bottom, const std::vector<WholeObject>& objects);

}  // namespace velmaris::detail
