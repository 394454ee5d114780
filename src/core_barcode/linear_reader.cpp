// Linear codes through zbar.

#include <zbar.h>

#include <algorithm>
#include <memory>

#include "symbology_readers.h"
#include "text_bytes.h"

namespace velmaris::detail {
namespace {

struct Kind {
    zbar::zbar_symbol_type_t type;
    Symbology symbology;
};

// Read in both directions: to switch zbar's decoders on, and to turn a result's type back into a
// symbology. A result whose type has no row here is dropped.
constexpr Kind kinds[] = {
    {zbar::ZBAR_CODE128, Symbology::code128},   {zbar::ZBAR_CODE39, Symbology::code39},
    {zbar::ZBAR_CODE93, Symbology::code93},     {zbar::ZBAR_CODABAR, Symbology::codabar},
    {zbar::ZBAR_EAN13, Symbology::ean13},       {zbar::ZBAR_EAN8, Symbology::ean8},
    {zbar::ZBAR_UPCA, Symbology::upca},         {zbar::ZBAR_UPCE, Symbology::upce},
    {zbar::ZBAR_I25, Symbology::itf},           {zbar::ZBAR_DATABAR, Symbology::databar},
    {zbar::ZBAR_DATABAR_EXP, Symbology::databar_expanded},
};

struct ScannerFree {
    void operator()(zbar::zbar_image_scanner_t* s) const { zbar::zbar_image_scanner_destroy(s); }
};
struct ImageFree {
    void operator()(zbar::zbar_image_t* i) const { zbar::zbar_image_destroy(i); }
};

}  // namespace

// Scanner and image are made afresh in each call, so calls on several threads share no zbar state.
BarcodeList read_linear(const cv::Mat& gray, std::optional<Symbology> only, int row_step, int column_step)
{
    BarcodeList found;
    // zbar is handed a bare pointer and a size, with no row stride, so a view with gaps between
    // its rows would be read skewed.
    if (gray.empty() || gray.type() != CV_8UC1 || !gray.isContinuous())
        return found;
    try {
        std::unique_ptr<zbar::zbar_image_scanner_t, ScannerFree> scanner(zbar::zbar_image_scanner_create());
        std::unique_ptr<zbar::zbar_image_t, ImageFree> image(zbar::zbar_image_create());
        if (!scanner || !image)
            return found;
        zbar::zbar_image_scanner_t* s = scanner.get();
        // Everything off (zbar's QR and PDF417 readers among it), then the linear kinds wanted.
        zbar::zbar_image_scanner_set_config(s, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
        // Has to follow the blanket switch-off, which would otherwise undo it. Without `only`,
        // every kind but the two DataBar ones goes on; with it, just the one that matches.
        for (const Kind& k : kinds) {
            const bool databar = k.symbology == Symbology::databar || k.symbology == Symbology::databar_expanded;
            if (only ? *only == k.symbology : !databar)
                zbar::zbar_image_scanner_set_config(s, k.type, zbar::ZBAR_CFG_ENABLE, 1);
        }
        // zbar's Y density spaces its horizontal scan lines (rows), the X density its vertical ones.
        zbar::zbar_image_scanner_set_config(s, zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, row_step);
        zbar::zbar_image_scanner_set_config(s, zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, column_step);

        zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
        zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(gray.cols), static_cast<unsigned>(gray.rows));
        // Y800 is one byte a pixel, so the pixel count is also the byte count. The null handler
        // leaves the pixels with `gray`, which outlives the zbar image.
        zbar::zbar_image_set_data(image.get(), gray.data, gray.total(), nullptr);
        // Zero means no symbol and a negative value a failed scan; both give an empty list.
        if (zbar::zbar_scan_image(s, image.get()) <= 0)
            return found;
        for (const zbar::zbar_symbol_t* sym = zbar::zbar_image_first_symbol(image.get()); sym;
             sym = zbar::zbar_symbol_next(sym)) {
            const zbar::zbar_symbol_type_t type = zbar::zbar_symbol_get_type(sym);
            const Kind* kind = nullptr;
            for (const Kind& k : kinds)
                if (k.type == type)
                    kind = &k;
            if (!kind)
                continue;
            Barcode code;
            code.symbology = kind->symbology;
            // The length goes along because Code 128 data may itself contain zero bytes.
            code.text = utf8_text(zbar::zbar_symbol_get_data(sym), zbar::zbar_symbol_get_data_length(sym));
            // An upright or upside-down code is read along the rows, so its bars stand vertical;
            // one turned sideways has them horizontal. Other orientations leave the bars unknown,
            // and a later check cannot then limit itself to one scan direction.
            switch (zbar::zbar_symbol_get_orientation(sym)) {
            case zbar::ZBAR_ORIENT_UP:
            case zbar::ZBAR_ORIENT_DOWN:
                code.bars = Bars::vertical;
                break;
            case zbar::ZBAR_ORIENT_RIGHT:
            case zbar::ZBAR_ORIENT_LEFT:
                code.bars = Bars::horizontal;
                break;
            default:
                break;
            }
            // The points where scan lines crossed the code; their bounds are its box.
            int x0 = gray.cols, y0 = gray.rows, x1 = -1, y1 = -1;
            const unsigned n = zbar::zbar_symbol_get_loc_size(sym);
            for (unsigned i = 0; i < n; ++i) {
                const int x = zbar::zbar_symbol_get_loc_x(sym, i), y = zbar::zbar_symbol_get_loc_y(sym, i);
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
            // The bounds are inclusive, hence the + 1: points from x 10 to 109 give a width of
            // 100. A symbol without points keeps x1 at -1 and so an empty box, but is still
            // reported.
            if (x1 >= x0 && y1 >= y0)
                code.box = cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1) & cv::Rect(0, 0, gray.cols, gray.rows);
            found.push_back(std::move(code));
        }
    } catch (...) {
        // A reader that fails on an odd image has found nothing there.
        found.clear();
    }
    return found;
}

}  // namespace velmaris::detail
