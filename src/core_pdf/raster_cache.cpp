/*
 * Keeps rasters in the order they were put and gives out the best fit or the newest.
 */
#include "raster_cache.h"

namespace velmaris::detail {

std::optional<RasterCache::Raster> RasterCache::take(std::size_t bytes, std::size_t most)
{
    auto best = m_kept.end();
    // With 4, 8 and 6 MB kept, a request for 5 MB takes the 6.
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
        if (it->bytes >= bytes && it->bytes <= most && (best == m_kept.end() || it->bytes < best->bytes))
            best = it;
    if (best == m_kept.end())
        return std::nullopt;
    Raster taken = std::move(*best);
    m_kept.erase(best);
    return taken;
}

void RasterCache::put(Raster raster) { m_kept.push_back(std::move(raster)); }

RasterCache::Raster RasterCache::drop()
{
    // Needs a kept raster: check empty() first.
    Raster last = std::move(m_kept.back());
    m_kept.pop_back();
    return last;
}

}  // namespace velmaris::detail
