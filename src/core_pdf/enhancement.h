#pragma once

// The enhancement of a label, written once: gray, sharpen, threshold ("0 means Otsu").
// Every road to a label (a whole crop, a crop made band by band, the plain API) is built
// from these steps.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "buffer_pool.h"
#include "core_barcode/barcode_reader.h"

namespace velmaris::detail {

// The part of a label of `size` that making `area` of it reads: every step but Otsu's
// threshold looks only at a pixel and its four neighbours, so the area with one pixel of its
// surroundings (cut to the label) gives it the whole label's pixels; `inner` is where the
// area lies in that part.
struct FilterWindow {
    cv::Rect wide;
    cv::Rect inner;
};
FilterWindow filter_window(const cv::Rect& area, const cv::Size& size);

// The 3x3 sharpening filter; a view is filtered as an image of its own (its border is
// reflected inside it, the pixels around it are never read).
void sharpen(const cv::Mat& src, cv::Mat& dst);

// Rows y0 .. y1 - 1 of a colour crop made gray and, with `sharpen_on`, sharpened as part of
// the whole crop: inside the crop the neighbours are the real rows, at its edges the crop
// is reflected. One channel, y1 - y0 rows. (0, rows) gives the whole crop's result.
cv::Mat gray_rows(const cv::Mat& crop, ChannelOrder channels, bool sharpen_on, int y0, int y1);

// In place: a pixel becomes 255 above t, else 0; t >= 255 counts as 240; t <= 0 lets
// Otsu's method choose t.
void apply_threshold(cv::Mat& gray, int threshold_val);
// The t that apply_threshold cuts at, for t > 0.
int fixed_threshold(int threshold_val);

// The branches of enhance_barcode on a BGR crop: thresholded (three equal channels),
// sharpened colour, or the input itself.
cv::Mat enhance_bgr(const cv::Mat& crop_bgr, int threshold_val, bool sharpen_on, bool enable_threshold);

// A thresholded label (fixed threshold, threshold_val > 0) of an RGB crop as packed 1-bit
// rows (png::pack_row), made `band_rows` rows at a time, so only a band's gray rows exist
// besides the bits. Every pixel is the one enhance_bgr gives for the whole crop.
std::vector<std::uint8_t> threshold_bits(const cv::Mat& rgb_crop, int threshold_val, bool sharpen_on, int band_rows);

// Rows y0 .. y1 - 1 of a crop already made gray, sharpened with `sharpen_on` as part of the
// whole crop: gray_rows without the conversion (its result for the colour crop the gray
// one was made from).
cv::Mat sharpened_rows(const cv::Mat& gray_crop, bool sharpen_on, int y0, int y1);
// threshold_bits of the colour crop that `gray_crop` was made gray from.
std::vector<std::uint8_t> threshold_bits_gray(const cv::Mat& gray_crop, int threshold_val, bool sharpen_on);
// Rows y0 .. y1 - 1 of threshold_bits_gray into `bits` (the whole label's packed rows), so
// that parts of one label can be made side by side.
void threshold_bits_gray_rows(const cv::Mat& gray_crop, int threshold_val, bool sharpen_on, int y0, int y1,
                              std::uint8_t* bits);

// A thresholded label (fixed threshold) finished while its rows are drawn: its packed 1-bit
// rows, exactly threshold_bits' result, and optionally the guard's search copy of the plain
// crop, exactly search_copy's result, with only a band of gray rows held besides (the
// filter's neighbour rows and a block of the copy included). Labels of fewer than `reduce`
// rows or columns are not made this way (streams() is false). With a pool, the bits and the
// copy are made in its memory.
class RowFinisher {
public:
    RowFinisher(cv::Size size, int threshold_val, bool sharpen_on, int band_rows, int search_reduce,
                BufferPool* pool = nullptr);
    static bool streams(cv::Size size, int search_reduce);
    // Bytes held besides the bits and the copy.
    static std::size_t window_bytes(cv::Size size, int band_rows, int search_reduce);

    // The next rows of the RGB crop, top to bottom.
    void add(const cv::Mat& rgb_rows);
    // The same rows already made gray (as cv::COLOR_RGB2GRAY makes them).
    void add_gray(const cv::Mat& gray_rows);
    // Where the next `rows` gray rows may be written straight (packed rows of the label's
    // width), taken then by added(rows); empty when there is no room for that many at once.
    cv::Mat room(int rows);
    void added(int rows);
    bool complete() const { return m_received == m_size.height; }
    std::vector<std::uint8_t> take_bits() { return std::move(m_bits); }
    // Without a pool: the copy owns its memory.
    cv::Mat take_search() { return std::move(m_search.mat()); }
    PooledGray take_pooled_search() { return std::move(m_search); }

private:
    void take(const cv::Mat& rows, bool rgb);
    void finish_rows();
    void make_room(int rows);

    const cv::Size m_size;
    const int m_threshold, m_band, m_reduce;
    const bool m_sharpen;
    std::vector<std::uint8_t> m_bits;
    PooledGray m_search;  // empty without a search copy
    PooledGray m_window_memory;
    cv::Mat m_window;  // gray rows m_first .. m_first + m_rows - 1 of the crop
    int m_first = 0, m_rows = 0, m_received = 0, m_finished = 0, m_searched = 0;
};

}  // namespace velmaris::detail
