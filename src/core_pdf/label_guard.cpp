#include "core_pdf/label_guard.h"

namespace velmaris {

FormPixels label_form_pixels(const LabelImage& plain_crop, int threshold_val)
{
    return [plain_crop, threshold_val](const LabelForm& form, const cv::Rect& area) -> cv::Mat {
        if (form.threshold && threshold_val <= 0) {
            // Otsu's threshold depends on the whole label.
            return PDFProcessor::enhance_barcode(plain_crop, threshold_val, form.sharpen, true)(area).clone();
        }
        // Every other step looks at a pixel and its four neighbours only: the area made with
        // one pixel of its surroundings has the whole label's pixels (the crop's own edges
        // are reflected in both).
        const cv::Rect wide = cv::Rect(area.x - 1, area.y - 1, area.width + 2, area.height + 2) &
                              cv::Rect(0, 0, plain_crop.cols, plain_crop.rows);
        const LabelImage part =
            PDFProcessor::enhance_barcode(plain_crop(wide).clone(), threshold_val, form.sharpen, form.threshold);
        return part(cv::Rect(area.x - wide.x, area.y - wide.y, area.width, area.height));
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
