#include "core_barcode/barcode_guard.h"

#include <algorithm>
#include <vector>

namespace velmaris {
namespace {

// A located code and the part of the crop in which it is checked.
struct Checked {
    Barcode code;
    cv::Rect area;
};

// The code's box widened by a quiet zone: a linear code needs about ten modules of white
// beside its bars, which is well inside a fifth of its length. Along its bars it is read
// on lines across them only, so there the box needs no more than the reduced copy's
// uncertainty; a matrix code, or a linear one whose bars' direction is unknown, gets the
// quiet zone on every side.
cv::Rect check_area(const Barcode& code, int reduce, const cv::Size& bounds)
{
    const cv::Rect& box = code.box;
    const int slack = 8 * std::max(1, reduce);
    const int quiet = std::max(box.width, box.height) / 5 + slack;
    const bool linear = is_linear(code.symbology);
    const int mx = linear && code.bars == Bars::horizontal ? slack : quiet;
    const int my = linear && code.bars == Bars::vertical ? slack : quiet;
    const cv::Rect wide(box.x - mx, box.y - my, box.width + 2 * mx, box.height + 2 * my);
    return wide & cv::Rect(0, 0, bounds.width, bounds.height);
}

bool reads(const cv::Mat& pixels, const Barcode& code, ChannelOrder order = ChannelOrder::bgr)
{
    if (pixels.empty())
        return false;
    const BarcodeList found =
        read_barcodes_in(pixels, cv::Rect(0, 0, pixels.cols, pixels.rows), code.symbology, order, code.bars);
    return std::any_of(found.begin(), found.end(), [&](const Barcode& b) { return b.same_code(code); });
}

// The codes among `checked` that read on the label in `form`.
BarcodeList read_in_form(const std::vector<Checked>& checked, const LabelForm& form, const FormPixels& pixels)
{
    BarcodeList kept;
    for (const Checked& c : checked)
        if (reads(pixels(form, c.area), c.code))
            kept.push_back(c.code);
    return kept;
}

}  // namespace

GuardVerdict guard_label(const cv::Mat& plain_crop, const LabelForm& configured, const FormPixels& pixels,
                         const GuardOptions& options)
{
    constexpr LabelForm plain{false, false};
    const FormPixels with_crop = [&](const LabelForm& form, const cv::Rect& area) -> cv::Mat {
        return form == plain ? plain_crop(area) : pixels(form, area);
    };
    return guard_label(search_copy(plain_crop, options.reduce, options.plain_order), plain_crop.size(), configured,
                       with_crop, options);
}

GuardVerdict guard_label(const cv::Mat& search, const cv::Size& crop_size, const LabelForm& configured,
                         const FormPixels& pixels, const GuardOptions& options)
{
    return guard_label(read_search_copy(search, options.reduce, crop_size, options.look), crop_size, configured, pixels, options);
}

GuardVerdict guard_label(const BarcodeList& found, const cv::Size& crop_size, const LabelForm& configured,
                         const FormPixels& pixels, const GuardOptions& options)
{
    GuardVerdict verdict;
    verdict.form = configured;

    // Codes found on the small copy of the crop, each with the part in which it is checked.
    std::vector<Checked> located;
    for (const Barcode& code : found) {
        const cv::Rect area = check_area(code, options.reduce, crop_size);
        const bool seen = std::any_of(located.begin(), located.end(), [&](const Checked& c) {
            return c.code.same_code(code) && (c.area & area).area() > 0;
        });
        if (!seen)
            located.push_back({code, area});
    }
    constexpr LabelForm plain{false, false};
    const auto reads_on_crop = [&](const Checked& c) { return reads(pixels(plain, c.area), c.code, options.plain_order); };

    // A code counts when it reads at full size: on the configured label (then it surely
    // is one of the crop), else on the crop itself. Most labels keep their codes, so the
    // crop is read at full size only for the codes the label lost.
    std::vector<Checked> checked;
    for (const Checked& c : located) {
        const bool on_label = configured == plain ? reads_on_crop(c) : reads(pixels(configured, c.area), c.code);
        if (on_label) {
            checked.push_back(c);
            verdict.on_configured.push_back(c.code);
        } else if (reads_on_crop(c)) {
            checked.push_back(c);
        }
    }
    for (const Checked& c : checked)
        verdict.on_crop.push_back(c.code);
    verdict.on_label = verdict.on_configured;
    if (checked.empty())
        return verdict;
    if (verdict.on_configured.size() == checked.size()) {
        verdict.outcome = GuardOutcome::kept;
        return verdict;
    }

    struct Retry {
        LabelForm form;
        GuardOutcome outcome;
    };
    std::vector<Retry> retries;
    if (configured.sharpen)
        retries.push_back({{false, configured.threshold}, GuardOutcome::sharpening_off});
    if (configured.threshold)
        retries.push_back({{configured.sharpen, false}, GuardOutcome::threshold_off});
    for (const Retry& retry : retries) {
        BarcodeList kept = retry.form == plain ? verdict.on_crop : read_in_form(checked, retry.form, pixels);
        if (kept.size() == checked.size()) {
            verdict.outcome = retry.outcome;
            verdict.form = retry.form;
            verdict.on_label = std::move(kept);
            return verdict;
        }
    }
    verdict.outcome = GuardOutcome::unreadable;
    return verdict;
}

std::optional<GuardLogLine> guard_log_line(GuardOutcome outcome, const std::string& file_name, int page, int rect)
{
    const std::string where = file_name + " sayfa " + std::to_string(page) + " etiket " + std::to_string(rect);
    switch (outcome) {
    case GuardOutcome::sharpening_off:
        return GuardLogLine{false, "Barkod korundu: " + where + ": netleştirme kapatıldı"};
    case GuardOutcome::threshold_off:
        return GuardLogLine{false, "Barkod korundu: " + where + ": eşikleme kapatıldı"};
    case GuardOutcome::unreadable:
        return GuardLogLine{true, "Barkod okunamıyor: " + where};
    case GuardOutcome::no_code:
    case GuardOutcome::kept:
        break;
    }
    return std::nullopt;
}

}  // namespace velmaris
