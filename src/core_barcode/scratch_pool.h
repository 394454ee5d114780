#pragma once

// Buffers of one search step, kept between labels so that a label allocates (and faults
// in) nothing once a few have been read. Few steps run at once (the page engine reads a
// few labels at a time), so few sets are kept; a set beyond them is made and let go.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace velmaris::detail {

template <class Buffers>
class ScratchPool {
public:
    std::unique_ptr<Buffers> take()
    {
        const std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return std::make_unique<Buffers>();
        std::unique_ptr<Buffers> b = std::move(m_free.back());
        m_free.pop_back();
        return b;
    }
    void give(std::unique_ptr<Buffers> b)
    {
        const std::lock_guard lock(m_mutex);
        if (m_free.size() < kept)
            m_free.push_back(std::move(b));
    }

private:
    static constexpr std::size_t kept = 4;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Buffers>> m_free;
};

// A set taken from `pool` for a scope.
template <class Buffers>
class Borrowed {
public:
    explicit Borrowed(ScratchPool<Buffers>& pool) : m_pool(pool), m_buffers(pool.take()) {}
    ~Borrowed() { m_pool.give(std::move(m_buffers)); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    Buffers& operator*() const { return *m_buffers; }
    Buffers* operator->() const { return m_buffers.get(); }

private:
    ScratchPool<Buffers>& m_pool;
    std::unique_ptr<Buffers> m_buffers;
};

}  // namespace velmaris::detail
