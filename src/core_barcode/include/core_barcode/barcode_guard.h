#pragma once

// The legibility guard of a finished label: every code that reads on the plain crop must
// still read once the label is sharpened and thresholded. When one is lost, the label is
// tried without sharpening, then without the threshold, and made in the first form that
// keeps every code; when none does, the configured form stays and the job is warned.

#include <functional>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "core_barcode/barcode_reader.h"
#include "core_barcode/guard_outcome.h"

namespace velmaris {

// How a label is finished from its plain crop.
struct LabelForm {
    bool sharpen = true;
    bool threshold = true;

    bool operator==(const LabelForm&) const = default;
};

// The finished label's pixels in `form` inside `area` of the plain crop, exactly as the
// whole label made in that form has them there (gray or BGR, area.size() pixels). Called
// on the guard's thread only.
using FormPixels = std::function<cv::Mat(const LabelForm& form, const cv::Rect& area)>;

struct GuardVerdict {
    GuardOutcome outcome = GuardOutcome::no_code;
    LabelForm form;             // the form the label is to be made in
    BarcodeList on_crop;        // the codes read on the plain crop
    BarcodeList on_configured;  // those of them that read on the label in the configured form
    BarcodeList on_label;       // those of them that read on the label in `form`

    // The label must be made in another form than the configured one.
    bool form_changed() const
    {
        return outcome == GuardOutcome::sharpening_off || outcome == GuardOutcome::threshold_off;
    }
};

struct GuardOptions {
    // Codes are searched on a copy of the crop this many times smaller (a 600 dpi label
    // is searched at 200 dpi: modules from 0.17 mm are found) and then checked at full
    // resolution where they lie.
    int reduce = 3;
    // The channel order of the plain crop when it has three channels (the finished pixels
    // are gray or BGR).
    ChannelOrder plain_order = ChannelOrder::bgr;
    // The search's first look (see read_search_copy); off only to compare against.
    Look look = Look::first;
};

GuardVerdict guard_label(const cv::Mat& plain_crop, const LabelForm& configured, const FormPixels& pixels,
                         const GuardOptions& options = {});

// The same guard for a label whose plain crop is not kept whole: `search` is the crop's
// search_copy(crop, options.reduce, options.plain_order), `crop_size` its size, and
// `pixels` also gives the crop's own pixels, for the form {false, false} (gray, or in
// options.plain_order). They are asked for only where a code was lost.
GuardVerdict guard_label(const cv::Mat& search, const cv::Size& crop_size, const LabelForm& configured,
                         const FormPixels& pixels, const GuardOptions& options = {});

// The guard's second step, for a caller that searched the copy itself (read_search_copy on
// the search copy, while the label was being finished): `found` are the codes located on
// the plain crop of `crop_size`.
GuardVerdict guard_label(const BarcodeList& found, const cv::Size& crop_size, const LabelForm& configured,
                         const FormPixels& pixels, const GuardOptions& options = {});

// The log line of an outcome for label `rect` of page `page` (both from 1) of `file_name`:
// INFO when a form was changed, ERROR when a code cannot be kept, none otherwise.
struct GuardLogLine {
    bool error = false;
    std::string text;
};
std::optional<GuardLogLine> guard_log_line(GuardOutcome outcome, const std::string& file_name, int page, int rect);

}  // namespace velmaris
