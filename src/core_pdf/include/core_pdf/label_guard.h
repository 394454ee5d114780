#pragma once

// A label finished from its plain crop under the legibility guard (core_barcode): the form
// that keeps every code the crop has, made with the same enhancement as every label.

#include "core_barcode/barcode_guard.h"
#include "core_pdf/pdf_processor.h"

namespace velmaris {

struct GuardedLabel {
    LabelImage image;      // the finished label, made in verdict.form
    GuardVerdict verdict;
};

GuardedLabel finish_guarded_label(const LabelImage& plain_crop, int threshold_val, bool sharpen,
                                  bool enable_threshold);

// The guard's view of a label: the pixels of `area` in a form, exactly as the whole label
// made by enhance_barcode in that form has them.
FormPixels label_form_pixels(const LabelImage& plain_crop, int threshold_val);

}  // namespace velmaris
