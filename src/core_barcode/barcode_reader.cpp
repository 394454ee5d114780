#include "core_barcode/barcode_reader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "first_look.h"
#include "scratch_pool.h"
#include "symbology_readers.h"

namespace velmaris {
namespace {

struct Name {
    Symbology symbology;
    const char* name;
    bool linear;
};

constexpr Name names[] = {
    {Symbology::code128, "Code 128", true},
    {Symbology::code39, "Code 39", true},
    {Symbology::code93, "Code 93", true},
    {Symbology::codabar, "Codabar", true},
    {Symbology::ean13, "EAN-13", true},
    {Symbology::ean8, "EAN-8", true},
    {Symbology::upca, "UPC-A", true},
    {Symbology::upce, "UPC-E", true},
    {Symbology::itf, "ITF", true},
    {Symbology::databar, "DataBar", true},
    {Symbology::databar_expanded, "DataBar Expanded", true},
    {Symbology::datamatrix, "DataMatrix", false},
    {Symbology::qr_code, "QR Code", false},
    {Symbology::micro_qr_code, "Micro QR Code", false},
    {Symbology::pdf417, "PDF417", false},
    {Symbology::aztec, "Aztec", false},
    {Symbology::maxicode, "MaxiCode", false},
};

const Name& entry(Symbology s)
{
    for (const Name& n : names)
        if (n.symbology == s)
            return n;
    return names[0];
}

// An 8-bit gray raster of the image, continuous (zbar reads packed rows); shares the pixels
// when it can.
cv::Mat gray_of(const cv::Mat& image, ChannelOrder order)
{
    cv::Mat gray;
    if (image.empty() || image.depth() != CV_8U)
        return gray;
    if (image.channels() == 3)
        cv::cvtColor(image, gray, order == ChannelOrder::rgb ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY);
    else if (image.channels() == 1)
        gray = image;
    if (!gray.empty() && !gray.isContinuous())
        gray = gray.clone();
    return gray;
}

#if CV_SIMD128
// The start of one output row of 3 x 3 blocks (input rows r0, r1, r2), sixteen pixels at a
// time; gives how many were made (a multiple of 16).
int average_blocks_3(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, std::uint8_t* out,
                     int width)
{
    // (sum + 4) / 9 for sums up to 9 * 255 + 4: the high half of the product with 2^16 / 9
    // rounded up, exact in that range.
    const cv::v_uint16x8 half = cv::v_setall_u16(4), ninth = cv::v_setall_u16(7282);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        cv::v_uint16x8 lo = half, hi = half;
        for (const std::uint8_t* r : {r0, r1, r2}) {
            cv::v_uint8x16 a, b, c;
            cv::v_load_deinterleave(r + 3 * x, a, b, c);
            cv::v_uint16x8 a0, a1, b0, b1, c0, c1;
            cv::v_expand(a, a0, a1);
            cv::v_expand(b, b0, b1);
            cv::v_expand(c, c0, c1);
            lo += a0 + b0 + c0;
            hi += a1 + b1 + c1;
        }
        cv::v_store(out + x, cv::v_pack(cv::v_mul_hi(lo, ninth), cv::v_mul_hi(hi, ninth)));
    }
    return x;
}
#endif

// Rows `y * F` to `y * F + F - 1` of a gray strip averaged in F x F blocks into `out`.
template <int F>
void average_blocks(const cv::Mat& strip, int y, std::uint16_t* sums, std::uint8_t* out, int width)
{
    int done = 0;
#if CV_SIMD128
    if constexpr (F == 3)
        done = average_blocks_3(strip.ptr<std::uint8_t>(y * 3), strip.ptr<std::uint8_t>(y * 3 + 1),
                                strip.ptr<std::uint8_t>(y * 3 + 2), out, width);
#endif
    const std::size_t start = static_cast<std::size_t>(done) * F, values = static_cast<std::size_t>(width) * F;
    const std::uint8_t* first = strip.ptr<std::uint8_t>(y * F);
    for (std::size_t x = start; x < values; ++x)
        sums[x] = first[x];
    for (int k = 1; k < F; ++k) {
        const std::uint8_t* row = strip.ptr<std::uint8_t>(y * F + k);
        for (std::size_t x = start; x < values; ++x)
            sums[x] = static_cast<std::uint16_t>(sums[x] + row[x]);
    }
    constexpr unsigned area = F * F;
    for (int x = done; x < width; ++x) {
        unsigned sum = 0;
        for (int k = 0; k < F; ++k)
            sum += sums[static_cast<std::size_t>(x) * F + k];
        out[x] = static_cast<std::uint8_t>((sum + area / 2) / area);
    }
}

// The image as an 8-bit gray raster `factor` (2 to 4) times smaller, each pixel the mean of
// its block, as INTER_AREA gives it. Made a strip of rows at a time, so that no full-size
// gray copy is ever allocated and OpenCV's vectorised conversion does the colour part.
template <int F>
cv::Mat reduced_gray(const cv::Mat& image, ChannelOrder order)
{
    const int w = image.cols / F, h = image.rows / F;
    cv::Mat out(h, w, CV_8UC1);
    std::vector<std::uint16_t> sums(static_cast<std::size_t>(w) * F);
    constexpr int strip_rows = 16;  // output rows a strip
    cv::Mat strip;
    for (int y0 = 0; y0 < h; y0 += strip_rows) {
        const int n = std::min(strip_rows, h - y0);
        const cv::Mat part = image.rowRange(y0 * F, (y0 + n) * F);
        if (image.channels() == 3)
            cv::cvtColor(part, strip, order == ChannelOrder::rgb ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY);
        else
            strip = part;
        for (int j = 0; j < n; ++j)
            average_blocks<F>(strip, j, sums.data(), out.ptr<std::uint8_t>(y0 + j), w);
    }
    return out;
}

cv::Mat reduced_gray(const cv::Mat& image, ChannelOrder order, int factor)
{
    switch (factor) {
    case 2:
        return reduced_gray<2>(image, order);
    case 3:
        return reduced_gray<3>(image, order);
    default:
        return reduced_gray<4>(image, order);
    }
}

cv::Rect scaled(const cv::Rect& r, int factor, const cv::Size& bounds)
{
    const cv::Rect big(r.x * factor, r.y * factor, r.width * factor, r.height * factor);
    return big & cv::Rect(0, 0, bounds.width, bounds.height);
}

// Rows and columns between two scan lines of zbar. Bars run the whole height (or width) of
// a linear code, so sparse lines still see every module at its real width: every 6th line
// when searching a reduced copy (a code 10 mm high at 200 dpi still gets 13 of them),
// every 3rd when checking at full resolution.
constexpr int search_line_step = 6;
constexpr int full_size_line_step = 3;
// A code whose bars' direction is known is checked along this many lines across them, as
// many as a hand scanner gets in several passes; not more densely than the step above.
constexpr int check_lines = 40;

// zbar's row and column steps for checking a linear code inside a raster of `size`.
std::pair<int, int> check_steps(Bars bars, const cv::Size& size)
{
    switch (bars) {
    case Bars::vertical:
        return {std::max(full_size_line_step, size.height / check_lines), 0};
    case Bars::horizontal:
        return {0, std::max(full_size_line_step, size.width / check_lines)};
    case Bars::unknown:
        break;
    }
    return {full_size_line_step, full_size_line_step};
}

// zxing-cpp looks for DataMatrix and Aztec symbols along the middle row and column of the
// raster it is given, so a small symbol away from the middle goes unseen. Dense black
// blobs of about a symbol's size are cut out and read on their own, each in the middle
// of its piece.
struct CandidateScratch {
    cv::Mat black, merged;
    std::vector<cv::Rect> boxes;
};

std::vector<cv::Rect> matrix_candidates(const cv::Mat& gray)
{
    static detail::ScratchPool<CandidateScratch> pool;
    const detail::Borrowed<CandidateScratch> scratch(pool);
    std::vector<cv::Rect> found;
    cv::Mat &black = scratch->black, &merged = scratch->merged;
    cv::threshold(gray, black, 128, 255, cv::THRESH_BINARY_INV);
    cv::morphologyEx(black, merged, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    // Every blob, also those inside another's hole (a framed label is one blob around all
    // the rest), from its runs along the rows: cheaper than tracing their outlines, and
    // without a padded copy of the raster. Taken last first, the order of OpenCV's tracing,
    // so that blobs of one area are sorted and cut at the same place as by it.
    std::vector<cv::Rect>& boxes = scratch->boxes;
    detail::blob_boxes(merged, boxes);
    struct Blob {
        cv::Rect box;
        int area;
    };
    std::vector<Blob> blobs;
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        const cv::Rect& box = *it;
        const int lo = std::min(box.width, box.height), hi = std::max(box.width, box.height);
        if (lo < 10 || 2 * hi > 5 * lo || box.width > gray.cols * 9 / 10 || box.height > gray.rows * 9 / 10)
            continue;
        // A symbol is about half black; solid blocks and sparse strokes are not symbols.
        const double ink = cv::countNonZero(black(box)) / double(box.area());
        if (ink < 0.3 || ink > 0.8)
            continue;
        blobs.push_back({box, box.area()});
    }
    std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.area > b.area; });
    constexpr std::size_t max_candidates = 8;
    for (std::size_t i = 0; i < blobs.size() && i < max_candidates; ++i) {
        const cv::Rect& b = blobs[i].box;
        const int margin = std::max(b.width, b.height) / 2 + 4;
        found.push_back(cv::Rect(b.x - margin, b.y - margin, b.width + 2 * margin, b.height + 2 * margin) &
                        cv::Rect(0, 0, gray.cols, gray.rows));
    }
    return found;
}

bool already_found(const BarcodeList& list, const Barcode& code)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const Barcode& b) { return b.same_code(code) && (b.box & code.box).area() > 0; });
}

// The matrix codes of the whole raster and of its candidate pieces; a piece around a code
// already read (`known`, or one of the whole raster) is not read again.
BarcodeList read_all_matrix(const cv::Mat& gray, const BarcodeList& known)
{
    BarcodeList found = detail::read_matrix(gray, std::nullopt);
    const auto covered = [&](const cv::Rect& piece) {
        const cv::Point centre(piece.x + piece.width / 2, piece.y + piece.height / 2);
        const auto holds = [&](const Barcode& b) { return b.box.contains(centre); };
        return std::any_of(known.begin(), known.end(), holds) || std::any_of(found.begin(), found.end(), holds);
    };
    for (const cv::Rect& piece : matrix_candidates(gray)) {
        if (covered(piece))
            continue;
        for (Barcode& code : detail::read_matrix(gray(piece), detail::centred_matrix)) {
            code.box += piece.tl();
            if (!already_found(found, code))
                found.push_back(std::move(code));
        }
    }
    return found;
}

}  // namespace

const char* symbology_name(Symbology symbology) { return entry(symbology).name; }

bool is_linear(Symbology symbology) { return entry(symbology).linear; }

cv::Mat search_copy(const cv::Mat& image, int reduce, ChannelOrder order)
{
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3))
        return cv::Mat();
    const int factor = std::clamp(reduce, 1, 4);
    if (factor > 1 && image.cols >= factor && image.rows >= factor)
        return reduced_gray(image, order, factor);
    return gray_of(image, order);
}

BarcodeList read_search_copy(const cv::Mat& copy, int reduce, const cv::Size& full_size, Look look)
{
    BarcodeList found;
    if (copy.empty() || copy.type() != CV_8UC1 || !copy.isContinuous())
        return found;
    // A raster smaller than the factor is searched as it is.
    const int used = copy.size() == full_size ? 1 : std::clamp(reduce, 1, 4);
    const int step = used > 1 ? search_line_step : 1;
    const detail::SeenAlong seen = look == Look::first ? detail::first_look_along(copy) : detail::SeenAlong{};
    // zbar scans only the lines that the first look saw crossing bars: where no column
    // crosses bars that one further on crosses again, zbar's columns read no code either.
    if (seen.rows || seen.columns)
        found = detail::read_linear(copy, std::nullopt, seen.rows ? step : 0, seen.columns ? step : 0);
    if (seen.blocks) {
        BarcodeList matrix = read_all_matrix(copy, found);
        found.insert(found.end(), matrix.begin(), matrix.end());
    }
    if (used > 1)
        for (Barcode& code : found)
            code.box = scaled(code.box, used, full_size);
    return found;
}

BarcodeList read_barcodes(const cv::Mat& image, int reduce, ChannelOrder order, Look look)
{
    return read_search_copy(search_copy(image, reduce, order), reduce, image.size(), look);
}

BarcodeList read_barcodes_in(const cv::Mat& image, const cv::Rect& area, Symbology symbology, ChannelOrder order,
                             Bars bars)
{
    BarcodeList found;
    if (image.empty())
        return found;
    const cv::Rect box = area & cv::Rect(0, 0, image.cols, image.rows);
    if (box.empty())
        return found;
    const cv::Mat gray = gray_of(image(box), order);
    if (gray.empty())
        return found;
    if (is_linear(symbology)) {
        const auto [row_step, column_step] = check_steps(bars, gray.size());
        found = detail::read_linear(gray, symbology, row_step, column_step);
    } else {
        found = detail::read_matrix(gray, symbology);
    }
    for (Barcode& code : found)
        code.box += box.tl();
    return found;
}

}  // namespace velmaris
