#pragma once

// Inside core_pdf: the page engine's small parts that keep its order and its turns.

#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

#include "core_pdf/pdf_error.h"
#include "pdf_failure.h"

namespace velmaris::detail {

// Where a failure stands in the order of the page-at-a-time path: page by page, and
// within a page: load, render, then crop and enhance of each rectangle in turn.
constexpr int stage_load = 0;
constexpr int stage_render = 1;
inline int stage_crop(int rect) { return 2 + 2 * rect; }
inline int stage_enhance(int rect) { return 3 + 2 * rect; }

class FirstFailure {
public:
    void record(int page, int stage, PdfError error)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_has && (page > m_page || (page == m_page && stage >= m_stage)))
            return;
        m_has = true;
        m_page = page;
        m_stage = stage;
        m_error = std::move(error);
        if (page < m_page_limit)
            m_page_limit = page;
    }
    void record(int page, int stage, PdfErrorKind kind, std::string message)
    {
        record(page, stage, PdfError(kind, message));
    }
    // A failure caught on its way out, with the kind it carries (`otherwise` for one without).
    void record(int page, int stage, const std::exception& e, PdfErrorKind otherwise, const char* prefix = "")
    {
        record(page, stage, pdf_error_from(e, otherwise, prefix));
    }
    // A stop: no page matters any more, and nothing failed.
    void stop() { m_page_limit = -1; }
    // Pages after this one cannot change the outcome.
    int page_limit() const { return m_page_limit.load(); }
    bool has() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_has;
    }
    PdfError error() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }

private:
    mutable std::mutex m_mutex;
    bool m_has = false;
    int m_page = INT_MAX;
    int m_stage = INT_MAX;
    PdfError m_error{PdfErrorKind::render, ""};
    std::atomic<int> m_page_limit{INT_MAX};
};

// Renders run side by side, except a render that failed for memory while others were in
// flight: it runs again alone, once the others are done, and no new one starts meanwhile.
class RenderGate {
public:
    void enter_shared()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_solo_waiting == 0 && !m_solo; });
        ++m_shared;
    }
    void leave_shared()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_shared;
        m_cv.notify_all();
    }
    void enter_solo()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_solo_waiting;
        m_cv.wait(lock, [&] { return m_shared == 0 && !m_solo; });
        --m_solo_waiting;
        m_solo = true;
    }
    void leave_solo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_solo = false;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_shared = 0;
    int m_solo_waiting = 0;
    bool m_solo = false;
};

template <void (RenderGate::*Enter)(), void (RenderGate::*Leave)()>
class GateTurn {
public:
    explicit GateTurn(RenderGate& gate) : m_gate(gate) { (m_gate.*Enter)(); }
    ~GateTurn() { (m_gate.*Leave)(); }
    GateTurn(const GateTurn&) = delete;
    GateTurn& operator=(const GateTurn&) = delete;

private:
    RenderGate& m_gate;
};
using SharedTurn = GateTurn<&RenderGate::enter_shared, &RenderGate::leave_shared>;
using SoloTurn = GateTurn<&RenderGate::enter_solo, &RenderGate::leave_solo>;

}  // namespace velmaris::detail
