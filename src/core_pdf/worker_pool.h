#pragma once

// The threads of label imaging: one bounded pool for rendering and encoding (the byte budget
// that keeps rasters in flight within bounds is budget.h).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "budget.h"

namespace velmaris::detail {

// Threads used when a caller asks for 0: one per core, at most max_workers.
inline constexpr int max_workers = 16;
int default_worker_count();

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
