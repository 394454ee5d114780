#pragma once

// A label raster laid out as a Windows device-independent bitmap: what StretchDIBits is
// given. Portable, so the layout is tested where it is made and the Windows test programs
// draw exactly these bytes through GDI.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core_printer/print_system.h"

namespace velmaris {

struct DibImage {
    int width = 0;
    int height = 0;                      // rows, stored bottom row first (biHeight > 0)
    int bit_count = 0;                   // 1 (two colours), 8 (256 grays) or 24 (blue, green, red)
    std::vector<std::uint32_t> palette;  // RGBQUAD values (0x00RRGGBB), index order; empty for 24 bits
    std::size_t row_bytes = 0;           // each row padded to whole DWORDs
    std::vector<unsigned char> bits;     // row_bytes * height
};

// Throws std::runtime_error with a Turkish message for an empty or inconsistent raster, or
// one too large for a DIB.
DibImage make_dib(const PrintSystem::Raster& raster);

// The raster turned 90 degrees clockwise, same format, rows packed.
struct OwnedRaster {
    PrintSystem::Format format = PrintSystem::Format::rgb;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<unsigned char> pixels;
    PrintSystem::Raster view() const { return {format, pixels.data(), width, height, stride}; }
};
OwnedRaster rotated_clockwise(const PrintSystem::Raster& raster);

// Bytes a row of `width` pixels takes in the format, packed.
std::size_t packed_row_bytes(PrintSystem::Format format, int width);

}  // namespace velmaris
