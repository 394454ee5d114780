#pragma once

// Labels drawn for a printer: each label's rectangle of its page drawn by MuPDF straight at
// the device pixels it is placed in (one rendered pixel per printer pixel), then sharpened and
// thresholded like every label, and checked by the legibility guard on exactly that raster:
// a code that reads on the page must still read on what the printer gets.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core_barcode/barcode_guard.h"
#include "core_pdf/label_image.h"
#include "core_types/relative_rect.h"

namespace velmaris {

// A code of the page that the label does not keep at the device's resolution.
struct LostCode {
    Symbology symbology = Symbology::code128;
    double module_mm = 0;  // narrowest bar or module, on the page
    double module_px = 0;  // the same in device pixels
};

struct DeviceLabel {
    // `width` x `height`: 8-bit gray (0 and 255 only when thresholded) or BGR where the label
    // keeps its colour.
    LabelImage image;
    LabelForm form;  // the form it was made in
    GuardOutcome outcome = GuardOutcome::no_code;
    int page_codes = 0;  // codes of the page label that were checked
    std::vector<LostCode> lost;
};

class DeviceLabelRenderer {
public:
    // Opens the file; throws PdfError as extract_labels does. Labels are numbered as
    // extract_labels gives them (page-major, then rectangle order); `dpi` is the resolution
    // the job's own labels were made at, which their placement is worked out from.
    DeviceLabelRenderer(const std::string& pdf_path, const RelativeRectList& rects, int threshold_val, bool sharpen,
                        bool enable_threshold, int dpi = 600);
    ~DeviceLabelRenderer();
    DeviceLabelRenderer(const DeviceLabelRenderer&) = delete;
    DeviceLabelRenderer& operator=(const DeviceLabelRenderer&) = delete;

    std::size_t label_count() const;

    // Label `index` drawn at `width` x `height` device pixels, upright.
    // `page_label`: the same label as the job made it at `dpi` (its codes are the ones to
    // keep); empty, or one without codes, leaves the guard out. Throws PdfError.
    // `black_and_white`: the device prints black and white only, so a label made without the
    // threshold (gray, dithered by its driver) does not count as keeping its codes.
    DeviceLabel render(std::size_t index, int width, int height, const LabelImage& page_label,
                       bool black_and_white = false);

    // The label's plain crop at that size (RGB), as render draws it before finishing it.
    LabelImage render_plain(std::size_t index, int width, int height);

private:
    struct State;
    std::unique_ptr<State> m;
};

// The guard's lines for a label sent to a printer of `dpi_x` x `dpi_y` (page and rect from
// 1): INFO when another form keeps the codes there, ERROR for each code it cannot keep, with
// the printer's resolution and the code's module size.
std::vector<GuardLogLine> device_guard_log_lines(const DeviceLabel& label, const std::string& file_name, int page,
                                                 int rect, int dpi_x, int dpi_y);

}  // namespace velmaris
