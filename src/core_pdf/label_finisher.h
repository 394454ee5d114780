#pragma once

// Inside core_pdf: how a label is finished from its plain crop and checked by the legibility
// guard, written once for the page engine and the template manager's preview.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "core_barcode/barcode_guard.h"
#include "label_entry.h"

namespace velmaris::detail {

// A label as it is finished: its pixels (one-channel thresholded or BGR colour), or for a
// fixed threshold its packed 1-bit rows.
struct Finished {
    cv::Mat raster;
    std::vector<std::uint8_t> bits;
};

class LabelFinisher {
public:
    LabelFinisher(int threshold_val, bool sharpen, bool enable_threshold, int band_rows);

    LabelForm configured() const { return m_configured; }
    // A form finished as packed bits, band by band (a fixed threshold).
    bool banded(const LabelForm& form) const { return form.threshold && m_threshold > 0; }

    // The label in `form`, from its RGB crop.
    Finished finish(const cv::Mat& rgb_crop, const LabelForm& form) const;
    // The label in a banded form, from the gray crop of its RGB crop.
    Finished finish_gray(const cv::Mat& gray_crop, const LabelForm& form) const;

    // Reads the label's codes on the RGB crop and on `done` (its configured form); a lost code
    // makes the label again in the first form that keeps every code.
    GuardVerdict guard(const cv::Mat& rgb_crop, Finished& done) const;
    // The plain RGB pixels of a part of the label, drawn again.
    using Redraw = std::function<cv::Mat(const cv::Rect& part)>;
    // The same for a banded label whose crop is gone: `found` are the codes of its search
    // copy; the other forms are made from the label drawn again.
    GuardOutcome guard_gray(const BarcodeList& found, Finished& done, const cv::Size& size, const Redraw& redraw) const;

    // The finished label as BGR (what enhance_barcode gives for the same crop and form).
    static cv::Mat to_bgr(const Finished& f, const cv::Size& size);
    // The compact entry of a finished label.
    static std::shared_ptr<LabelSet::Entry> compact(const Finished& f, const cv::Size& size);
    // `area` of packed 1-bit rows of `width` pixels as 0 and 255.
    static cv::Mat unpack_bits(const std::vector<std::uint8_t>& bits, int width, const cv::Rect& area);

private:
    FormPixels pixels(const cv::Mat& rgb_crop, const Finished& done) const;
    FormPixels gray_pixels(const Finished& done, const cv::Size& size, const Redraw& redraw) const;

    const int m_threshold;
    const int m_band_rows;
    const LabelForm m_configured;
};

}  // namespace velmaris::detail
