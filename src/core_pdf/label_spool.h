#pragma once

// Label data a job holds beyond a few tens of MB, kept in a temporary file instead of
// memory: a long batch (thousands of pages) would otherwise hold every label's encoded
// data until the output is written. Internal to core_pdf.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core_pdf/label_set.h"

namespace velmaris {
namespace detail {

class NativeFile;

class LabelSpool : public std::enable_shared_from_this<LabelSpool> {
public:
    // Small jobs stay wholly in memory: the file is made only once this much is held (about
    // a hundred labels of a carrier sheet). Small, as it sits on top of the rasters the
    // labels are made with.
    static constexpr std::size_t default_threshold = std::size_t(8) << 20;

    static std::shared_ptr<LabelSpool> make(std::size_t threshold = default_threshold);
    ~LabelSpool();
    LabelSpool(const LabelSpool&) = delete;
    LabelSpool& operator=(const LabelSpool&) = delete;

    // Takes the data out of memory once the job holds more than the threshold: the entry
    // then names where it lies in the file. Where the file cannot be made or written (a
    // full disk) the data stays in memory, and so does all that follows. Thread-safe.
    void keep(LabelSet::Entry& entry);

    // Reads back what keep() put at `offset`; several threads may read at once. Throws
    // std::runtime_error when the file cannot be read.
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t size) const;

    // Bytes in the file (for the figures of a run).
    std::uint64_t file_bytes() const;
    // Why the file could not be made or written; empty while it works or was not needed.
    std::string failure() const;

private:
    explicit LabelSpool(std::size_t threshold);
    // True when the bytes went to the file, at `offset`.
    bool spooled(const std::uint8_t* data, std::size_t size, std::uint64_t& offset);

    const std::size_t m_threshold;
    mutable std::mutex m_mutex;
    std::size_t m_held = 0;  // bytes left in memory
    std::uint64_t m_end = 0;
    std::unique_ptr<NativeFile> m_file;
    std::string m_failure;  // set once: from then on nothing more goes to the file
};

}  // namespace detail
}  // namespace velmaris
