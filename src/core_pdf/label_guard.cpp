/*
 * Finishes one BGR crop in the configured form, has it remade if the guard finds a code lost, and
 * returns it as BGR with the verdict.
 */
#include "core_pdf/label_guard.h"

#include <opencv2/imgproc.hpp>

#include "label_finisher.h"
#include "page_engine.h"

namespace velmaris {

GuardedLabel finish_guarded_label(const LabelImage& plain_crop, int threshold_val, bool sharpen,
                                  bool enable_threshold)
{
    // Such input skips the guard, so its verdict stays value-initialized.
    if (plain_crop.empty() || plain_crop.type() != CV_8UC3)
        return {PDFProcessor::enhance_barcode(plain_crop, threshold_val, sharpen, enable_threshold), {}};
    // The crop as a job draws it (RGB), finished by the job's own code.
    const detail::LabelFinisher finisher(threshold_val, sharpen, enable_threshold, detail::EngineOptions{}.band_rows);
    cv::Mat rgb;
    cv::cvtColor(plain_crop, rgb, cv::COLOR_BGR2RGB);
    detail::Finished done = finisher.finish(rgb, finisher.configured());
    GuardedLabel out;
    // This may replace `done` with another form, so the conversion to BGR must follow it.
    out.verdict = finisher.guard(rgb, done);
    out.image = detail::LabelFinisher::to_bgr(done, rgb.size());
    return out;
}

}  // namespace velmaris
