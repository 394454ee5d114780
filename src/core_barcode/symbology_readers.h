#pragma once

// The two libraries behind read_barcodes, each behind plain OpenCV types. Their headers
// cannot meet in one file (zxing-cpp's Error.h defines macros that break zbar's C++ header).

#include <optional>

#include <opencv2/core.hpp>

#include "core_barcode/barcode_reader.h"

namespace velmaris::detail {

// Linear codes through zbar, on a continuous 8-bit gray raster. `only`: one symbology,
// else every linear one but DataBar. Every `row_step`-th row and every `column_step`-th
// column is scanned; 0 scans none of them.
//
// zbar's DataBar decoders stay off in the search: Debian's zbar keeps its non-fatal
// assertions, and on dense text and bars its DataBar decoder often meets a finder pattern
// segment it never identified ("_zbar_decode_databar: Assertion "seg->finder >= 0"
// failed."): it gives that candidate up, and prints a warning on standard error each time.
// DataBar is a retail symbol that no carrier label carries; it is read when asked for alone.
BarcodeList read_linear(const cv::Mat& gray, std::optional<Symbology> only, int row_step, int column_step);

// Two-dimensional codes through zxing-cpp, on an 8-bit gray raster. zxing-cpp is asked for
// matrix symbologies only: Debian's build keeps its assertions, and the one in the
// comparison of two linear results aborts the process on some labels; matrix results are
// compared before that point is reached.
BarcodeList read_matrix(const cv::Mat& gray, std::optional<Symbology> only);

// The symbologies zxing-cpp finds only across the middle of its raster (DataMatrix, Aztec).
struct CentredMatrix {};
inline constexpr CentredMatrix centred_matrix{};
BarcodeList read_matrix(const cv::Mat& gray, CentredMatrix);

}  // namespace velmaris::detail
