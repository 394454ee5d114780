/*
 * Converts label rasters into the bottom-up, padded rows of a Windows bitmap, and turns rasters by
 * a quarter. Both conversions first reject a raster with no data, no area or a stride shorter than
 * its packed row, then step through the source by its stride, so padded input works. The results
 * own their bytes, and no state is kept between calls.
 */
#include "core_printer/dib_image.h"

#include <stdexcept>
#include <string>

namespace velmaris {

namespace {

using Format = PrintSystem::Format;

// Bits count from the high end: x = 10 reads byte 1 and shifts it right by 5.
bool bit_at(const unsigned char* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

// A negative width would become huge in the cast, so callers here test for width <= 0 first. Ten
// bilevel pixels take (10 + 7) / 8 = 2 bytes.
std::size_t packed_row_bytes(Format format, int width)
{
    const std::size_t w = static_cast<std::size_t>(width);
    switch (format) {
    case Format::bilevel: return (w + 7) / 8;
    case Format::gray: return w;
    case Format::rgb: return w * 3;
    }
    return w * 3;
}

DibImage make_dib(const PrintSystem::Raster& raster)
{
    if (raster.data == nullptr || raster.width <= 0 || raster.height <= 0 ||
        raster.stride < packed_row_bytes(raster.format, raster.width))
        throw std::runtime_error("Çizilecek görsel geçersiz.");
    DibImage dib;
    dib.width = raster.width;
    dib.height = raster.height;
    const std::size_t row_in = packed_row_bytes(raster.format, raster.width);
    switch (raster.format) {
    case Format::bilevel:
        // Index 0 black, 1 white: the raster's bits are the DIB's as they stand.
        dib.bit_count = 1;
        dib.palette = {0x000000u, 0xFFFFFFu};
        break;
    case Format::gray:
        dib.bit_count = 8;
        dib.palette.resize(256);
        for (std::uint32_t v = 0; v < 256; ++v)
            dib.palette[v] = (v << 16) | (v << 8) | v;
        break;
    case Format::rgb:
        dib.bit_count = 24;
        break;
    }
    // Rounds up to a multiple of 4: five rgb pixels are 15 bytes and get a 16-byte row.
    dib.row_bytes = (row_in + 3) & ~static_cast<std::size_t>(3);
    const std::size_t total = dib.row_bytes * static_cast<std::size_t>(raster.height);
    if (total > 0xFFFFFFFFu)
        throw std::runtime_error("Görsel yazdırmak için çok büyük.");
    dib.bits.assign(total, 0);
    for (int y = 0; y < raster.height; ++y) {
        const unsigned char* src = raster.data + static_cast<std::size_t>(y) * raster.stride;
        unsigned char* dst = dib.bits.data() + static_cast<std::size_t>(raster.height - 1 - y) * dib.row_bytes;
        if (raster.format == Format::rgb) {
            for (int x = 0; x < raster.width; ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            continue;
        }
        for (std::size_t i = 0; i < row_in; ++i)
            dst[i] = src[i];
        // Width 10 uses 2 bits of the last byte, so the mask is 0xC0. Multiples of 8 must skip
        // this, as a shift by 8 would blank a full byte.
        if (raster.format == Format::bilevel && raster.width % 8 != 0)
            dst[row_in - 1] &= static_cast<unsigned char>(0xFF << (8 - raster.width % 8));  // no stray bits past the edge
    }
    return dib;
}

OwnedRaster rotated_clockwise(const PrintSystem::Raster& raster)
{
    if (raster.data == nullptr || raster.width <= 0 || raster.height <= 0 ||
        raster.stride < packed_row_bytes(raster.format, raster.width))
        throw std::runtime_error("Çevrilecek görsel geçersiz.");
    OwnedRaster out;
    out.format = raster.format;
    out.width = raster.height;
    out.height = raster.width;
    out.stride = packed_row_bytes(raster.format, out.width);
    // Bilevel output relies on this zero fill: the loop below sets white bits and leaves black
    // ones untouched.
    out.pixels.assign(out.stride * static_cast<std::size_t>(out.height), 0);
    // Clockwise: the new row r, column c is the old row (h - 1 - c), column r.
    const int h = raster.height;
    // Each new column comes from one old row. In a raster 2 wide and 3 high, the old bottom-left
    // pixel becomes the new top-left.
    for (int c = 0; c < out.width; ++c) {
        const unsigned char* src = raster.data + static_cast<std::size_t>(h - 1 - c) * raster.stride;
        for (int r = 0; r < out.height; ++r) {
            unsigned char* dst = out.pixels.data() + static_cast<std::size_t>(r) * out.stride;
            switch (raster.format) {
            case Format::bilevel:
                if (bit_at(src, r))
                    dst[c >> 3] |= static_cast<unsigned char>(0x80 >> (c & 7));
                break;
            case Format::gray:
                dst[c] = src[r];
                break;
            case Format::rgb:
                dst[c * 3 + 0] = src[r * 3 + 0];
                dst[c * 3 + 1] = src[r * 3 + 1];
                dst[c * 3 + 2] = src[r * 3 + 2];
                break;
            }
        }
    }
    return out;
}

}  // namespace velmaris
