/*
 * One background thread holds many drawings to a time limit. A Turn registers its MuPDF cookie
 * with a deadline when it is built and removes it when it is destroyed; the thread sleeps until
 * the earliest deadline and sets the abort flag of a turn that reaches it. The list of turns,
 * their deadlines and the stop flags are shared under one mutex, while the abort flags are
 * accessed atomically. Turns must end before their timer is destroyed.
 */
#include "render_timer.h"

#include <atomic>

namespace velmaris::detail {

RenderTimer::RenderTimer(std::chrono::milliseconds limit) : m_limit(limit), m_thread([this] { run(); }) {}

RenderTimer::~RenderTimer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void RenderTimer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_closing) {
        if (m_running.empty()) {
            m_wake = std::chrono::steady_clock::time_point::max();
            m_cv.wait(lock);
            continue;
        }
        auto first = m_running.begin();
        for (auto it = m_running.begin(); it != m_running.end(); ++it)
            if (it->first < first->first)
                first = it;
        if (std::chrono::steady_clock::now() >= first->first) {
            // MuPDF polls the flag while it draws.
            std::atomic_ref<int>(first->second->abort).store(1, std::memory_order_relaxed);
            // Moved out of reach, or the next pass would pick this entry again and the loop would
            // spin.
            first->first = std::chrono::steady_clock::time_point::max();
            continue;
        }
        // A copy: a turn that ends during the wait erases its entry.
        const auto deadline = first->first;
        m_wake = deadline;
        m_cv.wait_until(lock, deadline);
    }
}

// Call with m_mutex held. With a 30 s limit, a thread asleep until second 30 is left alone by a
// turn begun at second 5: it finds the deadline at 35 when it wakes.
void RenderTimer::wake_for(std::chrono::steady_clock::time_point deadline)
{
    // Every drawing gets the same limit, so a new deadline is almost never the first: the
    // thread is woken only when it would sleep past it, not once a label.
    if (deadline < m_wake) {
        m_wake = deadline;
        m_cv.notify_all();
    }
}

void RenderTimer::stop_all()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays set, so a turn begun later starts out aborted.
    m_stopped = true;
    for (auto& [deadline, cookie] : m_running) {
        std::atomic_ref<int>(cookie->abort).store(1, std::memory_order_relaxed);
        deadline = std::chrono::steady_clock::time_point::max();
    }
}

RenderTimer::Turn::Turn(RenderTimer& timer) : m_timer(timer)
{
    std::lock_guard<std::mutex> lock(m_timer.m_mutex);
    if (m_timer.m_stopped)
        m_cookie.abort = 1;
    // The entry points at this turn's own cookie, so a Turn must stay where it was built.
    m_entry = m_timer.m_running.emplace(m_timer.m_running.end(),
                                        m_timer.m_stopped ? std::chrono::steady_clock::time_point::max()
                                                          : std::chrono::steady_clock::now() + m_timer.m_limit,
                                        &m_cookie);
    m_timer.wake_for(m_entry->first);
}

RenderTimer::Turn::~Turn()
{
    std::lock_guard<std::mutex> lock(m_timer.m_mutex);
    m_timer.m_running.erase(m_entry);
}

bool RenderTimer::Turn::expired() const
{
    return std::atomic_ref<int>(m_cookie.abort).load(std::memory_order_relaxed) != 0;
}

void RenderTimer::Turn::pause()
{
    std::lock_guard<std::mutex> lock(m_timer.m_mutex);
    if (expired())
        return;
    // A drawing paused 12 s into a 30 s limit keeps 18 s, counted again from resume(). The thread
    // need not be woken: at the old deadline it finds the new one and sleeps on.
    m_left = m_entry->first - std::chrono::steady_clock::now();
    m_entry->first = std::chrono::steady_clock::time_point::max();
}

void RenderTimer::Turn::resume()
{
    std::lock_guard<std::mutex> lock(m_timer.m_mutex);
    if (expired())
        return;
    m_entry->first = std::chrono::steady_clock::now() + m_left;
    m_timer.wake_for(m_entry->first);
}

std::string page_timeout_detail(int page_number, std::chrono::milliseconds limit)
{
    const long long ms = limit.count();
    const std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " saniyede" : std::to_string(ms) + " milisaniyede";
    return "Sayfa " + std::to_string(page_number) + " " + amount +
           " çizilemedi; işlem durduruldu (sayfa çok karmaşık veya bozuk olabilir).";
}

void check_tiling(fz_context* ctx, fz_page* page, int page_number, std::chrono::milliseconds limit)
{
    // A 30 s limit allows 3e8 cells; a page above that fails at once with the timeout message,
    // before it is drawn.
    constexpr double cells_per_second = 1e7;
    if (mu::tiling_cells(ctx, page) > cells_per_second * double(limit.count()) / 1000.0)
        throw PdfError(PdfErrorKind::time_limit, page_timeout_detail(page_number, limit));
}

}  // namespace velmaris::detail
