#include "enhancement.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "png_data.h"

namespace velmaris::detail {

namespace {

const cv::Mat& sharpen_kernel()
{
    static const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    return kernel;
}

}  // namespace

void sharpen(const cv::Mat& src, cv::Mat& dst)
{
    cv::filter2D(src, dst, -1, sharpen_kernel(), cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
}

cv::Mat gray_rows(const cv::Mat& crop, Channels channels, bool sharpen_on, int y0, int y1)
{
    const int code = channels == Channels::rgb ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY;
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

std::vector<std::uint8_t> threshold_bits_gray(const cv::Mat& gray_crop, int threshold_val, bool sharpen_on,
                                              int band_rows)
{
    std::vector<std::uint8_t> bits(png::bilevel_row_bytes(gray_crop.cols) * std::size_t(gray_crop.rows));
    threshold_bits_gray_rows(gray_crop, threshold_val, sharpen_on, band_rows, 0, gray_crop.rows, bits.data());
    return bits;
}

void threshold_bits_gray_rows(const cv::Mat& gray_crop, int threshold_val, bool sharpen_on, int band_rows, int y0,
                              int y1, std::uint8_t* bits)
{
    CV_Assert(gray_crop.type() == CV_8UC1 && threshold_val > 0 && band_rows > 0);
    const int w = gray_crop.cols;
    const std::size_t row_bytes = png::bilevel_row_bytes(w);
    for (int b0 = y0; b0 < y1; b0 += band_rows) {
        const int b1 = std::min(y1, b0 + band_rows);
        cv::Mat band = sharpened_rows(gray_crop, sharpen_on, b0, b1);
        apply_threshold(band, threshold_val);
        for (int y = b0; y < b1; ++y)
            png::pack_row(band.ptr<std::uint8_t>(y - b0), w, 1, bits + std::size_t(y) * row_bytes);
    }
}

void apply_threshold(cv::Mat& gray, int threshold_val)
{
    int t = threshold_val;
    if (t >= 255)
        t = 240;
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
    cv::Mat gray = gray_rows(crop_bgr, Channels::bgr, sharpen_on, 0, crop_bgr.rows);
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
        cv::Mat band = gray_rows(rgb_crop, Channels::rgb, sharpen_on, y0, y1);
        apply_threshold(band, threshold_val);
        for (int y = y0; y < y1; ++y)
            png::pack_row(band.ptr<std::uint8_t>(y - y0), w, 1, bits.data() + std::size_t(y) * row_bytes);
    }
    return bits;
}

}  // namespace velmaris::detail
