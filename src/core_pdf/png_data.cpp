#include "png_data.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <opencv2/core/hal/intrin.hpp>
#include <zlib.h>

namespace velmaris::png {

namespace {

// Level 1 with the RLE strategy: filtered black-and-white rows are long runs of zeros,
// which RLE matches fastest; the result is a few hundred KB for a full A4 label region.
constexpr int deflate_level = 1;
constexpr int deflate_strategy = Z_RLE;

// Cost of a filtered row: bytes count as signed distances from zero, so 255 costs 1 and 128 costs
// 128. At no more than 128 a byte, the sum fits 32 bits for rows shorter than 2^25 bytes.
unsigned sum_abs(const std::uint8_t* p, std::size_t n)
{
    unsigned s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<unsigned>(std::abs(static_cast<int>(static_cast<std::int8_t>(p[i]))));
    return s;
}

// After the last row the stream must end there, checksum included: cut data is corrupt.
void expect_stream_end(z_stream& z)
{
    // One spare byte of room exposes surplus data: a stream with more rows than expected would
    // fill it. If the last row already reached the end, inflate reports Z_STREAM_END again.
    std::uint8_t extra = 0;
    z.next_out = &extra;
    z.avail_out = 1;
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.avail_out != 1)
        throw std::runtime_error("PNG verisi bozuk.");
}

}  // namespace

// zlib's internal state points back to its z_stream, so this must stay at one address from
// deflateInit2 to deflateEnd; RowEncoder therefore holds it by pointer.
struct RowEncoder::Stream {
    z_stream z{};
};

namespace {

// PNG filter type of each candidate buffer (Average, type 3, is not tried).
constexpr std::uint8_t filter_type[4] = {0, 1, 2, 4};

// Filters one row of n samples whose left neighbour is `step` samples back, into the four
// candidate buffers; returns the index of the cheapest (ties go to the simpler filter).
int filter_row(const std::uint8_t* cur, const std::uint8_t* prev, bool have_prev, std::size_t n, std::size_t step,
               std::vector<std::uint8_t>* out)
{
    std::uint8_t* none = out[0].data();
    std::uint8_t* sub = out[1].data();
    std::uint8_t* up = out[2].data();
    std::uint8_t* paeth = out[3].data();
    // The first pixel has no left neighbour; min covers rows shorter than one pixel step.
    const std::size_t head = std::min(step, n);
    for (std::size_t i = 0; i < head; ++i) {
        none[i] = sub[i] = cur[i];
        up[i] = paeth[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);  // a = c = 0: Paeth picks b
    }
    for (std::size_t i = head; i < n; ++i) {
        const int a = cur[i - step], b = prev[i], c = prev[i - step];
        none[i] = cur[i];
        sub[i] = static_cast<std::uint8_t>(cur[i] - a);
        up[i] = static_cast<std::uint8_t>(cur[i] - b);
        // Paeth takes the neighbour nearest to a + b - c, ties in the order a, b, c. With a = 100,
        // b = 50, c = 60, p is 90 and the distances are 10, 40 and 30, so a is chosen.
        // unfilter_row must decide identically or the row decodes wrongly.
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        paeth[i] = static_cast<std::uint8_t>(cur[i] - ((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)));
    }
    const int candidates = have_prev ? 4 : 2;  // without a row above, Up and Paeth are pointless
    int best = 0;
    unsigned best_cost = sum_abs(none, n);
    for (int f = 1; f < candidates; ++f) {
        const unsigned cost = sum_abs(out[f].data(), n);
        if (cost < best_cost) {
            best_cost = cost;
            best = f;
        }
    }
    return best;
}

}  // namespace

RowEncoder::RowEncoder(int width)
    : m_width(width), m_line(std::size_t(width) * 3 + 1), m_stream(new Stream)
{
    // 15 window bits ask for the zlib header and checksum that PNG data needs. The destructor does
    // not run when a constructor throws, hence the delete in this branch.
    if (deflateInit2(&m_stream->z, deflate_level, Z_DEFLATED, 15, 8, deflate_strategy) != Z_OK) {
        delete m_stream;
        throw std::runtime_error("PNG sıkıştırıcısı başlatılamadı.");
    }
    // deflate_some grows the buffer by doubling its capacity, so it must not start at zero.
    m_out.reserve(64 * 1024);
}

RowEncoder::~RowEncoder()
{
    deflateEnd(&m_stream->z);
    delete m_stream;
}

// All rows of one encoder must come through the same push method: m_prev holds RGB bytes here but
// one byte per pixel in push_gray_row.
void RowEncoder::push_rgb_row(const std::uint8_t* rgb)
{
    const std::size_t n = std::size_t(m_width) * 3;
    if (m_prev.size() != n) {
        m_prev.assign(n, 0);
        for (auto& f : m_filtered)
            f.resize(n);
    }
    std::uint8_t* line = m_line.data();
    // A repeated row becomes Up with all zeros, without trying the filters. The m_have_prev test
    // keeps a black first row from matching the zeroed m_prev.
    if (m_have_prev && std::memcmp(rgb, m_prev.data(), n) == 0) {
        line[0] = 2;
        std::memset(line + 1, 0, n);
    } else {
        const int f = filter_row(rgb, m_prev.data(), m_have_prev, n, 3, m_filtered);
        line[0] = filter_type[f];
        std::memcpy(line + 1, m_filtered[f].data(), n);
    }
    // The raw row is kept, not the filtered one, since filters predict from original bytes.
    std::memcpy(m_prev.data(), rgb, n);
    m_have_prev = true;
    deflate_some(line, n + 1, false);
}

void RowEncoder::push_gray_row(const std::uint8_t* gray)
{
    // Per pixel, the RGB filters of three equal channels are three equal bytes, and their
    // costs three times the pixel's: the same choice and the same bytes as push_rgb_row.
    const std::size_t w = static_cast<std::size_t>(m_width);
    if (m_prev.size() != w) {
        m_prev.assign(w, 0);
        for (auto& f : m_filtered)
            f.resize(w);
    }
    std::uint8_t* line = m_line.data();
    // Comparing one byte per pixel is enough; the line still gets 3 * w zeros because the stream
    // is RGB.
    if (m_have_prev && std::memcmp(gray, m_prev.data(), w) == 0) {
        line[0] = 2;
        std::memset(line + 1, 0, 3 * w);
    } else {
        // The step is 1 because each pixel is a single sample here; the chosen bytes are tripled
        // afterwards, a filtered 5 becoming 5 5 5.
        const int f = filter_row(gray, m_prev.data(), m_have_prev, w, 1, m_filtered);
        line[0] = filter_type[f];
        const std::uint8_t* src = m_filtered[f].data();
        std::uint8_t* d = line + 1;
        for (std::size_t x = 0; x < w; ++x, d += 3)
            d[0] = d[1] = d[2] = src[x];
    }
    std::memcpy(m_prev.data(), gray, w);
    m_have_prev = true;
    deflate_some(line, 3 * w + 1, false);
}

// Feeds bytes to the compressor and appends what it releases to m_out. All input is consumed
// before it returns, so callers may reuse their line buffer at once.
void RowEncoder::deflate_some(const std::uint8_t* data, std::size_t size, bool last)
{
    z_stream& z = m_stream->z;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
        if (m_out.capacity() - m_out.size() < 16 * 1024)
            m_out.reserve(m_out.capacity() * 2);
        const std::size_t before = m_out.size();
        // The vector is stretched over its whole capacity so deflate can write straight into it,
        // then cut back by the unused avail_out.
        m_out.resize(m_out.capacity());
        z.next_out = m_out.data() + before;
        z.avail_out = static_cast<uInt>(m_out.size() - before);
        const int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        m_out.resize(m_out.size() - z.avail_out);
        if (rc == Z_STREAM_ERROR)
            throw std::runtime_error("PNG sıkıştırması başarısız oldu.");
        // With input left or the output full, deflate may have more to give, so the loop goes on.
        // The last call ends only at Z_STREAM_END, when the checksum is out.
        if (last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0))
            break;
    }
}

// Must be the last call on an encoder: it closes the stream and moves the buffer out.
std::vector<std::uint8_t> RowEncoder::finish()
{
    deflate_some(nullptr, 0, true);
    m_out.shrink_to_fit();
    return std::move(m_out);
}

std::vector<std::uint8_t> encode_bgr(const cv::Mat& bgr)
{
    CV_Assert(bgr.type() == CV_8UC3 && !bgr.empty());
    RowEncoder enc(bgr.cols);
    std::vector<std::uint8_t> rgb(std::size_t(bgr.cols) * 3);
    for (int y = 0; y < bgr.rows; ++y) {
        // Rows are fetched through ptr, so a cropped view with gaps between its rows encodes
        // correctly.
        const std::uint8_t* s = bgr.ptr<std::uint8_t>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            rgb[3 * x] = s[3 * x + 2];
            rgb[3 * x + 1] = s[3 * x + 1];
            rgb[3 * x + 2] = s[3 * x];
        }
        enc.push_rgb_row(rgb.data());
    }
    return enc.finish();
}

// Produces RGB rows, so decode_to_bgr reads the result just like that of encode_bgr.
std::vector<std::uint8_t> encode_gray(const cv::Mat& gray)
{
    CV_Assert(gray.type() == CV_8UC1 && !gray.empty());
    RowEncoder enc(gray.cols);
    for (int y = 0; y < gray.rows; ++y)
        enc.push_gray_row(gray.ptr<std::uint8_t>(y));
    return enc.finish();
}

namespace {

// Reverses a row's PNG filter in place of `cur`; `bpp` bytes make one pixel for the filters.
void unfilter_row(std::uint8_t type, const std::uint8_t* f, std::uint8_t* cur, const std::uint8_t* prev,
                  std::size_t n, std::size_t bpp)
{
    switch (type) {
    case 0:
        std::memcpy(cur, f, n);
        break;
    case 1:
        // The left neighbour is read from cur, already restored, so bytes must be handled from
        // left to right.
        for (std::size_t i = 0; i < n; ++i)
            cur[i] = static_cast<std::uint8_t>(f[i] + (i >= bpp ? cur[i - bpp] : 0));
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            cur[i] = static_cast<std::uint8_t>(f[i] + prev[i]);
        break;
    case 3:
        // The average is taken in int before narrowing: 200 and 100 give 150, where an 8-bit sum
        // would wrap. RowEncoder does not write this filter, but it is accepted here.
        for (std::size_t i = 0; i < n; ++i)
            cur[i] = static_cast<std::uint8_t>(f[i] + ((i >= bpp ? cur[i - bpp] : 0) + prev[i]) / 2);
        break;
    case 4:
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0;
            const int b = prev[i];
            const int c = i >= bpp ? prev[i - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            cur[i] = static_cast<std::uint8_t>(f[i] + ((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)));
        }
        break;
    default:
        // The type byte comes from the data, so a value above 4 means corruption.
        throw std::runtime_error("PNG verisi bozuk.");
    }
}

// Inflates PNG data of `height` rows of `n` bytes each and hands every unfiltered row to
// on_row(y, row). Throws std::runtime_error on corrupt or cut data.
template <class RowFn>
void for_each_row(const std::uint8_t* data, std::size_t size, std::size_t n, std::size_t bpp, int height,
                  RowFn on_row)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::runtime_error("PNG verisi açılamadı.");
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);

    // row has one extra byte for the filter type, and prev starts as zeros, which PNG prescribes
    // as the row above the first.
    std::vector<std::uint8_t> row(n + 1), prev(n, 0), cur(n);
    try {
        for (int y = 0; y < height; ++y) {
            z.next_out = row.data();
            z.avail_out = static_cast<uInt>(n + 1);
            const int rc = inflate(&z, Z_SYNC_FLUSH);
            // The room is exactly one row, so space left over means the data ran out. Z_STREAM_END
            // is accepted because the last row may finish the stream; if it comes earlier, the
            // next row stays unfilled and fails here.
            if (z.avail_out != 0 || (rc != Z_OK && rc != Z_STREAM_END))
                throw std::runtime_error("PNG verisi bozuk.");
            unfilter_row(row[0], row.data() + 1, cur.data(), prev.data(), n, bpp);
            on_row(y, cur.data());
            // Swapping reuses both buffers, so the pointer given to on_row is good only during
            // that call.
            prev.swap(cur);
        }
        expect_stream_end(z);
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
}

}  // namespace

cv::Mat decode_to_bgr(const std::uint8_t* data, std::size_t size, int width, int height)
{
    cv::Mat out(height, width, CV_8UC3);
    for_each_row(data, size, std::size_t(width) * 3, 3, height, [&](int y, const std::uint8_t* rgb) {
        std::uint8_t* d = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            d[3 * x] = rgb[3 * x + 2];
            d[3 * x + 1] = rgb[3 * x + 1];
            d[3 * x + 2] = rgb[3 * x];
        }
    });
    return out;
}

// ---------------------------------------------------------------- black and white

namespace {

// 1-bit rows compress to a few tens of KB; level 1 already finds the repeated rows.
constexpr int bilevel_level = 1;
constexpr int bilevel_strategy = Z_DEFAULT_STRATEGY;

}  // namespace

// Packs one row to a bit per pixel, leftmost pixel in the top bit. Only the top bit of the first
// channel counts, so 128 and above become 1. Eight pixels 255 0 0 0 0 0 0 255 give 0x81.
void pack_row(const std::uint8_t* p, int width, std::size_t step, std::uint8_t* out)
{
    const int full = width / 8;
    int i = 0;
    if (step == 1) {
        // Eight pixels at once: their top bits gathered into one byte by a multiplication,
        // the first pixel's into the byte's top bit (the bytes taken in reading order).
        for (; i < full; ++i, p += 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            if constexpr (std::endian::native == std::endian::little)
                v = __builtin_bswap64(v);
            // Pixel k's top bit sits at bit 63 - 8k; the factor has bits at 0, 7, 14 up to 49, and
            // the one at 7k lifts it to 63 - k. No two partial products meet in one bit, so no
            // carry disturbs the top byte.
            out[i] = static_cast<std::uint8_t>(((v & 0x8080808080808080ULL) * 0x0002040810204081ULL) >> 56);
        }
    }
    for (; i < full; ++i, p += 8 * step)
        out[i] = static_cast<std::uint8_t>((p[0] & 0x80) | ((p[step] & 0x80) >> 1) | ((p[2 * step] & 0x80) >> 2) |
                                           ((p[3 * step] & 0x80) >> 3) | ((p[4 * step] & 0x80) >> 4) |
                                           ((p[5 * step] & 0x80) >> 5) | ((p[6 * step] & 0x80) >> 6) |
                                           ((p[7 * step] & 0x80) >> 7));
    // Leftover pixels fill the last byte from the top and the rest stays zero: a width of 10 gives
    // one full byte and one with two used bits.
    if (width % 8) {
        std::uint8_t b = 0;
        for (int k = 0; k < width % 8; ++k)
            b = static_cast<std::uint8_t>(b | ((p[k * step] & 0x80) >> k));
        out[full] = b;
    }
}

namespace {

// One row's Up filter into `up` (cur - prev, byte by byte), and the byte runs a deflater
// would see in the row as it is and filtered Up (fewer is cheaper): sixteen bytes at a time.
struct RowBreaks {
    std::size_t plain = 0, up = 0;
};
RowBreaks up_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* up)
{
    RowBreaks b;
    if (n == 0)
        return b;
    up[0] = static_cast<std::uint8_t>(cur[0] - prev[0]);
    std::size_t i = 1;
#if CV_SIMD128
    for (; i + 16 <= n; i += 16) {
        const cv::v_uint8x16 c = cv::v_load(cur + i), c1 = cv::v_load(cur + i - 1);
        const cv::v_uint8x16 u = cv::v_sub_wrap(c, cv::v_load(prev + i));
        const cv::v_uint8x16 u1 = cv::v_sub_wrap(c1, cv::v_load(prev + i - 1));
        cv::v_store(up + i, u);
        b.plain += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(cv::v_signmask(c != c1))));
        b.up += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(cv::v_signmask(u != u1))));
    }
#endif
    for (; i < n; ++i) {
        up[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
        b.plain += cur[i] != cur[i - 1];
        b.up += up[i] != up[i - 1];
    }
    return b;
}

// Packs every row with `pack(y, dst)` (which gives the packed row: `dst`, or the row where it
// lies already), filters it None or Up, and deflates the rows as they come, a block at a
// time: neither the filtered label nor a buffer of the compressor's worst case is ever held
// (both were fresh memory the size of the label, for every label).
template <class Pack>
std::vector<std::uint8_t> encode_bilevel_rows(int width, int height, Pack pack)
{
    z_stream z{};
    if (deflateInit2(&z, bilevel_level, Z_DEFLATED, 15, 8, bilevel_strategy) != Z_OK)
        throw std::runtime_error("PNG sıkıştırıcısı başlatılamadı.");
    struct End {
        z_stream& z;
        ~End() { deflateEnd(&z); }
    } end{z};
    const std::size_t n = (std::size_t(width) + 7) / 8;
    const int block_rows = static_cast<int>(std::clamp<std::size_t>((std::size_t(64) << 10) / (n + 1), 1, 256));
    std::vector<std::uint8_t> block(std::size_t(block_rows) * (n + 1));
    std::vector<std::uint8_t> zeros(n, 0), scratch_a(n), scratch_b(n);
    const std::uint8_t* prev = zeros.data();
    std::uint8_t* scratch = scratch_a.data();
    std::uint8_t* spare = scratch_b.data();
    std::vector<std::uint8_t> out;
    std::size_t produced = 0;
    const auto deflate_block = [&](std::size_t bytes, int flush) {
        z.next_in = block.data();
        z.avail_in = static_cast<uInt>(bytes);
        int rc = Z_OK;
        do {
            if (out.size() - produced < (std::size_t(16) << 10))
                out.resize(std::max<std::size_t>(out.size() * 2, std::size_t(64) << 10));
            z.next_out = out.data() + produced;
            z.avail_out = static_cast<uInt>(out.size() - produced);
            rc = deflate(&z, flush);
            produced = out.size() - z.avail_out;
            if (rc == Z_STREAM_ERROR)
                throw std::runtime_error("PNG sıkıştırması başarısız oldu.");
        } while (flush == Z_FINISH ? rc != Z_STREAM_END : z.avail_in > 0 || z.avail_out == 0);
    };
    for (int y0 = 0; y0 < height; y0 += block_rows) {
        const int rows = std::min(block_rows, height - y0);
        for (int i = 0; i < rows; ++i) {
            const int y = y0 + i;
            const std::uint8_t* cur = pack(y, scratch);
            std::uint8_t* line = block.data() + std::size_t(i) * (n + 1);
            std::uint8_t* up = line + 1;
            const RowBreaks breaks = up_filter(cur, prev, n, up);
            if (y == 0 || breaks.plain < breaks.up) {
                line[0] = 0;
                std::memcpy(up, cur, n);
            } else {
                line[0] = 2;
            }
            prev = cur;
            if (cur == scratch)
                std::swap(scratch, spare);  // the row just packed stays as the next one's prev
        }
        deflate_block(std::size_t(rows) * (n + 1), y0 + rows >= height ? Z_FINISH : Z_NO_FLUSH);
    }
    if (height <= 0)
        deflate_block(0, Z_FINISH);
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

}  // namespace

bool is_bilevel_gray(const cv::Mat& gray)
{
    CV_Assert(gray.type() == CV_8UC1);
    for (int y = 0; y < gray.rows; ++y) {
        const std::uint8_t* p = gray.ptr<std::uint8_t>(y);
        unsigned bad = 0;
        // Adding 1 in 8 bits maps 255 to 0 and 0 to 1, while other values land above 1 (128 gives
        // 129). The results are collected without a branch and tested once per row.
        for (int x = 0; x < gray.cols; ++x)
            bad |= static_cast<std::uint8_t>(p[x] + 1) > 1;
        if (bad)
            return false;
    }
    return true;
}

bool is_bilevel_bgr(const cv::Mat& bgr)
{
    CV_Assert(bgr.type() == CV_8UC3);
    for (int y = 0; y < bgr.rows; ++y) {
        const std::uint8_t* p = bgr.ptr<std::uint8_t>(y);
        unsigned bad = 0;
        // The three channels must also agree: 0 0 255 passes the value test on its first channel
        // but fails the comparison with the third.
        for (int x = 0; x < bgr.cols; ++x, p += 3)
            bad |= (static_cast<std::uint8_t>(p[0] + 1) > 1) | (p[0] != p[1]) | (p[0] != p[2]);
        if (bad)
            return false;
    }
    return true;
}

std::vector<std::uint8_t> encode_bilevel_gray(const cv::Mat& gray)
{
    CV_Assert(gray.type() == CV_8UC1 && !gray.empty());
    return encode_bilevel_rows(gray.cols, gray.rows, [&](int y, std::uint8_t* dst) {
        pack_row(gray.ptr<std::uint8_t>(y), gray.cols, 1, dst);
        return dst;
    });
}

std::vector<std::uint8_t> encode_bilevel_bgr(const cv::Mat& bgr)
{
    CV_Assert(bgr.type() == CV_8UC3 && !bgr.empty());
    return encode_bilevel_rows(bgr.cols, bgr.rows, [&](int y, std::uint8_t* dst) {
        pack_row(bgr.ptr<std::uint8_t>(y), bgr.cols, 3, dst);
        return dst;
    });
}

std::vector<std::uint8_t> encode_bilevel_packed(const std::uint8_t* rows, int width, int height)
{
    const std::size_t n = bilevel_row_bytes(width);
    return encode_bilevel_rows(width, height,
                               [&](int y, std::uint8_t*) { return rows + std::size_t(y) * n; });
}

namespace {

void expand_bits(const std::uint8_t* bits, int width, std::uint8_t* rgb)
{
    // A set bit is white. Pixel 10 is read from byte 1, shifted right by 5. Only width bits are
    // read, so padding in the last byte has no effect.
    for (int x = 0; x < width; ++x, rgb += 3)
        rgb[0] = rgb[1] = rgb[2] = (bits[std::size_t(x) >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
}

}  // namespace

cv::Mat decode_bilevel_to_bgr(const std::uint8_t* data, std::size_t size, int width, int height)
{
    cv::Mat out(height, width, CV_8UC3);
    // The filter distance is 1 byte, the PNG rule for pixels smaller than a byte.
    for_each_row(data, size, bilevel_row_bytes(width), 1, height,
                         [&](int y, const std::uint8_t* bits) { expand_bits(bits, width, out.ptr<std::uint8_t>(y)); });
    return out;
}

}  // namespace velmaris::png
