#pragma once

// PNG image data without the chunk wrapping: the zlib stream of filtered RGB rows that a
// PNG's IDAT chunks carry. A PDF reads exactly this as a Flate stream with PNG
// predictors, so labels go into the PDF without being decoded and compressed again.
// Internal to core_pdf.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace velmaris::png {

// Rows in, zlib stream out. Each row gets the filter (None, Sub, Up or Paeth) with the
// smallest sum of absolute differences; a row equal to the one above costs almost
// nothing. A gray row gives exactly the bytes of the RGB row with three equal channels,
// computed a pixel (not a byte) at a time.
class RowEncoder {
public:
    explicit RowEncoder(int width);
    ~RowEncoder();
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    void push_rgb_row(const std::uint8_t* rgb);    // 3 * width bytes
    void push_gray_row(const std::uint8_t* gray);  // width bytes, stored as three equal channels
    std::vector<std::uint8_t> finish();

private:
    void deflate_some(const std::uint8_t* data, std::size_t size, bool last);

    int m_width;
    std::vector<std::uint8_t> m_prev;            // previous row (RGB bytes or gray pixels)
    std::vector<std::uint8_t> m_filtered[4];     // None, Sub, Up, Paeth of the current row
    std::vector<std::uint8_t> m_line;            // filter byte + RGB bytes, ready to deflate
    std::vector<std::uint8_t> m_out;
    bool m_have_prev = false;
    struct Stream;
    Stream* m_stream;
};

// BGR (CV_8UC3) raster to PNG data of its RGB pixels.
std::vector<std::uint8_t> encode_bgr(const cv::Mat& bgr);
// One-channel raster (CV_8UC1) to PNG data of the RGB image with three equal channels.
std::vector<std::uint8_t> encode_gray(const cv::Mat& gray);
// PNG data back to a BGR raster. Throws std::runtime_error on corrupt data.
cv::Mat decode_to_bgr(const std::uint8_t* data, std::size_t size, int width, int height);
// Black-and-white labels (every pixel 0 or 255) held in memory as PNG data of a 1-bit
// image, one bit a pixel (1: white), rows filtered None or Up: a twenty-fourth of the bytes
// to compress. The PDF stores this data as it is, as a 1-bit gray image.
bool is_bilevel_gray(const cv::Mat& gray);  // CV_8UC1, only 0 and 255
bool is_bilevel_bgr(const cv::Mat& bgr);    // CV_8UC3, only (0,0,0) and (255,255,255)
std::vector<std::uint8_t> encode_bilevel_gray(const cv::Mat& gray);  // requires is_bilevel_gray
std::vector<std::uint8_t> encode_bilevel_bgr(const cv::Mat& bgr);    // requires is_bilevel_bgr
// Bytes of one packed 1-bit row.
inline std::size_t bilevel_row_bytes(int width) { return (std::size_t(width) + 7) / 8; }
// Packs a row of 0/255 samples `step` bytes apart: eight pixels a byte, first pixel in the
// top bit, 1 for white, unused bits 0.
void pack_row(const std::uint8_t* samples, int width, std::size_t step, std::uint8_t* out);
// Rows already packed (bilevel_row_bytes(width) each, no padding between rows).
std::vector<std::uint8_t> encode_bilevel_packed(const std::uint8_t* rows, int width, int height);
// 1-bit PNG data back to a BGR raster of 0 and 255. Throws std::runtime_error on corrupt data.
cv::Mat decode_bilevel_to_bgr(const std::uint8_t* data, std::size_t size, int width, int height);

}  // namespace velmaris::png
