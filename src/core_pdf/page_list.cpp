/*
 * Maps the objects that must be drawn whole into page pixels, then widens a label's band until it
 * cuts none of them; a shared list is freed here too, on whichever thread lets go last.
 */
#include "page_list.h"

#include <cmath>

namespace velmaris::detail {

SharedList::~SharedList()
{
    // The last holder may be any thread: the list goes with a context of its own.
    fz_context* ctx = owner.clone();
    if (!ctx) {
        (void)list.release();  // kept rather than dropped through a context in use elsewhere
        return;
    }
    // The deleter frees through its ctx, so it gets the clone before reset(), and the clone is
    // dropped only afterwards.
    list.get_deleter().ctx = ctx;
    list.reset();
    mu::Context::drop_clone(ctx);
}

std::vector<WholeObject> whole_objects(const mu::PageContent& content, const fz_irect& page_box, double zoom)
{
    std::vector<WholeObject> out;
    const cv::Rect page(0, 0, page_box.x1 - page_box.x0, page_box.y1 - page_box.y0);
    for (std::size_t i = 0; i < content.whole_objects.size(); ++i) {
        const fz_rect& r = content.whole_objects[i];
        const fz_rect d = fz_transform_rect(r, fz_scale(float(zoom), float(zoom)));
        if (fz_is_empty_rect(d) || fz_is_infinite_rect(d))
            continue;
        // Rounded outward plus one pixel: 10.4 to 20.2 becomes 9 to 22 when the page starts at 0.
        const int x0 = int(std::floor(d.x0)) - 1 - page_box.x0, y0 = int(std::floor(d.y0)) - 1 - page_box.y0;
        const int x1 = int(std::ceil(d.x1)) + 1 - page_box.x0, y1 = int(std::ceil(d.y1)) + 1 - page_box.y0;
        const cv::Rect b = cv::Rect(x0, y0, x1 - x0, y1 - y0) & page;
        if (b.area() > 0)
            out.push_back({b, std::size_t(content.image_bytes[i])});
    }
    return out;
}

cv::Rect draw_area(const cv::Rect& box, int top, int bottom, const std::vector<WholeObject>& objects)
{
    cv::Rect a(box.x, box.y + top, box.width, bottom - top);
    // Growing for one object may reach another already passed, so the scan repeats until a pass
    // changes nothing.
    for (bool grown = true; grown;) {
        grown = false;
        for (const WholeObject& o : objects)
            if ((a & o.box).area() > 0 && (a | o.box) != a) {
                a |= o.box;
                grown = true;
            }
    }
    return a;
}

}  // namespace velmaris::detail
