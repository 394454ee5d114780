#pragma once

// The compact form a job keeps its labels in (their rasters: label_image.h).

#include <cstddef>
#include <memory>
#include <vector>

#include "core_barcode/guard_outcome.h"

namespace velmaris {

// The labels of one job kept compact until they are used: each label holds its PNG data,
// which goes into the cropped-label PDF as it stands and is decoded only when a raster is
// wanted (printing). Past a few tens of MB a job's data waits in a temporary file of its
// own instead of memory. Decoding gives exactly the pixels the label was finished with.
// Copies share the data.
class LabelSet {
public:
    struct Entry;  // defined inside core_pdf

    LabelSet();
    explicit LabelSet(std::vector<std::shared_ptr<const Entry>> entries);
    ~LabelSet();
    LabelSet(const LabelSet&);
    LabelSet(LabelSet&&) noexcept;
    LabelSet& operator=(const LabelSet&);
    LabelSet& operator=(LabelSet&&) noexcept;

    std::size_t size() const;
    bool empty() const;
    int width(std::size_t index) const;
    int height(std::size_t index) const;
    // The legibility guard's outcome for the label: a changed form, or a code that no form
    // keeps (GuardOutcome::unreadable).
    GuardOutcome guard_outcome(std::size_t index) const;
    // Bytes of PNG data of all labels, in memory or in the temporary file.
    std::size_t encoded_bytes() const;

    const std::vector<std::shared_ptr<const Entry>>& entries() const { return m_entries; }

private:
    std::vector<std::shared_ptr<const Entry>> m_entries;
};

}  // namespace velmaris
