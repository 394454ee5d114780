// Two-dimensional codes through zxing-cpp.

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>

#include "symbology_readers.h"

namespace velmaris::detail {
namespace {

struct Kind {
    ZXing::BarcodeFormat format;
    Symbology symbology;
};

constexpr Kind kinds[] = {
    {ZXing::BarcodeFormat::DataMatrix, Symbology::datamatrix}, {ZXing::BarcodeFormat::QRCode, Symbology::qr_code},
    {ZXing::BarcodeFormat::MicroQRCode, Symbology::micro_qr_code}, {ZXing::BarcodeFormat::PDF417, Symbology::pdf417},
    {ZXing::BarcodeFormat::Aztec, Symbology::aztec},           {ZXing::BarcodeFormat::MaxiCode, Symbology::maxicode},
};

BarcodeList read_formats(const cv::Mat& gray, ZXing::BarcodeFormats formats)
{
    BarcodeList found;
    // zxing-cpp takes an empty format set to mean every format, so it must be stopped here. It
    // arises when read_matrix is asked for a linear symbology, which matches no row of `kinds`;
    // the answer is then an empty list.
    if (gray.empty() || gray.type() != CV_8UC1 || formats.empty())
        return found;
    try {
        ZXing::DecodeHints hints;
        // Matrix formats only, never a linear one: see symbology_readers.h.
        hints.setFormats(formats & ZXing::BarcodeFormat::MatrixCodes);
        hints.setTryRotate(false);
        // The raster as given: a code that reads only on a smaller copy is not readable here.
        hints.setTryDownscale(false);
        // The view borrows the pixels and is told the row stride, so unlike read_linear this also
        // accepts a raster that is not continuous.
        const ZXing::ImageView view(gray.data, gray.cols, gray.rows, ZXing::ImageFormat::Lum,
                                    static_cast<int>(gray.step[0]));
        for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
            if (!r.isValid())
                continue;
            const Kind* kind = nullptr;
            for (const Kind& k : kinds)
                if (k.format == r.format())
                    kind = &k;
            if (!kind)
                continue;
            Barcode code;
            code.symbology = kind->symbology;
            code.text = r.text();
            int x0 = gray.cols, y0 = gray.rows, x1 = -1, y1 = -1;
            // The position holds the four corners of a code that may lie tilted; the box is the
            // upright rectangle around them, both end pixels included.
            for (const ZXing::PointI& p : r.position()) {
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
            if (x1 >= x0 && y1 >= y0)
                code.box = cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1) & cv::Rect(0, 0, gray.cols, gray.rows);
            found.push_back(std::move(code));
        }
    } catch (...) {
        // Codes gathered before the exception are dropped too, so a caller gets a full result or
        // an empty one.
        found.clear();
    }
    return found;
}

}  // namespace

BarcodeList read_matrix(const cv::Mat& gray, std::optional<Symbology> only)
{
    ZXing::BarcodeFormats formats;
    for (const Kind& k : kinds)
        if (!only || *only == k.symbology)
            formats |= k.format;
    return read_formats(gray, formats);
}

// The tag type picks this overload at compile time. The formats are named directly here, but their
// results still pass through `kinds`, so both need a row there.
BarcodeList read_matrix(const cv::Mat& gray, CentredMatrix)
{
    return read_formats(gray, ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::Aztec);
}

}  // namespace velmaris::detail
