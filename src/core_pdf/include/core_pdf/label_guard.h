#pragma once

// A label finished from its plain crop (BGR) under the legibility guard (core_barcode): the
// form that keeps every code the crop has, made by the code that finishes every label of a
// job (the template manager's preview).

#include "core_barcode/barcode_guard.h"
#include "core_pdf/pdf_processor.h"

namespace velmaris {

struct GuardedLabel {
    LabelImage image;      // the finished label, made in verdict.form
    GuardVerdict verdict;
};

GuardedLabel finish_guarded_label(const LabelImage& plain_crop, int threshold_val, bool sharpen,
                                  bool enable_threshold);

}  // namespace velmaris
