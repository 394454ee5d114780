#include "label_finisher.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "enhancement.h"
#include "png_data.h"

namespace velmaris::detail {

namespace {

cv::Mat gray_of_rgb(const cv::Mat& rgb)
{
    cv::Mat gray;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    return gray;
}

}  // namespace

LabelFinisher::LabelFinisher(int threshold_val, bool sharpen, bool enable_threshold, int band_rows)
    : m_threshold(threshold_val), m_band_rows(std::max(1, band_rows)), m_configured{sharpen, enable_threshold}
{
}

Finished LabelFinisher::finish(const cv::Mat& rgb_crop, const LabelForm& form) const
{
    Finished f;
    if (banded(form)) {
        f.bits = threshold_bits(rgb_crop, m_threshold, form.sharpen, m_band_rows);
    } else if (form.threshold) {
        f.raster = gray_rows(rgb_crop, ChannelOrder::rgb, form.sharpen, 0, rgb_crop.rows);
        apply_threshold(f.raster, m_threshold);
    } else {
        cv::Mat bgr;
        cv::cvtColor(rgb_crop, bgr, cv::COLOR_RGB2BGR);
        f.raster = enhance_bgr(bgr, m_threshold, form.sharpen, false);
    }
    return f;
}

Finished LabelFinisher::finish_gray(const cv::Mat& gray_crop, const LabelForm& form) const
{
    Finished f;
    f.bits = threshold_bits_gray(gray_crop, m_threshold, form.sharpen);
    return f;
}

// The guard's view of one label: the configured form from the finished label itself,
// another form made for the area's filter window alone.
FormPixels LabelFinisher::pixels(const cv::Mat& rgb_crop, const Finished& done) const
{
    return [this, rgb_crop, &done](const LabelForm& form, const cv::Rect& area) -> cv::Mat {
        if (form == configured())
            return done.bits.empty() ? done.raster(area) : unpack_bits(done.bits, rgb_crop.cols, area);
        if (form.threshold && m_threshold <= 0) {
            // Otsu's threshold depends on the whole label.
            cv::Mat whole = gray_rows(rgb_crop, ChannelOrder::rgb, form.sharpen, 0, rgb_crop.rows);
            apply_threshold(whole, m_threshold);
            return whole(area);
        }
        const auto [wide, inner] = filter_window(area, rgb_crop.size());
        const cv::Mat part = rgb_crop(wide);
        if (form.threshold) {
            cv::Mat gray = gray_rows(part, ChannelOrder::rgb, form.sharpen, 0, part.rows);
            apply_threshold(gray, m_threshold);
            return gray(inner);
        }
        cv::Mat bgr;
        cv::cvtColor(part, bgr, cv::COLOR_RGB2BGR);
        return enhance_bgr(bgr, m_threshold, form.sharpen, false)(inner);
    };
}

GuardVerdict LabelFinisher::guard(const cv::Mat& rgb_crop, Finished& done) const
{
    GuardOptions options;
    options.plain_order = ChannelOrder::rgb;
    GuardVerdict verdict = guard_label(rgb_crop, configured(), pixels(rgb_crop, done), options);
    if (verdict.form_changed())
        done = finish(rgb_crop, verdict.form);
    return verdict;
}

// The guard's view of a banded label whose gray crop is gone once its search copy is made:
// the configured form from the finished label, every other form from the area's filter
// window drawn again.
FormPixels LabelFinisher::gray_pixels(const Finished& done, const cv::Size& size, const Redraw& redraw) const
{
    return [this, &done, size, &redraw](const LabelForm& form, const cv::Rect& area) -> cv::Mat {
        if (form == configured())
            return unpack_bits(done.bits, size.width, area);
        if (form == LabelForm{false, false})
            return gray_of_rgb(redraw(area));
        const auto [wide, inner] = filter_window(area, size);
        if (form.threshold) {
            // The part is filtered as an image of its own, as gray_rows does.
            const cv::Mat part = gray_of_rgb(redraw(wide));
            cv::Mat gray = sharpened_rows(part, form.sharpen, 0, part.rows);
            apply_threshold(gray, m_threshold);
            return gray(inner);
        }
        cv::Mat bgr;
        cv::cvtColor(redraw(wide), bgr, cv::COLOR_RGB2BGR);
        return enhance_bgr(bgr, m_threshold, form.sharpen, false)(inner);
    };
}

GuardOutcome LabelFinisher::guard_gray(const BarcodeList& found, Finished& done, const cv::Size& size,
                                       const Redraw& redraw) const
{
    const GuardVerdict verdict = guard_label(found, size, configured(), gray_pixels(done, size, redraw));
    if (verdict.form_changed()) {
        const cv::Mat rgb = redraw(cv::Rect(0, 0, size.width, size.height));
        done = verdict.form.threshold ? finish_gray(gray_of_rgb(rgb), verdict.form) : finish(rgb, verdict.form);
    }
    return verdict.outcome;
}

cv::Mat LabelFinisher::to_bgr(const Finished& f, const cv::Size& size)
{
    cv::Mat bgr;
    if (!f.bits.empty())
        cv::cvtColor(unpack_bits(f.bits, size.width, cv::Rect(0, 0, size.width, size.height)), bgr, cv::COLOR_GRAY2BGR);
    else if (f.raster.channels() == 1)
        cv::cvtColor(f.raster, bgr, cv::COLOR_GRAY2BGR);
    else
        bgr = f.raster;
    return bgr;
}

std::shared_ptr<LabelSet::Entry> LabelFinisher::compact(const Finished& f, const cv::Size& size)
{
    if (!f.bits.empty())
        return entry_from_bits(f.bits, size.width, size.height);
    return f.raster.channels() == 1 ? entry_from_gray(f.raster) : entry_from_bgr(f.raster);
}

namespace {

// The eight pixels (0 or 255) of each byte of packed bits, the first in its top bit.
constexpr std::array<std::array<std::uint8_t, 8>, 256> byte_pixels = [] {
    std::array<std::array<std::uint8_t, 8>, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            t[std::size_t(v)][std::size_t(k)] = (v >> (7 - k)) & 1 ? 255 : 0;
    return t;
}();

}  // namespace

cv::Mat LabelFinisher::unpack_bits(const std::vector<std::uint8_t>& bits, int width, const cv::Rect& area)
{
    const std::size_t row_bytes = png::bilevel_row_bytes(width);
    cv::Mat out(area.size(), CV_8UC1);
    const int shift = area.x & 7;
    for (int y = 0; y < area.height; ++y) {
        const std::uint8_t* row = bits.data() + std::size_t(area.y + y) * row_bytes + (area.x >> 3);
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        int x = 0;
        // Eight pixels at a time: the byte of bits that starts at pixel x (made of two when
        // the area does not start on a byte; the second holds the group's last pixel).
        for (; x + 8 <= area.width; x += 8, ++row) {
            const unsigned v = shift ? ((unsigned(row[0]) << shift) | (unsigned(row[1]) >> (8 - shift))) & 0xffu : row[0];
            std::memcpy(o + x, byte_pixels[v].data(), 8);
        }
        for (int k = shift; x < area.width; ++x, ++k) {
            if (k == 8) {
                k = 0;
                ++row;
            }
            o[x] = byte_pixels[row[0]][std::size_t(k)];
        }
    }
    return out;
}

}  // namespace velmaris::detail
