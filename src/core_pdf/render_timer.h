#pragma once

// Inside core_pdf: the time limit of a drawing. A page whose drawing runs past its time (a
// tiling pattern of billions of cells draws for hours) is stopped through its cookie.

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core_pdf/pdf_error.h"
#include "mupdf_boundary.h"

namespace velmaris::detail {

// Stops renders that run past their time (a tiling pattern of billions of cells draws for
// hours): a thread of its own sets the render's cookie to abort at its deadline.
class RenderTimer {
public:
    explicit RenderTimer(std::chrono::milliseconds limit);
    ~RenderTimer();
    RenderTimer(const RenderTimer&) = delete;
    RenderTimer& operator=(const RenderTimer&) = delete;

    std::chrono::milliseconds limit() const { return m_limit; }
    // Stops every drawing now and every one begun from now on (the job was stopped): each
    // is then expired().
    void stop_all();

    // One timed render. Render with cookie(); expired() tells whether it was stopped.
    class Turn {
    public:
        explicit Turn(RenderTimer& timer);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        fz_cookie* cookie() { return &m_cookie; }
        bool expired() const;
        // Time spent waiting for memory between two drawings does not count.
        void pause();
        void resume();

    private:
        RenderTimer& m_timer;
        mutable fz_cookie m_cookie{};  // expired() reads its flag as the timer sets it
        std::chrono::steady_clock::duration m_left{};
        std::list<std::pair<std::chrono::steady_clock::time_point, fz_cookie*>>::iterator m_entry;
    };

private:
    void run();
    // Under the lock: a drawing now ends at `deadline`.
    void wake_for(std::chrono::steady_clock::time_point deadline);

    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::list<std::pair<std::chrono::steady_clock::time_point, fz_cookie*>> m_running;
    bool m_closing = false;
    bool m_stopped = false;
    // What the thread sleeps until (max: until woken).
    std::chrono::steady_clock::time_point m_wake = std::chrono::steady_clock::time_point::max();
    std::thread m_thread;
};

// The message of a page stopped by the timer.
std::string page_timeout_detail(int page_number, std::chrono::milliseconds limit);
// Throws page_timeout_detail before rendering a page whose tiling patterns could not be
// drawn within the limit (MuPDF draws some ten million cells a second and cannot be stopped
// while it repeats them).
void check_tiling(fz_context* ctx, fz_page* page, int page_number, std::chrono::milliseconds limit);

// One drawing of page `page_number` (from 1) under the timer: draw(turn) renders with
// turn.cookie(). A drawing stopped by the timer (or by stop_all) throws the page's
// time_limit failure, whatever MuPDF made of the abort.
template <class Draw>
auto draw_timed(RenderTimer& timer, int page_number, const Draw& draw) -> decltype(draw(std::declval<RenderTimer::Turn&>()))
{
    RenderTimer::Turn turn(timer);
    decltype(draw(turn)) out{};
    try {
        out = draw(turn);
    } catch (const std::exception&) {
        if (!turn.expired())
            throw;
    }
    if (turn.expired())
        throw PdfError(PdfErrorKind::time_limit, page_timeout_detail(page_number, timer.limit()));
    return out;
}

}  // namespace velmaris::detail
