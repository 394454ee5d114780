/*
 * Renders labels of a PDF straight at a printer's pixel size and checks that the barcodes of the
 * page's own label survive there. A label index picks a page and a rectangle; the page's display
 * list is drawn through a matrix that maps the crop onto the device's pixels. The codes read from
 * the page label are then scaled to that raster, the guard chooses the form in which they still
 * read, and those that do not are reported with their module size. The calls share one cached page
 * without a lock, so calls on one renderer must not overlap.
 */
#include "core_pdf/device_labels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <opencv2/imgproc.hpp>

#include "core_pdf/pdf_error.h"
#include "label_finisher.h"
#include "mupdf_boundary.h"
#include "page_engine.h"
#include "pdf_messages.h"

namespace velmaris {

namespace {

constexpr LabelForm PLAIN{false, false};

// The page label's codes are searched as the guard searches a label of the job: on a copy a
// third of its size.
constexpr int PAGE_SEARCH_REDUCE = 3;

// Rounds outwards so that no edge of the code is cut: x 10, width 5 at kx 0.5 spans 5 to 7.5 and
// gives x 5, width 3. A side is at least one pixel before the clip to bounds, which can still
// leave the box empty.
cv::Rect scaled_box(const cv::Rect& box, double kx, double ky, const cv::Size& bounds)
{
    const int x0 = static_cast<int>(std::floor(box.x * kx));
    const int y0 = static_cast<int>(std::floor(box.y * ky));
    const int x1 = static_cast<int>(std::ceil((box.x + box.width) * kx));
    const int y1 = static_cast<int>(std::ceil((box.y + box.height) * ky));
    return cv::Rect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)) & cv::Rect(0, 0, bounds.width, bounds.height);
}

// The narrowest bar or space of a code on the page label, in its pixels: the runs of one
// module along a few lines across its bars (the quiet zones at both ends left out).
double narrowest_run(const cv::Mat& bgr, const cv::Rect& box, bool across_rows)
{
    const cv::Rect b = box & cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (b.empty())
        return 0;
    // Dark means a channel mean under 128, compared as a sum to avoid the division.
    const auto dark = [&](int x, int y) {
        const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
        return p[0] + p[1] + p[2] < 3 * 128;
    };
    std::vector<int> runs;
    // The lines lie at sixths of the box, so none runs along its edge: in a box 60 high, at 10,
    // 20, 30, 40 and 50.
    for (int k = 1; k <= 5; ++k) {
        std::vector<int> line;
        const int n = across_rows ? b.width : b.height;
        bool previous = false;
        int length = 0;
        for (int i = 0; i < n; ++i) {
            const bool d = across_rows ? dark(b.x + i, b.y + b.height * k / 6) : dark(b.x + b.width * k / 6, b.y + i);
            // A run is stored only when the colour changes, so the one still open at the box's end
            // is left out; the first stored run is skipped below.
            if (i > 0 && d != previous) {
                line.push_back(length);
                length = 0;
            }
            previous = d;
            ++length;
        }
        if (line.size() > 2)
            runs.insert(runs.end(), line.begin() + 1, line.end());  // the last run was never pushed
    }
    if (runs.empty())
        return 0;
    // A module's runs are one or the other whole pixel around its width: their mean.
    std::sort(runs.begin(), runs.end());
    // The tenth percentile passes over a few specks: of 40 sorted runs it takes the fifth. Runs up
    // to one and a half times that count as one module, which leaves out those of two. For 3, 3,
    // 4, 4, 7, 8 low is 3, the limit 4.5 and the mean 3.5. The low run itself passes, so n is
    // never 0.
    const int low = runs[runs.size() / 10];
    double sum = 0;
    int n = 0;
    for (int r : runs)
        if (r * 2 <= low * 3) {
            sum += r;
            ++n;
        }
    return sum / n;
}

std::string decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

}  // namespace

struct DeviceLabelRenderer::State {
    // Declared first and so destroyed last: the document, page and list below are made with this
    // context.
    mu::Context context;
    mu::Document doc{nullptr, mu::DocumentDeleter{nullptr}};
    RelativeRectList rects;
    int threshold_val = 180;
    bool sharpen = true;
    bool enable_threshold = true;
    int dpi = 600;
    double zoom = 600 / 72.0;
    int page_count = 0;
    // The page of the last label, kept for the next one on it.
    int page_index = -1;
    mu::Page page{nullptr, mu::PageDeleter{nullptr}};
    mu::DisplayList list{nullptr, mu::DisplayListDeleter{nullptr}};
    fz_irect box{};

    void load(int index)
    {
        if (index == page_index)
            return;
        fz_context* ctx = context.get();
        // The cache is marked empty before anything can throw, and page_index is set only once
        // page, box and list are all there. After a failure the next call therefore loads afresh
        // instead of using half a page.
        list.reset();
        page.reset();
        page_index = -1;
        page = detail::load_checked(ctx, doc.get(), index);
        try {
            box = mu::page_pixel_box(ctx, page.get(), zoom);
            list = mu::page_display_list(ctx, page.get());
        } catch (const std::exception& e) {
            throw PdfError(PdfErrorKind::render, std::string(detail::msg_render) + e.what());
        }
        page_index = index;
    }

    // The label's crop in the page's pixels at the job's resolution.
    cv::Rect crop(std::size_t label)
    {
        // Labels are numbered page by page: with 4 rectangles, label 9 is rectangle 1 of page 2,
        // both from 0. The load must come first, as it sets the box used below.
        load(static_cast<int>(label / rects.size()));
        return detail::crop_box(box.x1 - box.x0, box.y1 - box.y0, rects[label % rects.size()]);
    }

    cv::Mat plain(std::size_t label, int width, int height)
    {
        if (width <= 0 || height <= 0)
            throw PdfError(PdfErrorKind::bad_template, detail::msg_crop);
        const cv::Rect c = crop(label);
        // Page space to the label's device pixels: the crop's corner to (0, 0), its size to
        // width x height.
        const double kx = static_cast<double>(width) / c.width;
        // The two scales are independent, so a printer with different resolutions across and down
        // is served too.
        const double ky = static_cast<double>(height) / c.height;
        // The list is in points, so zoom takes it to page pixels and kx, ky to device pixels; the
        // shift is already in device pixels. With box.x0 0, c.x 100 and kx 2 the shift is -200,
        // and page pixel 100 lands at 200 - 200 = 0.
        const fz_matrix ctm{static_cast<float>(zoom * kx), 0, 0, static_cast<float>(zoom * ky),
                            static_cast<float>(-(box.x0 + c.x) * kx), static_cast<float>(-(box.y0 + c.y) * ky)};
        cv::Mat rgb(height, width, CV_8UC3);
        try {
            mu::render_transformed(context.get(), list.get(), ctm, width, height, rgb.data);
        } catch (const std::exception& e) {
            throw PdfError(PdfErrorKind::render, std::string(detail::msg_render) + e.what());
        }
        return rgb;
    }

    // The label in `form`, finished as every label is: one channel when thresholded, else BGR.
    cv::Mat finish(const cv::Mat& rgb, const LabelForm& form) const
    {
        try {
            const detail::LabelFinisher finisher(threshold_val, sharpen, enable_threshold, 128);
            detail::Finished f = finisher.finish(rgb, form);
            // Packed bits are spread to a pixel each, so callers can cut areas from either kind of
            // result.
            if (!f.bits.empty())
                return detail::LabelFinisher::unpack_bits(f.bits, rgb.cols, cv::Rect(0, 0, rgb.cols, rgb.rows));
            return f.raster;
        } catch (const std::exception& e) {
            throw PdfError(PdfErrorKind::enhance, std::string(detail::msg_enhance) + e.what());
        }
    }
};

DeviceLabelRenderer::DeviceLabelRenderer(const std::string& pdf_path, const RelativeRectList& rects,
                                         int threshold_val, bool sharpen, bool enable_threshold, int dpi)
    : m(std::make_unique<State>())
{
    detail::check_inputs(pdf_path, rects);
    m->rects = rects;
    m->threshold_val = threshold_val;
    m->sharpen = sharpen;
    m->enable_threshold = enable_threshold;
    m->dpi = dpi;
    m->zoom = dpi / 72.0;
    m->doc = detail::open_checked(m->context.get(), pdf_path);
    try {
        m->page_count = mu::count_pages(m->context.get(), m->doc.get());
    } catch (const std::exception& e) {
        throw PdfError(PdfErrorKind::damaged, std::string(detail::msg_damaged) + e.what());
    }
    if (m->page_count <= 0)
        throw PdfError(PdfErrorKind::no_pages, detail::msg_no_pages);
}

DeviceLabelRenderer::~DeviceLabelRenderer() = default;

std::size_t DeviceLabelRenderer::label_count() const
{
    return static_cast<std::size_t>(m->page_count) * m->rects.size();
}

LabelImage DeviceLabelRenderer::render_plain(std::size_t index, int width, int height)
{
    // This bound also keeps the page number that crop() derives within the document.
    if (index >= label_count())
        throw PdfError(PdfErrorKind::render, std::string(detail::msg_render) + "etiket yok");
    return m->plain(index, width, height);
}

DeviceLabel DeviceLabelRenderer::render(std::size_t index, int width, int height, const LabelImage& page_label,
                                        bool black_and_white)
{
    const cv::Mat rgb = render_plain(index, width, height);
    const LabelForm configured{m->sharpen, m->enable_threshold};
    DeviceLabel out;
    out.form = configured;

    BarcodeList expected;
    // An empty page label, or one that is not 8-bit with three channels, counts as having no
    // codes: the label then goes out in the configured form, unguarded.
    if (!page_label.empty() && page_label.type() == CV_8UC3)
        expected = read_barcodes(page_label, PAGE_SEARCH_REDUCE, ChannelOrder::bgr);
    if (expected.empty()) {
        out.image = m->finish(rgb, configured);
        return out;
    }

    // The page label's codes where they lie on the device's label.
    const double kx = static_cast<double>(width) / page_label.cols;
    const double ky = static_cast<double>(height) / page_label.rows;
    // A copy, because narrowest_run later needs the boxes in the page label's pixels.
    BarcodeList scaled = expected;
    for (Barcode& b : scaled)
        b.box = scaled_box(b.box, kx, ky, rgb.size());

    std::map<std::pair<bool, bool>, cv::Mat> finished;  // by form, made once each
    const auto finished_in = [&](const LabelForm& form) -> const cv::Mat& {
        // A new form starts as an empty Mat and is filled below. References into a std::map stay
        // valid as others are added, so returning one is sound.
        cv::Mat& f = finished[{form.sharpen, form.threshold}];
        if (f.empty())
            f = m->finish(rgb, form);
        return f;
    };
    const FormPixels pixels = [&](const LabelForm& form, const cv::Rect& area) -> cv::Mat {
        if (form == PLAIN)
            return rgb(area);
        // The whole label is finished and then cut, so sharpening at the area's edge reads the
        // real neighbours. The result is a view, not a copy.
        return finished_in(form)(area);
    };
    GuardOptions options;
    options.reduce = 1;
    // Plain areas are cut from rgb itself, before the finisher has touched its channels.
    options.plain_order = ChannelOrder::rgb;
    GuardVerdict verdict = guard_label(scaled, rgb.size(), configured, pixels, options);
    if (black_and_white && configured.threshold && !verdict.form.threshold) {
        // Gray is no rescue on such a device: the thresholded label is sent, with what it keeps.
        verdict.form = configured;
        // The search for lost codes below reads on_label, so it must describe the form that is
        // really sent.
        verdict.on_label = verdict.on_configured;
        verdict.outcome = GuardOutcome::unreadable;
    }

    out.form = verdict.form;
    // A plain label is finished here too, though the guard saw the raw rgb. The clone gives the
    // result pixels of its own.
    out.image = finished_in(verdict.form).clone();
    out.outcome = verdict.outcome;
    std::vector<const Barcode*> distinct;
    // A code printed twice counts once, and counts as kept if any copy of it still reads. The
    // pointers lead into expected, which must not change from here on.
    for (const Barcode& b : expected)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const Barcode* d) { return d->same_code(b); }))
            distinct.push_back(&b);
    out.page_codes = static_cast<int>(distinct.size());
    for (const Barcode* code : distinct) {
        const bool kept = std::any_of(verdict.on_label.begin(), verdict.on_label.end(),
                                      [&](const Barcode& b) { return b.same_code(*code); });
        if (kept)
            continue;
        // Bars that are not horizontal are measured along x, and the same axis picks kx or ky
        // below.
        const bool across_rows = code->bars != Bars::horizontal;
        const double run = narrowest_run(page_label, code->box, across_rows);
        LostCode lost;
        lost.symbology = code->symbology;
        // This takes the page label to be at the job's dpi. A run of 4 pixels at 600 dpi is 4 /
        // 600 * 25.4 = 0.17 mm, and on a 203 dpi printer 4 * 203 / 600 = 1.35 pixels. A run that
        // could not be measured gives 0 for both.
        lost.module_mm = run / m->dpi * 25.4;
        lost.module_px = run * (across_rows ? kx : ky);
        out.lost.push_back(lost);
    }
    // One lost code outweighs a form the guard switched to, so the log then has no line saying the
    // barcode was protected.
    if (!out.lost.empty())
        out.outcome = GuardOutcome::unreadable;
    return out;
}

// Gives at most one line, flagged false, for a step that was switched off, then one flagged true
// for each lost code. A label in its configured form with nothing lost gives none.
std::vector<GuardLogLine> device_guard_log_lines(const DeviceLabel& label, const std::string& file_name, int page,
                                                 int rect, int dpi_x, int dpi_y)
{
    std::vector<GuardLogLine> lines;
    const std::string where = file_name + " sayfa " + std::to_string(page) + " etiket " + std::to_string(rect);
    const std::string printer = std::to_string(dpi_x) + "x" + std::to_string(dpi_y) + " dpi";
    if (label.outcome == GuardOutcome::sharpening_off)
        lines.push_back({false, "Barkod korundu: " + where + ": yazıcı için (" + printer + ") netleştirme kapatıldı"});
    else if (label.outcome == GuardOutcome::threshold_off)
        lines.push_back({false, "Barkod korundu: " + where + ": yazıcı için (" + printer + ") eşikleme kapatıldı"});
    for (const LostCode& lost : label.lost)
        lines.push_back({true, "Barkod yazıcıda okunamıyor: " + where + ": " + symbology_name(lost.symbology) +
                                   ", yazıcı çözünürlüğü " + printer + ", modül " + decimal(lost.module_mm) +
                                   " mm (" + decimal(lost.module_px) + " yazıcı pikseli)"});
    return lines;
}

}  // namespace velmaris
