#include "enhancement.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "core_barcode/barcode_reader.h"
#include "png_data.h"

namespace velmaris::detail {

namespace {

const cv::Mat& sharpen_kernel()
{
    static const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    return kernel;
}

}  // namespace

FilterWindow filter_window(const cv::Rect& area, const cv::Size& size)
{
    const cv::Rect wide =
        cv::Rect(area.x - 1, area.y - 1, area.width + 2, area.height + 2) & cv::Rect(0, 0, size.width, size.height);
    return {wide, cv::Rect(area.x - wide.x, area.y - wide.y, area.width, area.height)};
}

void sharpen(const cv::Mat& src, cv::Mat& dst)
{
    cv::filter2D(src, dst, -1, sharpen_kernel(), cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
}

cv::Mat gray_rows(const cv::Mat& crop, ChannelOrder channels, bool sharpen_on, int y0, int y1)
{
    const int code = channels == ChannelOrder::rgb ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY;
    // With sharpening, the row above and below come along as the filter's real neighbours.
    const int top = sharpen_on ? std::max(0, y0 - 1) : y0;
    const int bottom = sharpen_on ? std::min(crop.rows, y1 + 1) : y1;
    cv::Mat gray;
    cv::cvtColor(crop.rowRange(top, bottom), gray, code);
    if (!sharpen_on)
        return gray;
    return sharpened_rows(gray, true, y0 - top, y1 - top);
}

cv::Mat sharpened_rows(const cv::Mat& gray_crop, bool sharpen_on, int y0, int y1)
{
    if (!sharpen_on)
        return gray_crop.rowRange(y0, y1).clone();
    // Not isolated: the rows above and below are read as the filter's real neighbours;
    // past them (the crop's own edges) the border is reflected as for the whole crop.
    cv::Mat sharp;
    cv::filter2D(gray_crop.rowRange(y0, y1), sharp, -1, sharpen_kernel(), cv::Point(-1, -1), 0,
                 cv::BORDER_REFLECT_101);
    return sharp;
}

std::vector<std::uint8_t> threshold_bits_gray(const cv::Mat& gray_crop, int threshold_val, bool sharpen_on)
{
    std::vector<std::uint8_t> bits(png::bilevel_row_bytes(gray_crop.cols) * std::size_t(gray_crop.rows));
    threshold_bits_gray_rows(gray_crop, threshold_val, sharpen_on, 0, gray_crop.rows, bits.data());
    return bits;
}

namespace {

// Index i of n with the border reflected as BORDER_REFLECT_101 reflects it (n > 0, |i| < n).
int reflect_101(int i, int n)
{
    if (n == 1)
        return 0;
    return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i);
}

// The bits of a byte in reverse order: a vector's sign mask has the first pixel in its lowest
// bit, a PNG row in its highest.
constexpr std::array<std::uint8_t, 256> reversed_bits = [] {
    std::array<std::uint8_t, 256> r{};
    for (int i = 0; i < 256; ++i) {
        int v = 0;
        for (int k = 0; k < 8; ++k)
            v |= ((i >> k) & 1) << (7 - k);
        r[std::size_t(i)] = static_cast<std::uint8_t>(v);
    }
    return r;
}();

// Pixels a .. b - 1 of one thresholded row as 0 and 255, one at a time. The filter's
// weights are whole numbers, so filter2D's sum is this exact sum; a pixel above t comes out
// white whether or not the sum was first clipped to 0..255 (0 < t < 255).
void threshold_pixels(const std::uint8_t* up, const std::uint8_t* c, const std::uint8_t* down, int w, int t,
                      bool sharpen_on, int a, int b, std::uint8_t* out)
{
    for (int x = a; x < b; ++x) {
        int v = c[x];
        if (sharpen_on)
            v = 5 * c[x] - up[x] - down[x] - c[reflect_101(x - 1, w)] - c[reflect_101(x + 1, w)];
        out[x - a] = static_cast<std::uint8_t>(v > t ? 255 : 0);
    }
}

#if CV_SIMD128
// Pixels 16 .. of one row, sixteen at a time, as long as each block's last pixel has its
// right neighbour in the row; gives where it stopped (a multiple of 16).
int threshold_blocks(const std::uint8_t* up, const std::uint8_t* c, const std::uint8_t* down, int w, int t,
                     bool sharpen_on, std::uint8_t* bits)
{
    constexpr int lanes = 16;
    int x = lanes;
    const auto store = [&](int mask) {
        bits[x / 8] = reversed_bits[std::size_t(mask & 0xff)];
        bits[x / 8 + 1] = reversed_bits[std::size_t((mask >> 8) & 0xff)];
    };
    if (!sharpen_on) {
        const cv::v_uint8x16 limit = cv::v_setall_u8(static_cast<std::uint8_t>(t));
        for (; x + lanes < w; x += lanes)
            store(cv::v_signmask(cv::v_load(c + x) > limit));
        return x;
    }
    const cv::v_int16x8 limit = cv::v_setall_s16(static_cast<short>(t));
    for (; x + lanes < w; x += lanes) {
        cv::v_uint16x8 c0, c1, u0, u1, d0, d1, l0, l1, r0, r1;
        cv::v_expand(cv::v_load(c + x), c0, c1);
        cv::v_expand(cv::v_load(up + x), u0, u1);
        cv::v_expand(cv::v_load(down + x), d0, d1);
        cv::v_expand(cv::v_load(c + x - 1), l0, l1);
        cv::v_expand(cv::v_load(c + x + 1), r0, r1);
        // 5c - up - down - left - right lies within -1020 .. 1275.
        const auto sum = [](const cv::v_uint16x8& cc, const cv::v_uint16x8& u, const cv::v_uint16x8& d,
                            const cv::v_uint16x8& l, const cv::v_uint16x8& r) {
            const cv::v_int16x8 five = cv::v_reinterpret_as_s16(cv::v_shl<2>(cc) + cc);
            return five - cv::v_reinterpret_as_s16(u + d) - cv::v_reinterpret_as_s16(l + r);
        };
        const cv::v_int16x8 lo = sum(c0, u0, d0, l0, r0), hi = sum(c1, u1, d1, l1, r1);
        store(cv::v_signmask(cv::v_pack(lo > limit, hi > limit)));
    }
    return x;
}
#endif

// One row of the label, sharpened (with its rows above and below) or not, thresholded at t
// and packed: sixteen pixels at a time inside the row, its ends one at a time.
void threshold_row_bits(const std::uint8_t* up, const std::uint8_t* c, const std::uint8_t* down, int w, int t,
                        bool sharpen_on, std::uint8_t* bits, std::uint8_t* scratch)
{
    int x = 0;
#if CV_SIMD128
    if (w > 32) {
        // The first block, whose first pixel's left neighbour is reflected, one at a time.
        threshold_pixels(up, c, down, w, t, sharpen_on, 0, 16, scratch);
        png::pack_row(scratch, 16, 1, bits);
        x = threshold_blocks(up, c, down, w, t, sharpen_on, bits);
    }
#endif
    // What is left, from a multiple of 16.
    threshold_pixels(up, c, down, w, t, sharpen_on, x, w, scratch);
    png::pack_row(scratch, w - x, 1, bits + x / 8);
}

}  // namespace

void threshold_bits_gray_rows(const cv::Mat& gray_crop, int threshold_val, bool sharpen_on, int y0, int y1,
                              std::uint8_t* bits)
{
    CV_Assert(gray_crop.type() == CV_8UC1 && threshold_val > 0);
    // Row by row, in one pass: the sharpening, apply_threshold's cut and the packing of
    // gray_rows + apply_threshold + pack_row, without a band of gray rows in between.
    const int w = gray_crop.cols, h = gray_crop.rows;
    const int t = fixed_threshold(threshold_val);
    const std::size_t row_bytes = png::bilevel_row_bytes(w);
    std::vector<std::uint8_t> scratch(std::size_t(std::max(0, w)));
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* c = gray_crop.ptr<std::uint8_t>(y);
        const std::uint8_t* up = sharpen_on ? gray_crop.ptr<std::uint8_t>(reflect_101(y - 1, h)) : c;
        const std::uint8_t* down = sharpen_on ? gray_crop.ptr<std::uint8_t>(reflect_101(y + 1, h)) : c;
        threshold_row_bits(up, c, down, w, t, sharpen_on, bits + std::size_t(y) * row_bytes, scratch.data());
    }
}

int fixed_threshold(int threshold_val) { return threshold_val >= 255 ? 240 : threshold_val; }

void apply_threshold(cv::Mat& gray, int threshold_val)
{
    const int t = fixed_threshold(threshold_val);
    if (t > 0)
        cv::threshold(gray, gray, t, 255, cv::THRESH_BINARY);
    else
        cv::threshold(gray, gray, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

cv::Mat enhance_bgr(const cv::Mat& crop_bgr, int threshold_val, bool sharpen_on, bool enable_threshold)
{
    if (!enable_threshold) {
        if (!sharpen_on)
            return crop_bgr;
        cv::Mat out;
        sharpen(crop_bgr, out);
        return out;
    }
    CV_Assert(crop_bgr.type() == CV_8UC3 && !crop_bgr.empty());
    cv::Mat gray = gray_rows(crop_bgr, ChannelOrder::bgr, sharpen_on, 0, crop_bgr.rows);
    apply_threshold(gray, threshold_val);
    cv::Mat out;
    cv::cvtColor(gray, out, cv::COLOR_GRAY2BGR);
    return out;
}

std::vector<std::uint8_t> threshold_bits(const cv::Mat& rgb_crop, int threshold_val, bool sharpen_on, int band_rows)
{
    CV_Assert(rgb_crop.type() == CV_8UC3 && threshold_val > 0 && band_rows > 0);
    const int w = rgb_crop.cols, h = rgb_crop.rows;
    const std::size_t row_bytes = png::bilevel_row_bytes(w);
    std::vector<std::uint8_t> bits(row_bytes * std::size_t(h));
    for (int y0 = 0; y0 < h; y0 += band_rows) {
        const int y1 = std::min(h, y0 + band_rows);
        cv::Mat band = gray_rows(rgb_crop, ChannelOrder::rgb, sharpen_on, y0, y1);
        apply_threshold(band, threshold_val);
        for (int y = y0; y < y1; ++y)
            png::pack_row(band.ptr<std::uint8_t>(y - y0), w, 1, bits.data() + std::size_t(y) * row_bytes);
    }
    return bits;
}

RowFinisher::RowFinisher(cv::Size size, int threshold_val, bool sharpen_on, int band_rows, int search_reduce,
                         BufferPool* pool)
    : m_size(size), m_threshold(threshold_val), m_band(std::max(1, band_rows)), m_reduce(std::max(0, search_reduce)),
      m_sharpen(sharpen_on),
      m_bits(pool ? pool->zeroed(png::bilevel_row_bytes(size.width) * std::size_t(size.height))
                  : std::vector<std::uint8_t>(png::bilevel_row_bytes(size.width) * std::size_t(size.height))),
      m_window_memory(pool, m_band + std::max(1, m_reduce) + 2, size.width), m_window(m_window_memory.mat())
{
    CV_Assert(threshold_val > 0 && streams(size, search_reduce));
    if (m_reduce > 0)
        m_search = PooledGray(pool, size.height / m_reduce, size.width / m_reduce);
}

bool RowFinisher::streams(cv::Size size, int search_reduce)
{
    const int least = std::max(2, search_reduce);
    return size.width >= least && size.height >= least;
}

std::size_t RowFinisher::window_bytes(cv::Size size, int band_rows, int search_reduce)
{
    // The window, the band sharpened from it and its gray conversion.
    return std::size_t(std::max(1, band_rows) + std::max(1, search_reduce) + 2) * std::size_t(std::max(0, size.width)) *
           4;
}

void RowFinisher::add(const cv::Mat& rgb_rows) { take(rgb_rows, true); }

void RowFinisher::add_gray(const cv::Mat& gray_rows) { take(gray_rows, false); }

void RowFinisher::take(const cv::Mat& rows, bool rgb)
{
    CV_Assert(rows.type() == (rgb ? CV_8UC3 : CV_8UC1) && rows.cols == m_size.width &&
              m_received + rows.rows <= m_size.height);
    for (int i = 0; i < rows.rows;) {
        const int n = std::min(m_band, rows.rows - i);
        make_room(n);
        cv::Mat into = m_window.rowRange(m_rows, m_rows + n);
        if (rgb)
            cv::cvtColor(rows.rowRange(i, i + n), into, cv::COLOR_RGB2GRAY);
        else
            rows.rowRange(i, i + n).copyTo(into);
        m_rows += n;
        m_received += n;
        i += n;
        finish_rows();
    }
}

cv::Mat RowFinisher::room(int rows)
{
    if (rows < 1 || rows > m_band || m_received + rows > m_size.height || m_window.step[0] != std::size_t(m_size.width))
        return cv::Mat();
    make_room(rows);
    return m_window.rowRange(m_rows, m_rows + rows);
}

void RowFinisher::added(int rows)
{
    CV_Assert(rows >= 1 && m_rows + rows <= m_window.rows && m_received + rows <= m_size.height);
    m_rows += rows;
    m_received += rows;
    finish_rows();
}

void RowFinisher::finish_rows()
{
    // A header of the rows held and no more, so the filter reflects at the crop's own
    // edges and reads real neighbours everywhere else.
    const cv::Mat held(m_rows, m_size.width, CV_8UC1, m_window.data, m_window.step);
    // A row is sharpened once the row below it is here (the last one at the crop's end).
    const int ready = complete() || !m_sharpen ? m_received : m_received - 1;
    if (ready > m_finished) {
        // The held rows start at row m_first of the label.
        threshold_bits_gray_rows(held, m_threshold, m_sharpen, m_finished - m_first, ready - m_first,
                                 m_bits.data() + std::size_t(m_first) * png::bilevel_row_bytes(m_size.width));
        m_finished = ready;
    }
    if (m_reduce > 0) {
        const int blocks = std::min(m_received / m_reduce, m_search.mat().rows);
        if (blocks > m_searched) {
            const cv::Mat rows = held.rowRange(m_searched * m_reduce - m_first, blocks * m_reduce - m_first);
            search_copy(rows, m_reduce, ChannelOrder::bgr).copyTo(m_search.mat().rowRange(m_searched, blocks));
            m_searched = blocks;
        }
    }
}

void RowFinisher::make_room(int rows)
{
    if (m_rows + rows <= m_window.rows)
        return;
    // What is still needed: the row above the first unfinished one, and the rows of the
    // copy's next block.
    int keep = m_sharpen ? std::max(0, m_finished - 1) : m_finished;
    if (m_reduce > 0)
        keep = std::min(keep, m_searched * m_reduce);
    keep = std::max(keep, m_first);
    const int drop = keep - m_first;
    if (drop > 0) {
        std::memmove(m_window.data, m_window.ptr(drop), std::size_t(m_rows - drop) * m_window.step);
        m_rows -= drop;
        m_first = keep;
    }
    CV_Assert(m_rows + rows <= m_window.rows);
}

}  // namespace velmaris::detail
