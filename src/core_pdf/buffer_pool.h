#pragma once

// Inside core_pdf: the large buffers of labels (packed bits, the guard's search copy) kept
// from one label to the next within a job. A label at 600 dpi takes some megabytes of them,
// and memory mapped afresh for each label costs a page fault for every page it touches.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

namespace velmaris::detail {

// At most `max_bytes` are kept, and what is kept goes with the pool (at the end of the job),
// so idle memory stays as low as without it. The kept bytes are not counted by the budget:
// the bound is small beside it. Any thread may take and give back.
class BufferPool {
public:
    explicit BufferPool(std::size_t max_bytes) : m_max(max_bytes) {}
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // `bytes` bytes, every one 0.
    std::vector<std::uint8_t> zeroed(std::size_t bytes);
    // A buffer done with; kept while the bound allows.
    void give(std::vector<std::uint8_t> buffer);
    std::size_t kept_bytes() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_kept;
    std::size_t m_kept_bytes = 0;
    const std::size_t m_max;
};

// A one-channel raster whose memory comes from a pool and goes back to it (without a pool,
// mat() owns its memory as any cv::Mat).
class PooledGray {
public:
    PooledGray() = default;
    PooledGray(BufferPool* pool, int rows, int cols);
    ~PooledGray();
    PooledGray(PooledGray&& other) noexcept;
    PooledGray& operator=(PooledGray&& other) noexcept;
    PooledGray(const PooledGray&) = delete;
    PooledGray& operator=(const PooledGray&) = delete;

    cv::Mat& mat() { return m_mat; }
    const cv::Mat& mat() const { return m_mat; }
    // Back to the pool now.
    void release();

private:
    BufferPool* m_pool = nullptr;
    std::vector<std::uint8_t> m_memory;
    cv::Mat m_mat;  // views m_memory when there is a pool
};

}  // namespace velmaris::detail
