/*
 * Packs a label image into the smallest pixel format that loses nothing. A first pass over the
 * pixels picks the format, and a second writes them row by row into a zero-filled buffer. The
 * second relies on the first's verdict and does not check the pixels again.
 */
#include "print_raster.h"

#include <stdexcept>

namespace velmaris {

namespace {

using Format = PrintSystem::Format;

// What the label holds: 0 black and white only, 1 gray, 2 colour.
int colour_kind(const cv::Mat& label)
{
    int kind = 0;
    for (int y = 0; y < label.rows; ++y) {
        const unsigned char* p = label.ptr<unsigned char>(y);
        if (label.channels() == 1) {
            for (int x = 0; x < label.cols && kind == 0; ++x)
                if (p[x] != 0 && p[x] != 255)
                    kind = 1;
            continue;
        }
        // Gray does not end the scan, since a later pixel may still show colour.
        for (int x = 0; x < label.cols; ++x, p += 3) {
            if (p[0] != p[1] || p[1] != p[2])
                return 2;
            if (p[0] != 0 && p[0] != 255)
                kind = 1;
        }
    }
    return kind;
}

}  // namespace

OwnedRaster print_raster_of(const cv::Mat& label)
{
    if (label.empty() || label.depth() != CV_8U || (label.channels() != 1 && label.channels() != 3))
        throw std::runtime_error("Etiket görseli 8 bit gri ya da 3 kanallı değil.");
    const int kind = colour_kind(label);
    OwnedRaster out;
    out.format = kind == 0 ? Format::bilevel : kind == 1 ? Format::gray : Format::rgb;
    out.width = label.cols;
    out.height = label.rows;
    out.stride = packed_row_bytes(out.format, out.width);
    // The zeros matter for bilevel rows, where only white pixels are written and black is left as
    // it is.
    out.pixels.assign(out.stride * static_cast<std::size_t>(out.height), 0);
    const int step = label.channels();
    for (int y = 0; y < label.rows; ++y) {
        const unsigned char* p = label.ptr<unsigned char>(y);
        unsigned char* q = out.pixels.data() + static_cast<std::size_t>(y) * out.stride;
        for (int x = 0; x < label.cols; ++x, p += step) {
            switch (out.format) {
            case Format::bilevel:
                // The leftmost pixel takes the highest bit: x = 10 sets 0x20 in byte 1.
                if (p[0] != 0)
                    q[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
                break;
            case Format::gray:
                q[x] = p[0];
                break;
            case Format::rgb:
                // Only three-channel labels get here, so p[2] exists; BGR is swapped to RGB.
                q[x * 3 + 0] = p[2];
                q[x * 3 + 1] = p[1];
                q[x * 3 + 2] = p[0];
                break;
            }
        }
    }
    return out;
}

}  // namespace velmaris
