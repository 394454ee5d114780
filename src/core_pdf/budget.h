#pragma once

// Inside core_pdf: the byte budget that keeps the rasters in flight within bounds.

#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "raster_cache.h"

#if !defined(NDEBUG)
#define VELMARIS_BUDGET_CHECKS 1
#endif

namespace velmaris::detail {

// Raster bytes in flight. One holder alone always gets its bytes, so a huge region cannot stall.
//
// The waiting rule: a thread that waits, in the budget or for anything that may itself wait
// for budget bytes (the solo render turn), first declares every byte it holds: acquire_more's
// `held`, or a Waiting scope. Holders that all wait with their bytes declared go ahead rather
// than wait for each other for ever; bytes a thread holds without declaring them could be
// the very ones the others wait for. Bytes handed to other threads to release (a label
// queued for its guard) are passed on and are no longer the thread's. Debug builds check
// the rule at every wait, over the bytes of the BudgetHolds each thread has.
//
// A holder done with a large raster keeps it in the budget's cache for the next drawing
// instead of freeing it; a kept raster's bytes stay counted. A drawing that wants a raster of
// that size takes it over, with its bytes, even while it waits; whoever needs the bytes
// otherwise frees it first, so keeping never makes anyone wait.
class Budget {
public:
    using Raster = RasterCache::Raster;

    explicit Budget(std::size_t limit) : m_limit(limit) {}
    void acquire(std::size_t bytes);
    // acquire without the wait: false when the bytes do not fit now.
    bool try_acquire(std::size_t bytes);
    // acquire by a holder of `held` bytes: it also goes ahead once every byte in use is held
    // by holders waiting here (or marked waiting elsewhere), who would otherwise wait for
    // each other for ever.
    void acquire_more(std::size_t bytes, std::size_t held);
    // The same for a drawing into a raster of `raster_bytes`, part of `bytes`: a kept raster of
    // at least that size is taken into `raster` where there is one, and its bytes count for as
    // many of `bytes`. `raster` must be empty.
    bool try_acquire(std::size_t bytes, std::size_t raster_bytes, Raster& raster);
    // try_acquire taking a kept raster of exactly `raster_bytes` only: for a raster made whole
    // and handed back to keep() by its holder, whose bytes are then exactly those it holds.
    bool try_acquire_exact(std::size_t bytes, std::size_t raster_bytes, Raster& raster);
    void acquire_more(std::size_t bytes, std::size_t held, std::size_t raster_bytes, Raster& raster);
    // A holder of `held` bytes waits for something other than the budget.
    void waiting(std::size_t held);
    void done_waiting(std::size_t held);
    // waiting() for a scope.
    class Waiting {
    public:
        Waiting(Budget& budget, std::size_t held) : m_budget(budget), m_held(held) { m_budget.waiting(held); }
        ~Waiting() { m_budget.done_waiting(m_held); }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        Budget& m_budget;
        const std::size_t m_held;
    };
    void release(std::size_t bytes);
    // Keeps `raster`, whose bytes the caller holds, for the next drawing.
    void keep(Raster raster);

private:
    friend class BudgetHold;
    template <class Fits>
    bool grant(std::size_t bytes, std::size_t raster_bytes, Raster* raster, const Fits& fits,
               std::vector<Raster>& freed, std::size_t raster_most = std::numeric_limits<std::size_t>::max());
    // Whether `bytes` more fit, for acquire and try_acquire.
    bool fits(std::size_t bytes) const { return m_in_use == 0 || m_in_use + bytes <= m_limit; }
    // Until the budget changes (at once, when there are rasters to free).
    void wait(std::unique_lock<std::mutex>& lock, std::vector<Raster>& freed);
    // The waiting rule, under the lock: the calling thread holds no more than `declared`.
    void check_declared(std::size_t declared) const;
    // Bytes of BudgetHolds owned by `owner` (none: passed on) grow by `add` and shrink by `remove`.
    void owned(std::thread::id owner, std::size_t add, std::size_t remove);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::size_t m_in_use = 0;  // kept rasters included
    std::size_t m_waiting_held = 0;
    RasterCache m_cache;
    const std::size_t m_limit;
#ifdef VELMARIS_BUDGET_CHECKS
    std::unordered_map<std::thread::id, std::size_t> m_owned;
#endif
};

// Budget bytes held by a scope, owned by the thread that made it until passed on.
class BudgetHold {
public:
    BudgetHold(Budget& budget, std::size_t bytes) : m_budget(budget), m_bytes(bytes)
    {
        m_budget.acquire(bytes);
        own();
    }
    // Takes over bytes already acquired.
    enum Held { held };
    BudgetHold(Budget& budget, std::size_t bytes, Held) : m_budget(budget), m_bytes(bytes) { own(); }
    ~BudgetHold()
    {
        disown(m_bytes);
        m_budget.release(m_bytes);
    }
    // Gives back part of the bytes early (a page raster dropped before its crops are done).
    void release(std::size_t bytes)
    {
        disown(bytes);
        m_budget.release(bytes);
        m_bytes -= bytes;
    }
    // Hands part of the bytes on (to a raster kept by the budget) without releasing them.
    void hand_on(std::size_t bytes)
    {
        disown(bytes);
        m_bytes -= bytes;
    }
    // The bytes are another thread's to release from now on (the waiting rule).
    void pass_on();
    std::size_t bytes() const { return m_bytes; }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;

private:
#ifdef VELMARIS_BUDGET_CHECKS
    void own()
    {
        m_owner = std::this_thread::get_id();
        m_budget.owned(m_owner, m_bytes, 0);
    }
    void disown(std::size_t bytes) { m_budget.owned(m_owner, 0, bytes); }
    std::thread::id m_owner;
#else
    void own() {}
    void disown(std::size_t) {}
#endif
    Budget& m_budget;
    std::size_t m_bytes;
};

}  // namespace velmaris::detail
