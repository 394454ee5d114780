/*
 * Turns unusable input, damaged documents and failed page work into PdfError with a kind and a
 * message, and works out the pixel rectangles that labels are cut from. Input is checked before
 * the document is opened; a page is loaded, drawn and then tested for damage. Nothing is kept
 * between calls.
 */
#include "page_engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "core_types/utf8_path.h"
#include "pdf_failure.h"
#include "pdf_messages.h"

namespace velmaris::detail {

std::string page_too_large_detail(int page_number, int width, int height, int dpi)
{
    // The limit is spelled out in the text, so it has to change together with max_page_pixels.
    return "Sayfa " + std::to_string(page_number) + " çok büyük: " + std::to_string(dpi) + " dpi'da " +
           std::to_string(width) + " x " + std::to_string(height) +
           " piksel. Bir sayfa en fazla 200 milyon piksel olabilir.";
}

cv::Rect crop_box(int w, int h, const RelativeRect& rect)
{
    // Position and size are clamped separately, so x + width may pass the edge; it is cut there.
    const double rx = std::max(0.0, std::min(1.0, rect.x));
    const double ry = std::max(0.0, std::min(1.0, rect.y));
    const double rw = std::max(0.0, std::min(1.0, rect.width));
    const double rh = std::max(0.0, std::min(1.0, rect.height));
    // A value that is not a number survives min/max; it gives an empty area below.
    if (std::isnan(rx) || std::isnan(ry) || std::isnan(rw) || std::isnan(rh))
        throw PdfError(PdfErrorKind::bad_template, msg_crop);
    const int x1 = static_cast<int>(rx * w);
    const int y1 = static_cast<int>(ry * h);
    // The far edge is measured from the truncated x1: with w = 1000, x = 0.1008 and width = 0.2004
    // give 100 to 300, not 301.
    const int x2 = static_cast<int>(std::min(static_cast<double>(w), x1 + rw * w));
    const int y2 = static_cast<int>(std::min(static_cast<double>(h), y1 + rh * h));
    // Less than a pixel can truncate to nothing: a width of 0.004 on 100 pixels leaves x2 equal to
    // x1.
    if (x2 <= x1 || y2 <= y1)
        throw PdfError(PdfErrorKind::bad_template, msg_crop);
    return cv::Rect(x1, y1, x2 - x1, y2 - y1);
}

void check_inputs(const std::string& pdf_path, const RelativeRectList& rects)
{
    std::error_code ec;
    const std::filesystem::path path = path_from_utf8(pdf_path);
    // With ec a failed lookup returns false instead of throwing, so it is reported as missing too.
    if (!std::filesystem::exists(path, ec))
        throw PdfError(PdfErrorKind::missing, msg_file_missing + pdf_path);
    // MuPDF's own words for an empty file say nothing to an operator.
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec)
        throw PdfError(PdfErrorKind::empty, msg_file_empty);
    if (rects.empty())
        throw PdfError(PdfErrorKind::bad_template, msg_no_rects);
}

mu::Document open_checked(fz_context* ctx, const std::string& pdf_path)
{
    mu::Document doc{nullptr, mu::DocumentDeleter{ctx}};
    bool locked = false;
    // Set up before the opening, so that MuPDF's messages from it are collected for the damage
    // report below.
    mu::ThreadErrors errors;
    try {
        doc = mu::open_pdf(ctx, pdf_path);
        locked = mu::needs_password(ctx, doc.get());
    } catch (const std::exception& e) {
        throw pdf_error_from(e, PdfErrorKind::unreadable, msg_unreadable);
    }
    // Without its password every page would render blank; that must not pass as labels.
    if (locked)
        throw PdfError(PdfErrorKind::locked, msg_password);
    // A cut or damaged file that MuPDF rebuilt: its labels may be blank, so it is no success.
    if (mu::was_repaired(doc.get()))
        throw errors.errors().empty() ? PdfError(PdfErrorKind::damaged, msg_damaged + std::string(msg_repaired))
                                      : PdfError(PdfErrorKind::damaged, sentence_of(msg_damaged), errors.errors().front());
    return doc;
}

mu::Page load_checked(fz_context* ctx, fz_document* doc, int index)
{
    try {
        return mu::load_page(ctx, doc, index);
    } catch (const std::exception& e) {
        throw pdf_error_from(e, PdfErrorKind::damaged, msg_damaged);
    }
}

// The caller reads repaired_before ahead of loading the page, so only a repair made since then
// counts. A document already repaired by then is judged by its collected errors alone.
std::optional<PdfError> page_damage(fz_document* doc, bool repaired_before, const mu::ThreadErrors& errors)
{
    if (!repaired_before && mu::was_repaired(doc))
        return PdfError(PdfErrorKind::damaged, std::string(msg_damaged) + msg_repaired);
    if (!errors.errors().empty())
        return PdfError(PdfErrorKind::damaged, sentence_of(msg_damaged), errors.errors().front());
    return std::nullopt;
}

cv::Mat render_page_bgr(fz_context* ctx, fz_page* page, int index, double zoom, int dpi)
{
    try {
        const fz_irect box = mu::page_pixel_box(ctx, page, zoom);
        // Measured before rendering, so an oversized page gets no raster. The sides are 64-bit
        // because 50000 x 50000 is 2.5 billion, past a 32-bit int.
        const std::int64_t w = std::int64_t(box.x1) - box.x0, h = std::int64_t(box.y1) - box.y0;
        if (w * h > max_page_pixels)
            throw PdfError(PdfErrorKind::too_large, page_too_large_detail(index + 1, int(w), int(h), dpi));
        mu::Pixmap pix = mu::render_page(ctx, page, zoom);
        if (pix->n != 3)
            throw std::runtime_error("beklenmeyen piksel biçimi");
        // A view of the pixmap's samples, not a copy, with stride as the row step; cvtColor writes
        // into bgr's own memory, so the result outlives pix.
        const cv::Mat rgb(pix->h, pix->w, CV_8UC3, pix->samples, static_cast<std::size_t>(pix->stride));
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        return bgr;
    } catch (const std::exception& e) {
        throw pdf_error_from(e, PdfErrorKind::render, msg_render);
    }
}

}  // namespace velmaris::detail
