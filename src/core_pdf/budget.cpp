#include "budget.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace velmaris::detail {

// Under the lock: `bytes` if `fits` them (a kept raster of `raster_bytes` taken into `raster`
// counts for its own bytes), after freeing other kept rasters (into `freed`, destroyed once
// the lock is let go) as far as needed.
template <class Fits>
bool Budget::grant(std::size_t bytes, std::size_t raster_bytes, Raster* raster, const Fits& fits,
                   std::vector<Raster>& freed, std::size_t raster_most)
{
    const auto free_kept_until = [&](std::size_t b) {
        while (!fits(b) && !m_cache.empty()) {
            Raster dropped = m_cache.drop();
            m_in_use -= dropped.bytes;
            freed.push_back(std::move(dropped));
        }
        return fits(b);
    };
    if (raster && raster_bytes > 0) {
        if (std::optional<Raster> taken = m_cache.take(raster_bytes, raster_most)) {
            // Its bytes are in use already: it is the rest that must fit.
            const std::size_t rest = bytes > taken->bytes ? bytes - taken->bytes : 0;
            if (free_kept_until(rest)) {
                m_in_use += rest;
                *raster = std::move(*taken);
                return true;
            }
            // Not even with it: it goes back, to be freed with the others if that makes room.
            m_cache.put(std::move(*taken));
        }
    }
    if (!free_kept_until(bytes))
        return false;
    m_in_use += bytes;
    return true;
}

void Budget::acquire(std::size_t bytes)
{
    std::vector<Raster> freed;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!grant(bytes, 0, nullptr, [this](std::size_t b) { return fits(b); }, freed)) {
        check_declared(0);
        wait(lock, freed);
    }
}

bool Budget::try_acquire(std::size_t bytes)
{
    Raster none;
    return try_acquire(bytes, 0, none);
}

bool Budget::try_acquire(std::size_t bytes, std::size_t raster_bytes, Raster& raster)
{
    std::vector<Raster> freed;
    std::lock_guard<std::mutex> lock(m_mutex);
    return grant(bytes, raster_bytes, &raster, [this](std::size_t b) { return fits(b); }, freed);
}

bool Budget::try_acquire_exact(std::size_t bytes, std::size_t raster_bytes, Raster& raster)
{
    std::vector<Raster> freed;
    std::lock_guard<std::mutex> lock(m_mutex);
    return grant(bytes, raster_bytes, &raster, [this](std::size_t b) { return fits(b); }, freed, raster_bytes);
}

void Budget::acquire_more(std::size_t bytes, std::size_t held)
{
    Raster none;
    acquire_more(bytes, held, 0, none);
}

void Budget::acquire_more(std::size_t bytes, std::size_t held, std::size_t raster_bytes, Raster& raster)
{
    std::vector<Raster> freed;
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto fits = [&](std::size_t b) { return m_in_use + b <= m_limit || m_in_use <= m_waiting_held; };
    if (grant(bytes, raster_bytes, &raster, fits, freed))
        return;
    check_declared(held);
    m_waiting_held += held;
    m_cv.notify_all();  // the others may now be all that is left
    // Counted as waiting, this holder may now be all that is left itself.
    while (!grant(bytes, raster_bytes, &raster, fits, freed))
        wait(lock, freed);
    m_waiting_held -= held;
}

void Budget::wait(std::unique_lock<std::mutex>& lock, std::vector<Raster>& freed)
{
    // Rasters freed for room go at once, not after the wait.
    if (!freed.empty()) {
        lock.unlock();
        freed.clear();
        lock.lock();
        return;
    }
    m_cv.wait(lock);
}

void Budget::waiting(std::size_t held)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        check_declared(held);
        m_waiting_held += held;
    }
    m_cv.notify_all();
}

void Budget::done_waiting(std::size_t held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting_held -= held;
}

void Budget::release(std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_in_use -= bytes;
    }
    m_cv.notify_all();
}

void Budget::keep(Raster raster)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!raster.memory) {
            m_in_use -= raster.bytes;
        } else {
            m_cache.put(std::move(raster));
        }
    }
    m_cv.notify_all();  // a waiting drawing may take it, or free it for room
}

#ifdef VELMARIS_BUDGET_CHECKS

void Budget::check_declared(std::size_t declared) const
{
    const auto it = m_owned.find(std::this_thread::get_id());
    const std::size_t holds = it == m_owned.end() ? 0 : it->second;
    if (holds > declared) {
        std::fprintf(stderr, "Budget: a thread waits holding %zu bytes, %zu of them declared\n", holds, declared);
        assert(holds <= declared && "a thread waits while it holds budget bytes it has not declared");
        std::abort();
    }
}

void Budget::owned(std::thread::id owner, std::size_t add, std::size_t remove)
{
    if (owner == std::thread::id())
        return;  // passed on
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t& n = m_owned[owner];
    n = n + add - remove;
    if (n == 0)
        m_owned.erase(owner);
}

void BudgetHold::pass_on()
{
    disown(m_bytes);
    m_owner = std::thread::id();
}

#else

void Budget::check_declared(std::size_t) const {}
void Budget::owned(std::thread::id, std::size_t, std::size_t) {}
void BudgetHold::pass_on() {}

#endif

}  // namespace velmaris::detail
