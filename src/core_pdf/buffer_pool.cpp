/*
 * Lends out zeroed byte buffers and takes them back, so that a later request can reuse memory
 * already allocated. PooledGray borrows one, lays a cv::Mat over it and returns it when released,
 * assigned over or destroyed. It holds the pool by plain pointer, so the pool must outlive it.
 */
#include "buffer_pool.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmaris::detail {

std::vector<std::uint8_t> BufferPool::zeroed(std::size_t bytes)
{
    std::vector<std::uint8_t> out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The smallest that holds them: the labels of a job are mostly of one size.
        auto best = m_kept.end();
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (it->capacity() >= bytes && (best == m_kept.end() || it->capacity() < best->capacity()))
                best = it;
        if (best != m_kept.end()) {
            out = std::move(*best);
            m_kept.erase(best);
            // Read from out, since best is gone after the erase; the capacity moved along with the
            // memory and is the figure give() added.
            m_kept_bytes -= out.capacity();
        }
    }
    out.assign(bytes, 0);  // in memory already touched: no page is mapped for it
    return out;
}

void BufferPool::give(std::vector<std::uint8_t> buffer)
{
    const std::size_t bytes = buffer.capacity();
    if (bytes == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // An exact fit is kept: with a bound of 100 and 60 held, 40 more go in, 41 do not.
    if (m_kept_bytes + bytes > m_max)
        return;  // freed on the way out, after the lock
    m_kept_bytes += bytes;
    m_kept.push_back(std::move(buffer));
}

std::size_t BufferPool::kept_bytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept_bytes;
}

PooledGray::PooledGray(BufferPool* pool, int rows, int cols) : m_pool(pool)
{
    if (!m_pool) {
        m_mat.create(rows, cols, CV_8UC1);
        return;
    }
    // Negative sides count as 0, or they would wrap to a huge unsigned size.
    m_memory = m_pool->zeroed(std::size_t(std::max(0, rows)) * std::size_t(std::max(0, cols)));
    m_mat = cv::Mat(rows, cols, CV_8UC1, m_memory.data());
}

PooledGray::~PooledGray() { release(); }

PooledGray::PooledGray(PooledGray&& other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr)), m_memory(std::move(other.m_memory)), m_mat(std::move(other.m_mat))
{
    other.m_mat = cv::Mat();
}

PooledGray& PooledGray::operator=(PooledGray&& other) noexcept
{
    if (this != &other) {
        release();
        m_pool = std::exchange(other.m_pool, nullptr);
        m_memory = std::move(other.m_memory);
        m_mat = std::move(other.m_mat);
        other.m_mat = cv::Mat();
    }
    return *this;
}

void PooledGray::release()
{
    // The view goes first: once given, its memory may serve another thread.
    m_mat.release();
    if (m_pool)
        m_pool->give(std::move(m_memory));
    m_memory = {};
    // With no pool left, a second release gives nothing back.
    m_pool = nullptr;
}

}  // namespace velmaris::detail
