#pragma once

// Inside core_pdf: rasters a drawing is done with, kept for the next drawing instead of
// freed: memory mapped afresh costs a page fault for every page of it that is touched
// (velmaris-bench prints the faults a label). The cache only keeps and chooses; whose bytes the rasters are is the budget's
// business, and the budget's lock guards it (it has no lock of its own).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace velmaris::detail {

class RasterCache {
public:
    struct Raster {
        std::unique_ptr<std::uint8_t[]> memory;
        std::size_t bytes = 0;
    };

    // The smallest kept raster of at least `bytes` (and at most `most`), taken out.
    std::optional<Raster> take(std::size_t bytes, std::size_t most = std::numeric_limits<std::size_t>::max());
    void put(Raster raster);
    bool empty() const { return m_kept.empty(); }
    // The raster to free first for room: the one put last.
    Raster drop();

private:
    std::vector<Raster> m_kept;
};

}  // namespace velmaris::detail
