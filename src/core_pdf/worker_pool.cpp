#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <system_error>

namespace velmaris::detail {

int default_worker_count()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, max_workers);
}

WorkerPool::WorkerPool(int threads, int pinned_threads)
{
    threads = std::clamp(threads, 0, max_workers);
    try {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, i] { run(i); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for is still correct.
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pinned = std::clamp(pinned_threads, 0, static_cast<int>(m_threads.size()));
    }
    m_work_cv.notify_all();
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_any.clear();
        m_pinned_queue.clear();
    }
    m_work_cv.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WorkerPool::submit(Task task, Lane lane)
{
    const bool on_caller = lane == Lane::pinned ? m_pinned == 0 : m_threads.empty();
    if (on_caller) {
        task(-1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        (lane == Lane::pinned ? m_pinned_queue : m_any).push_back(std::move(task));
    }
    // Every thread takes work of the `any` lane, so one is woken for it, not all of them
    // (labels and their pieces come by the hundred); the pinned lane is not every thread's.
    if (lane == Lane::any)
        m_work_cv.notify_one();
    else
        m_work_cv.notify_all();
}

void WorkerPool::wait_idle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle_cv.wait(lock, [&] { return m_busy == 0 && m_any.empty() && m_pinned_queue.empty(); });
}

void WorkerPool::run(int index)
{
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work_cv.wait(lock, [&] {
                return m_closing || !m_any.empty() || (index < m_pinned && !m_pinned_queue.empty());
            });
            if (m_closing)
                return;
            // Pinned threads keep to their lane first: rendering is the long road, and the
            // other threads take the encoding meanwhile.
            std::deque<Task>& queue = index < m_pinned && !m_pinned_queue.empty() ? m_pinned_queue : m_any;
            task = std::move(queue.front());
            queue.pop_front();
            ++m_busy;
            // Woken for the `any` lane but took pinned work: the wake goes on.
            if (!m_any.empty())
                m_work_cv.notify_one();
        }
        try {
            task(index);
        } catch (...) {
            // Tasks report their own failures; one that escapes must not end the thread.
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_busy;
        }
        m_idle_cv.notify_all();
    }
}

void parallel_for(std::size_t n, int workers, const std::function<void(std::size_t)>& fn,
                  const std::function<std::size_t(std::size_t)>& weight, std::size_t budget)
{
    if (n == 0)
        return;
    const std::size_t wanted = static_cast<std::size_t>(workers > 0 ? workers : default_worker_count());
    std::atomic<std::size_t> failed_index{SIZE_MAX};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    Budget bytes(budget);
    auto item = [&](std::size_t i) {
        if (i > failed_index.load())
            return;  // a loop would have stopped before this item
        try {
            BudgetHold hold(bytes, weight ? weight(i) : 0);
            fn(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failure_mutex);
            if (i < failed_index.load()) {
                failed_index = i;
                failure = std::current_exception();
            }
        }
    };
    if (wanted <= 1 || n == 1) {
        for (std::size_t i = 0; i < n; ++i)
            item(i);
    } else {
        WorkerPool pool(static_cast<int>(std::min(wanted, n)), 0);
        for (std::size_t i = 0; i < n; ++i)
            pool.submit([&item, i](int) { item(i); });
        pool.wait_idle();
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace velmaris::detail
