#include "core_pdf/label_guard.h"

#include "enhancement.h"

namespace velmaris {

FormPixels label_form_pixels(const LabelImage& plain_crop, int threshold_val)
{
    return [plain_crop, threshold_val](const LabelForm& form, const cv::Rect& area) -> cv::Mat {
        if (form.threshold && threshold_val <= 0) {
            // Otsu's threshold depends on the whole label.
            return PDFProcessor::enhance_barcode(plain_crop, threshold_val, form.sharpen, true)(area).clone();
        }
        const detail::FilterWindow window = detail::filter_window(area, plain_crop.size());
        const LabelImage part = PDFProcessor::enhance_barcode(plain_crop(window.wide).clone(), threshold_val,
                                                              form.sharpen, form.threshold);
        return part(window.inner);
    };
}

GuardedLabel finish_guarded_label(const LabelImage& plain_crop, int threshold_val, bool sharpen,
                                  bool enable_threshold)
{
    GuardedLabel out;
    out.verdict = guard_label(plain_crop, {sharpen, enable_threshold}, label_form_pixels(plain_crop, threshold_val));
    out.image = PDFProcessor::enhance_barcode(plain_crop, threshold_val, out.verdict.form.sharpen,
                                              out.verdict.form.threshold);
    return out;
}

}  // namespace velmaris
