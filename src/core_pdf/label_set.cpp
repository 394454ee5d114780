/*
 * Encodes label rasters as PNG entries and decodes them to BGR images on demand. The encoders
 * record each raster's size and whether it is bilevel; encode_images runs one over a batch on
 * several threads and offers each entry to a spool, which may move the bytes to a temporary file.
 * Decoding asks the entry for its bytes, so it works the same wherever they lie. A LabelSet holds
 * shared pointers to const entries, so copies of a set share the encoded data.
 */
#include "core_pdf/label_image.h"
#include "label_entry.h"

#include "png_data.h"
#include "worker_pool.h"

namespace velmaris {

LabelSet::LabelSet() = default;
LabelSet::LabelSet(std::vector<std::shared_ptr<const Entry>> entries) : m_entries(std::move(entries)) {}
LabelSet::~LabelSet() = default;
LabelSet::LabelSet(const LabelSet&) = default;
LabelSet::LabelSet(LabelSet&&) noexcept = default;
LabelSet& LabelSet::operator=(const LabelSet&) = default;
LabelSet& LabelSet::operator=(LabelSet&&) noexcept = default;

std::size_t LabelSet::size() const { return m_entries.size(); }
bool LabelSet::empty() const { return m_entries.empty(); }
// An index past the end throws std::out_of_range, here and in the other lookups by index.
int LabelSet::width(std::size_t index) const { return m_entries.at(index)->width; }
GuardOutcome LabelSet::guard_outcome(std::size_t index) const { return m_entries.at(index)->guard; }
int LabelSet::height(std::size_t index) const { return m_entries.at(index)->height; }

LabelImage label_image(const LabelSet& labels, std::size_t index)
{
    const LabelSet::Entry& e = *labels.entries().at(index);
    // Handed to png_data as working space; data may refer to it, so it has to outlive the decode.
    std::vector<std::uint8_t> buffer;
    const std::vector<std::uint8_t>& data = e.png_data(buffer);
    return e.bilevel ? png::decode_bilevel_to_bgr(data.data(), data.size(), e.width, e.height)
                     : png::decode_to_bgr(data.data(), data.size(), e.width, e.height);
}

std::vector<LabelImage> label_images(const LabelSet& labels)
{
    // Holds all labels decoded at once; calling label_image in a loop keeps only one.
    std::vector<LabelImage> out;
    out.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        out.push_back(label_image(labels, i));
    return out;
}

std::size_t LabelSet::encoded_bytes() const
{
    std::size_t n = 0;
    for (const auto& e : m_entries)
        n += e->png_size();
    return n;
}

namespace detail {

std::shared_ptr<LabelSet::Entry> entry_from_gray(const cv::Mat& gray)
{
    auto e = std::make_shared<LabelSet::Entry>();
    e->width = gray.cols;
    e->height = gray.rows;
    // This flag picks the encoder here and the decoder in label_image, so it must stay paired with
    // the bytes.
    e->bilevel = png::is_bilevel_gray(gray);
    e->png = e->bilevel ? png::encode_bilevel_gray(gray) : png::encode_gray(gray);
    return e;
}

std::shared_ptr<LabelSet::Entry> entry_from_bgr(const cv::Mat& bgr)
{
    auto e = std::make_shared<LabelSet::Entry>();
    e->width = bgr.cols;
    e->height = bgr.rows;
    e->bilevel = png::is_bilevel_bgr(bgr);
    e->png = e->bilevel ? png::encode_bilevel_bgr(bgr) : png::encode_bgr(bgr);
    return e;
}

std::shared_ptr<LabelSet::Entry> entry_from_bits(const std::vector<std::uint8_t>& bits, int width, int height)
{
    auto e = std::make_shared<LabelSet::Entry>();
    e->width = width;
    e->height = height;
    // Needs no test of the pixels: one bit each can only give two values.
    e->bilevel = true;
    e->png = png::encode_bilevel_packed(bits.data(), width, height);
    return e;
}

std::vector<std::shared_ptr<const LabelSet::Entry>> encode_images(const std::vector<cv::Mat>& images, int workers,
                                                                  std::size_t spool_threshold)
{
    // Sized up front so that each task writes only its own slot: no lock is needed and the order
    // follows the images, whichever finishes first.
    std::vector<std::shared_ptr<const LabelSet::Entry>> entries(images.size());
    const std::shared_ptr<LabelSpool> spool = LabelSpool::make(spool_threshold);
    parallel_for(images.size(), workers, [&](std::size_t i) {
        std::shared_ptr<LabelSet::Entry> e = entry_from_bgr(images[i]);
        // Done while the entry is still mutable and known to this task alone, as keep() may change
        // where its data lies.
        spool->keep(*e);
        entries[i] = std::move(e);
    });
    return entries;
}

}  // namespace detail
}  // namespace velmaris
