#include "band_drawing.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "label_cost.h"

namespace velmaris::detail {

namespace {

// Areas up to this size are drawn into the thread's own band raster, kept while it stays
// this size; a larger area (grown around an image) gets memory of its own.
constexpr std::size_t band_memory_limit = std::size_t(8) << 20;

// A band's rows into the crop, made gray where they were drawn RGB for a gray crop.
void put_rows(const cv::Mat& rows, cv::Mat& out, bool make_gray)
{
    if (make_gray)
        cv::cvtColor(rows, out, cv::COLOR_RGB2GRAY);
    else
        rows.copyTo(out);
}

}  // namespace

// A drawing counted by the budget draws a large area into a raster kept from an earlier one
// where there is one; it holds at least the raster's bytes, so that the raster can be kept
// for the next.
void BandDrawer::hold_area(AreaHold& hold, const cv::Rect& area, const std::vector<WholeObject>& objects,
                           bool own_memory, const Share& share) const
{
    const std::size_t raster_bytes = std::size_t(area.area()) * 3;
    const std::size_t cost = area_cost(area, objects);
    std::size_t need = cost > share.drawing ? cost - share.drawing : 0;
    if (own_memory)
        need = std::max(need, raster_bytes);
    const std::size_t wanted = own_memory ? raster_bytes : 0;
    if (need > 0 && !m_budget.try_acquire(need, wanted, hold.raster)) {
        share.turn->pause();
        share.acquire(need, share.label, wanted, hold.raster);
        share.turn->resume();
    }
    if (hold.raster.memory) {
        hold.kept.emplace(m_budget, hold.raster.bytes, BudgetHold::held);
        need = need > hold.raster.bytes ? need - hold.raster.bytes : 0;
    }
    hold.more.emplace(m_budget, need, BudgetHold::held);
}

cv::Mat BandDrawer::draw(fz_context* ctx, const PageList& page, const cv::Rect& box, bool gray,
                         std::vector<std::uint8_t>& storage, fz_cookie* cookie, RowFinisher* finisher,
                         const Share* share, const cv::Mat& into) const
{
    const int h = box.height, step = std::max(1, m_area_rows);
    cv::Mat crop = into;  // kept by create() where it fits
    if (!finisher)
        crop.create(h, box.width, gray ? CV_8UC1 : CV_8UC3);
    // A page that gives the same gray either way is drawn gray (into the first third of the
    // RGB raster, whose bytes stay counted).
    const bool drawn_gray = gray && page.gray_exact;
    // Bands made gray elsewhere (or drawn gray and copied there), one per band raster, each
    // waited for before its raster is drawn into again, and all before the crop is handed on
    // (or a failure leaves here). The renderer then draws into a raster it keeps warm rather
    // than writing the whole crop's memory itself.
    const bool offloaded = gray && !finisher && share && share->offload && share->second_storage;
    struct Pending {
        std::mutex error_mutex;
        std::string error;
        std::array<std::function<void()>, 2> wait;
        void finish(int k)
        {
            if (wait[std::size_t(k)])
                std::exchange(wait[std::size_t(k)], nullptr)();
        }
        ~Pending()
        {
            finish(0);
            finish(1);
        }
    } pending;
    int band = 0;
    for (int y = 0; y < h; ++band) {
        const cv::Rect area = draw_area(box, y, std::min(h, y + step), *page.objects);
        const std::size_t raster_bytes = std::size_t(area.area()) * 3;
        const bool own_memory = raster_bytes > band_memory_limit;
        AreaHold hold;
        if (share)
            hold_area(hold, area, *page.objects, own_memory, *share);
        if (own_memory && !hold.raster.memory) {
            hold.raster.memory.reset(new std::uint8_t[raster_bytes]);  // not cleared: MuPDF clears it to white
            hold.raster.bytes = raster_bytes;
        }
        const int k = band & 1;
        std::vector<std::uint8_t>& band_storage = offloaded && k ? *share->second_storage : storage;
        if (offloaded)
            pending.finish(k);  // the band drawn into this raster two bands ago is gray
        // A gray band that is rows of the label and no more is drawn where it goes: into the
        // crop, or into the finisher's rows.
        const bool exact_band = drawn_gray && !own_memory && area.x == box.x && area.width == box.width &&
                                area.y == box.y + y && area.y + area.height <= box.y + h;
        cv::Mat straight;
        if (exact_band && !finisher && !offloaded && crop.isContinuous())
            straight = crop.rowRange(y, y + area.height);
        else if (exact_band && finisher)
            straight = finisher->room(area.height);
        const bool in_place = !straight.empty();
        if (!own_memory && !in_place && band_storage.size() < raster_bytes)
            band_storage.resize(raster_bytes);
        std::uint8_t* memory =
            in_place ? straight.data : own_memory ? hold.raster.memory.get() : band_storage.data();
        const fz_irect& pb = page.page_box;
        mu::render_area(ctx, page.list, m_zoom,
                        fz_irect{pb.x0 + area.x, pb.y0 + area.y, pb.x0 + area.x + area.width,
                                 pb.y0 + area.y + area.height},
                        memory, cookie, drawn_gray);
        const cv::Mat all(area.height, area.width, drawn_gray ? CV_8UC1 : CV_8UC3, memory);
        // The area may have grown below the band: every row of the crop it holds is taken.
        const int end = std::min(h, area.y + area.height - box.y);
        const cv::Mat rows = all(cv::Rect(box.x - area.x, box.y + y - area.y, box.width, end - y));
        if (finisher) {
            if (in_place)
                finisher->added(end - y);
            else if (drawn_gray)
                finisher->add_gray(rows);
            else
                finisher->add(rows);
        } else if (!in_place) {
            cv::Mat out = crop.rowRange(y, end);
            const bool make_gray = gray && !drawn_gray;
            if (offloaded && !own_memory) {
                pending.wait[std::size_t(k)] = share->offload([rows, out, make_gray, &pending]() mutable {
                    try {
                        put_rows(rows, out, make_gray);
                    } catch (const std::exception& e) {
                        std::lock_guard<std::mutex> lock(pending.error_mutex);
                        pending.error = e.what();
                    }
                });
            } else {
                put_rows(rows, out, make_gray);
            }
        }
        y = end;
        if (share && own_memory) {
            (hold.kept ? *hold.kept : *hold.more).hand_on(hold.raster.bytes);
            m_budget.keep(std::move(hold.raster));
        }
    }
    pending.finish(0);
    pending.finish(1);
    if (!pending.error.empty())
        throw std::runtime_error(pending.error);
    return crop;
}

}  // namespace velmaris::detail
