/*
 * Moves encoded label data from memory to one temporary file once a job holds too much of it.
 * keep() has spooled() place the bytes under the mutex, then makes the entry name the spool, the
 * offset and the size. read() takes no lock: writes go only to m_end or beyond, so bytes already
 * handed out do not change.
 */
#include "label_spool.h"

#include <stdexcept>

#include "label_entry.h"
#include "native_file.h"

namespace velmaris::detail {

std::shared_ptr<LabelSpool> LabelSpool::make(std::size_t threshold)
{
    return std::shared_ptr<LabelSpool>(new LabelSpool(threshold));
}

LabelSpool::LabelSpool(std::size_t threshold) : m_threshold(threshold) {}

LabelSpool::~LabelSpool() = default;

void LabelSpool::keep(LabelSet::Entry& entry)
{
    std::uint64_t offset = 0;
    if (!spooled(entry.png.data(), entry.png.size(), offset))
        return;
    entry.spool = shared_from_this();
    entry.spool_offset = offset;
    entry.spool_size = entry.png.size();
    // Swapping frees the storage, which clear() would keep; the size has to be noted first.
    std::vector<std::uint8_t>().swap(entry.png);
}

bool LabelSpool::spooled(const std::uint8_t* data, std::size_t size, std::uint64_t& offset)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 8 MB allowed and 7.9 MB held, a 0.2 MB label goes to the file and m_held stays at 7.9.
    if (m_held + size <= m_threshold || !m_failure.empty()) {
        m_held += size;
        return false;
    }
    std::string error;
    if (!m_file) {
        m_file = NativeFile::temporary(error);
        if (!m_file) {
            m_failure = error.empty() ? "?" : error;
            m_held += size;
            return false;
        }
    }
    // Written where the last one ended, whatever a failed write left after it.
    if (!m_file->write_at(m_end, data, size, error)) {
        m_failure = error.empty() ? "?" : error;
        m_held += size;
        return false;
    }
    offset = m_end;
    m_end += size;
    return true;
}

void LabelSpool::read(std::uint64_t offset, std::uint8_t* out, std::size_t size) const
{
    // m_file is made before the first entry names the spool and kept until the spool goes.
    if (size > 0 && !m_file->read_at(offset, out, size))
        throw std::runtime_error("Etiket verisi geçici dosyadan okunamadı.");
}

std::uint64_t LabelSpool::file_bytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_end;
}

std::string LabelSpool::failure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

}  // namespace velmaris::detail
