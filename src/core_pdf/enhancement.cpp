#include "enhancement.h"

#include <algorithm>
#include <cstring>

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

// One row of the sharpened, thresholded label as 0 and 255. The filter's weights are
// whole numbers, so filter2D's sum is this exact sum; a pixel above t comes out white
// whether or not the sum was first clipped to 0..255 (0 < t < 255).
void sharpen_threshold_row(const std::uint8_t* up, const std::uint8_t* c, const std::uint8_t* down, int w, int t,
                           std::uint8_t* out)
{
    const auto pixel = [&](int x, int left, int right) {
        const int v = 5 * c[x] - up[x] - down[x] - c[left] - c[right];
        return static_cast<std::uint8_t>(v > t ? 255 : 0);
    };
    if (w == 1) {
        out[0] = pixel(0, 0, 0);
        return;
    }
    out[0] = pixel(0, 1, 1);
    for (int x = 1; x < w - 1; ++x) {
        const int v = 5 * c[x] - up[x] - down[x] - c[x - 1] - c[x + 1];
        out[x] = static_cast<std::uint8_t>(v > t ? 255 : 0);
    }
    out[w - 1] = pixel(w - 1, w - 2, w - 2);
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
    std::vector<std::uint8_t> row(std::size_t(std::max(0, w)));
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* c = gray_crop.ptr<std::uint8_t>(y);
        if (sharpen_on) {
            sharpen_threshold_row(gray_crop.ptr<std::uint8_t>(reflect_101(y - 1, h)), c,
                                  gray_crop.ptr<std::uint8_t>(reflect_101(y + 1, h)), w, t, row.data());
        } else {
            for (int x = 0; x < w; ++x)
                row[std::size_t(x)] = static_cast<std::uint8_t>(c[x] > t ? 255 : 0);
        }
        png::pack_row(row.data(), w, 1, bits + std::size_t(y) * row_bytes);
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

RowFinisher::RowFinisher(cv::Size size, int threshold_val, bool sharpen_on, int band_rows, int search_reduce)
    : m_size(size), m_threshold(threshold_val), m_band(std::max(1, band_rows)), m_reduce(std::max(0, search_reduce)),
      m_sharpen(sharpen_on),
      m_bits(png::bilevel_row_bytes(size.width) * std::size_t(size.height)),
      m_window(m_band + std::max(1, m_reduce) + 2, size.width, CV_8UC1)
{
    CV_Assert(threshold_val > 0 && streams(size, search_reduce));
    if (m_reduce > 0)
        m_search.create(size.height / m_reduce, size.width / m_reduce, CV_8UC1);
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

void RowFinisher::add(const cv::Mat& rgb_rows)
{
    CV_Assert(rgb_rows.type() == CV_8UC3 && rgb_rows.cols == m_size.width &&
              m_received + rgb_rows.rows <= m_size.height);
    for (int i = 0; i < rgb_rows.rows;) {
        const int n = std::min(m_band, rgb_rows.rows - i);
        make_room(n);
        cv::Mat into = m_window.rowRange(m_rows, m_rows + n);
        cv::cvtColor(rgb_rows.rowRange(i, i + n), into, cv::COLOR_RGB2GRAY);
        m_rows += n;
        m_received += n;
        i += n;
        finish_rows();
    }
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
        const int blocks = std::min(m_received / m_reduce, m_search.rows);
        if (blocks > m_searched) {
            const cv::Mat rows = held.rowRange(m_searched * m_reduce - m_first, blocks * m_reduce - m_first);
            search_copy(rows, m_reduce, ChannelOrder::bgr).copyTo(m_search.rowRange(m_searched, blocks));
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
