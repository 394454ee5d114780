#pragma once

// The threads of label imaging: one bounded pool for rendering and encoding, and the
// byte budget that keeps rasters in flight within bounds.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmaris::detail {

// Threads used when a caller asks for 0: one per core, at most max_workers.
inline constexpr int max_workers = 16;
int default_worker_count();

// Raster bytes in flight. One holder alone always gets its bytes, so a huge region cannot stall.
//
// A holder done with a large raster keeps it here for the next drawing instead of freeing it:
// mapping fresh memory for every label cost a drawing a fifth of its time in page faults. A
// kept raster's bytes stay counted. A drawing that wants a raster of that size takes it over,
// with its bytes, even while it waits; whoever needs the bytes otherwise frees it first, so
// keeping never makes anyone wait.
class Budget {
public:
    struct Raster {
        std::unique_ptr<std::uint8_t[]> memory;
        std::size_t bytes = 0;
    };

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
    template <class Fits>
    bool grant(std::size_t bytes, std::size_t raster_bytes, Raster* raster, const Fits& fits,
               std::vector<Raster>& freed);
    // Whether `bytes` more fit, for acquire and try_acquire.
    bool fits(std::size_t bytes) const { return m_in_use == 0 || m_in_use + bytes <= m_limit; }
    // Until the budget changes (at once, when there are rasters to free).
    void wait(std::unique_lock<std::mutex>& lock, std::vector<Raster>& freed);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::size_t m_in_use = 0;  // kept rasters included
    std::size_t m_waiting_held = 0;
    std::vector<Raster> m_kept;
    const std::size_t m_limit;
};

class BudgetHold {
public:
    BudgetHold(Budget& budget, std::size_t bytes) : m_budget(budget), m_bytes(bytes) { m_budget.acquire(bytes); }
    // Takes over bytes already acquired.
    enum Held { held };
    BudgetHold(Budget& budget, std::size_t bytes, Held) : m_budget(budget), m_bytes(bytes) {}
    ~BudgetHold() { m_budget.release(m_bytes); }
    // Gives back part of the bytes early (a page raster dropped before its crops are done).
    void release(std::size_t bytes)
    {
        m_budget.release(bytes);
        m_bytes -= bytes;
    }
    // Hands part of the bytes on (to a raster kept by the budget) without releasing them.
    void hand_on(std::size_t bytes) { m_bytes -= bytes; }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;

private:
    Budget& m_budget;
    std::size_t m_bytes;
};

// A fixed set of threads. Tasks get the index of the thread that runs them. A task on the
// `pinned` lane runs only on threads 0 .. pinned_threads - 1 (which may keep per-thread
// state, such as an open document, for the pool's life); tasks on the `any` lane run on
// every thread, ahead of pinned work on the threads that have none of their own. When no
// thread can be started, submit runs the task at once on the caller with index -1.
class WorkerPool {
public:
    using Task = std::function<void(int thread_index)>;
    enum class Lane { any, pinned };

    WorkerPool(int threads, int pinned_threads);
    ~WorkerPool();  // waits for the running tasks; queued ones are dropped
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(m_threads.size()); }
    int pinned_threads() const { return m_pinned; }
    void submit(Task task, Lane lane = Lane::any);
    // Until every submitted task has run.
    void wait_idle();

private:
    void run(int index);

    std::mutex m_mutex;
    std::condition_variable m_work_cv, m_idle_cv;
    std::deque<Task> m_any, m_pinned_queue;
    std::size_t m_busy = 0;
    bool m_closing = false;
    int m_pinned = 0;
    std::vector<std::thread> m_threads;
};

// fn(0) .. fn(n - 1) on up to `workers` threads (0: default_worker_count). With `weight`,
// items whose weights would together pass `budget` bytes wait (one item alone always
// runs). The failure of the lowest index is thrown, as a loop would.
void parallel_for(std::size_t n, int workers, const std::function<void(std::size_t)>& fn,
                  const std::function<std::size_t(std::size_t)>& weight = nullptr,
                  std::size_t budget = std::size_t(256) << 20);

}  // namespace velmaris::detail
