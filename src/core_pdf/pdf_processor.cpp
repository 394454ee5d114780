#include "core_pdf/pdf_processor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>

#include "label_engine.h"
#include "png_data.h"
#include "core_types/utf8_path.h"

namespace velmaris {

// ---------------------------------------------------------------- LabelSet

LabelSet::LabelSet() = default;
LabelSet::LabelSet(std::vector<std::shared_ptr<const Entry>> entries) : m_entries(std::move(entries)) {}
LabelSet::~LabelSet() = default;
LabelSet::LabelSet(const LabelSet&) = default;
LabelSet::LabelSet(LabelSet&&) noexcept = default;
LabelSet& LabelSet::operator=(const LabelSet&) = default;
LabelSet& LabelSet::operator=(LabelSet&&) noexcept = default;

std::size_t LabelSet::size() const { return m_entries.size(); }
bool LabelSet::empty() const { return m_entries.empty(); }
int LabelSet::width(std::size_t index) const { return m_entries.at(index)->width; }
int LabelSet::height(std::size_t index) const { return m_entries.at(index)->height; }

LabelImage LabelSet::image(std::size_t index) const
{
    const Entry& e = *m_entries.at(index);
    return e.bilevel ? png::decode_bilevel_to_bgr(e.png.data(), e.png.size(), e.width, e.height)
                     : png::decode_to_bgr(e.png.data(), e.png.size(), e.width, e.height);
}

std::vector<LabelImage> LabelSet::images() const
{
    std::vector<LabelImage> out;
    out.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        out.push_back(image(i));
    return out;
}

std::size_t LabelSet::encoded_bytes() const
{
    std::size_t n = 0;
    for (const auto& e : m_entries)
        n += e->png.size();
    return n;
}

// ---------------------------------------------------------------- shared helpers

namespace detail {

std::string page_too_large_detail(int page_number, int width, int height, int dpi)
{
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
        throw std::runtime_error(msg_crop);
    const int x1 = static_cast<int>(rx * w);
    const int y1 = static_cast<int>(ry * h);
    const int x2 = static_cast<int>(std::min(static_cast<double>(w), x1 + rw * w));
    const int y2 = static_cast<int>(std::min(static_cast<double>(h), y1 + rh * h));
    if (x2 <= x1 || y2 <= y1)
        throw std::runtime_error(msg_crop);
    return cv::Rect(x1, y1, x2 - x1, y2 - y1);
}

void check_inputs(const std::string& pdf_path, const RelativeRectList& rects)
{
    std::error_code ec;
    if (!std::filesystem::exists(path_from_utf8(pdf_path), ec))
        throw std::runtime_error(msg_file_missing + pdf_path);
    if (rects.empty())
        throw std::runtime_error(msg_no_rects);
}

mu::Document open_checked(fz_context* ctx, const std::string& pdf_path)
{
    mu::Document doc = mu::open_pdf(ctx, pdf_path);
    // Without its password every page would render blank; that must not pass as labels.
    if (mu::needs_password(ctx, doc.get()))
        throw std::runtime_error(msg_password);
    return doc;
}

std::vector<LabelImage> process_sequential(const PDFProcessor& processor, const std::string& pdf_path,
                                           const RelativeRectList& rects, int threshold_val, bool sharpen,
                                           bool enable_threshold)
{
    check_inputs(pdf_path, rects);
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = open_checked(ctx, pdf_path);
    const int pages = mu::count_pages(ctx, doc.get());
    std::vector<LabelImage> images;
    for (int i = 0; i < pages; ++i) {
        mu::Page page = mu::load_page(ctx, doc.get(), i);
        PdfPage handle(ctx, page.get(), i);
        const LabelImage page_image = processor.render_pdf_page_to_image(handle);
        for (const RelativeRect& rect : rects) {
            const LabelImage crop = PDFProcessor::crop_region_relative(page_image, rect);
            images.push_back(PDFProcessor::enhance_barcode(crop, threshold_val, sharpen, enable_threshold));
        }
    }
    return images;
}

namespace {

std::string temp_path_beside(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    tmp.replace_filename("." + path_to_utf8(target.filename()) + "." + std::to_string(stamp) + "-" +
                         std::to_string(counter++) + ".tmp");
    return path_to_utf8(tmp);
}

}  // namespace

void write_label_pdf(int dpi, const std::vector<std::shared_ptr<const LabelSet::Entry>>& entries,
                     const std::vector<std::vector<std::uint8_t>>* jpegs, const std::string& output_pdf_path)
{
    namespace fs = std::filesystem;
    const fs::path target = path_from_utf8(output_pdf_path);
    // Black-and-white labels are held as 1-bit data; the file stores every label as 8-bit RGB.
    std::vector<std::vector<std::uint8_t>> rgb_data(entries.size());
    std::vector<const std::vector<std::uint8_t>*> rgb(entries.size(), nullptr);
    if (!jpegs) {
        parallel_for(entries.size(), 0, [&](std::size_t i) {
            const LabelSet::Entry& e = *entries[i];
            if (!e.bilevel)
                return;
            if (e.rgb_png.valid()) {
                rgb[i] = &e.rgb_png.get();
            } else {
                rgb_data[i] = png::bilevel_to_rgb_data(e.png.data(), e.png.size(), e.width, e.height);
                rgb[i] = &rgb_data[i];
            }
        });
    }
    mu::Context context;
    fz_context* ctx = context.get();
    mu::PdfWriter doc = mu::new_pdf(ctx);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LabelSet::Entry& e = *entries[i];
        mu::EncodedImage image;
        image.width = e.width;
        image.height = e.height;
        if (jpegs) {
            image.filter = mu::ImageFilter::dct;
            image.data = (*jpegs)[i].data();
            image.size = (*jpegs)[i].size();
        } else {
            image.filter = mu::ImageFilter::png_flate;
            const std::vector<std::uint8_t>& bytes = e.bilevel ? *rgb[i] : e.png;
            image.data = bytes.data();
            image.size = bytes.size();
        }
        // 72.0 first, then the division: fractions of a point are kept.
        mu::add_image_page(ctx, doc.get(), e.width * 72.0 / dpi, e.height * 72.0 / dpi, image);
    }
    // The output name appears only when the whole file is there.
    const std::string tmp = temp_path_beside(target);
    try {
        mu::save_pdf(ctx, doc.get(), tmp);
        doc.reset();
        std::error_code ec;
        fs::rename(path_from_utf8(tmp), target, ec);
        if (ec) {
            // Some platforms do not replace on rename.
            std::error_code ignored;
            fs::remove(target, ignored);
            fs::rename(path_from_utf8(tmp), target);
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove(path_from_utf8(tmp), ignored);
        throw;
    }
}

}  // namespace detail

// ---------------------------------------------------------------- PDFProcessor

PDFProcessor::PDFProcessor(int dpi) : dpi(dpi), zoom(dpi / 72.0)
{
    if (dpi <= 0)
        throw std::invalid_argument("Geçersiz çözünürlük (dpi): " + std::to_string(dpi));
}

LabelImage PDFProcessor::render_pdf_page_to_image(PdfPage& page) const
{
    try {
        const fz_irect box = mu::page_pixel_box(page.ctx, page.page, zoom);
        const std::int64_t w = std::int64_t(box.x1) - box.x0, h = std::int64_t(box.y1) - box.y0;
        if (w * h > detail::max_page_pixels)
            throw std::runtime_error(detail::page_too_large_detail(page.index + 1, int(w), int(h), dpi));
        mu::Pixmap pix = mu::render_page(page.ctx, page.page, zoom);
        if (pix->n != 3)
            throw std::runtime_error("beklenmeyen piksel biçimi");
        const cv::Mat rgb(pix->h, pix->w, CV_8UC3, pix->samples, static_cast<std::size_t>(pix->stride));
        LabelImage bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        return bgr;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(detail::msg_render) + e.what());
    }
}

LabelImage PDFProcessor::crop_region_relative(const LabelImage& image_bgr, const RelativeRect& rel_rect)
{
    return image_bgr(detail::crop_box(image_bgr.cols, image_bgr.rows, rel_rect));
}

LabelImage PDFProcessor::enhance_barcode(const LabelImage& image_bgr, int threshold_val, bool sharpen,
                                         bool enable_threshold)
{
    try {
        if (!enable_threshold) {
            if (!sharpen)
                return image_bgr;
            LabelImage out;
            detail::sharpen(image_bgr, out);
            return out;
        }
        cv::Mat gray;
        cv::cvtColor(image_bgr, gray, cv::COLOR_BGR2GRAY);
        if (sharpen) {
            cv::Mat sharp;
            detail::sharpen(gray, sharp);
            gray = sharp;
        }
        detail::apply_threshold(gray, threshold_val);
        LabelImage out;
        cv::cvtColor(gray, out, cv::COLOR_GRAY2BGR);
        return out;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(detail::msg_enhance) + e.what());
    }
}

std::vector<LabelImage> PDFProcessor::process_pdf_file(const std::string& pdf_path,
                                                       const RelativeRectList& template_rects, int threshold_val,
                                                       bool sharpen, bool enable_threshold) const
{
    detail::EngineOptions options;
    options.threshold_val = threshold_val;
    options.sharpen = sharpen;
    options.enable_threshold = enable_threshold;
    std::vector<detail::EngineLabel> labels = detail::run_engine(dpi, zoom, pdf_path, template_rects, options, false);
    std::vector<LabelImage> images;
    images.reserve(labels.size());
    for (detail::EngineLabel& l : labels)
        images.push_back(std::move(l.bgr));
    return images;
}

LabelSet PDFProcessor::extract_labels(const std::string& pdf_path, const RelativeRectList& template_rects,
                                      int threshold_val, bool sharpen, bool enable_threshold) const
{
    detail::EngineOptions options;
    options.threshold_val = threshold_val;
    options.sharpen = sharpen;
    options.enable_threshold = enable_threshold;
    std::vector<detail::EngineLabel> labels = detail::run_engine(dpi, zoom, pdf_path, template_rects, options, true);
    std::vector<std::shared_ptr<const LabelSet::Entry>> entries;
    entries.reserve(labels.size());
    for (detail::EngineLabel& l : labels)
        entries.push_back(std::move(l.compact));
    return LabelSet(std::move(entries));
}

namespace {

void prepare_output_folder(const std::string& output_pdf_path)
{
    namespace fs = std::filesystem;
    const fs::path folder = path_from_utf8(output_pdf_path).parent_path();
    if (!folder.empty() && !fs::exists(folder))
        fs::create_directories(folder);
}

std::vector<std::uint8_t> encode_jpeg(const cv::Mat& bgr)
{
    // OpenCV's encoder takes BGR and stores the colours correctly.
    std::vector<std::uint8_t> bytes;
    const std::vector<int> params = {cv::IMWRITE_JPEG_QUALITY, 85, cv::IMWRITE_JPEG_OPTIMIZE, 1};
    if (!cv::imencode(".jpg", bgr, bytes, params))
        throw std::runtime_error("JPEG kodlaması başarısız oldu.");
    return bytes;
}

void check_label_image(const cv::Mat& image)
{
    if (image.empty() || image.type() != CV_8UC3)
        throw std::runtime_error("Geçersiz etiket görseli: 8 bit, 3 kanallı (BGR) bir görsel bekleniyordu.");
}

}  // namespace

void PDFProcessor::save_images_to_pdf(const std::vector<LabelImage>& images_bgr, const std::string& output_pdf_path,
                                      const std::string& pdf_quality) const
{
    if (images_bgr.empty())
        throw std::runtime_error(detail::msg_no_images);
    prepare_output_folder(output_pdf_path);
    for (const LabelImage& img : images_bgr)
        check_label_image(img);
    if (pdf_quality == "compressed") {
        std::vector<std::shared_ptr<const LabelSet::Entry>> sizes;
        std::vector<std::vector<std::uint8_t>> jpegs(images_bgr.size());
        for (const LabelImage& img : images_bgr) {
            auto e = std::make_shared<LabelSet::Entry>();
            e->width = img.cols;
            e->height = img.rows;
            sizes.push_back(std::move(e));
        }
        detail::parallel_for(images_bgr.size(), 0, [&](std::size_t i) { jpegs[i] = encode_jpeg(images_bgr[i]); });
        detail::write_label_pdf(dpi, sizes, &jpegs, output_pdf_path);
    } else {
        detail::write_label_pdf(dpi, detail::encode_images(images_bgr), nullptr, output_pdf_path);
    }
}

void PDFProcessor::save_labels_to_pdf(const LabelSet& labels, const std::string& output_pdf_path,
                                      const std::string& pdf_quality) const
{
    if (labels.empty())
        throw std::runtime_error(detail::msg_no_images);
    prepare_output_folder(output_pdf_path);
    if (pdf_quality == "compressed") {
        std::vector<std::vector<std::uint8_t>> jpegs(labels.size());
        // A decoded label is a full raster: the budget bounds how many exist at once.
        detail::parallel_for(
            labels.size(), 0, [&](std::size_t i) { jpegs[i] = encode_jpeg(labels.image(i)); },
            [&](std::size_t i) { return std::size_t(labels.width(i)) * labels.height(i) * 4; });
        detail::write_label_pdf(dpi, labels.entries(), &jpegs, output_pdf_path);
    } else {
        detail::write_label_pdf(dpi, labels.entries(), nullptr, output_pdf_path);
    }
}

// ---------------------------------------------------------------- sample page

std::vector<std::uint8_t> render_first_page_png(const std::string& pdf_path, int dpi)
{
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = detail::open_checked(ctx, pdf_path);
    if (mu::count_pages(ctx, doc.get()) <= 0)
        throw std::runtime_error(detail::msg_no_pages);
    mu::Page page = mu::load_page(ctx, doc.get(), 0);
    const double zoom = dpi / 72.0;
    const fz_irect box = mu::page_pixel_box(ctx, page.get(), zoom);
    const std::int64_t w = std::int64_t(box.x1) - box.x0, h = std::int64_t(box.y1) - box.y0;
    if (w * h > detail::max_page_pixels)
        throw std::runtime_error(detail::page_too_large_detail(1, int(w), int(h), dpi));
    return mu::render_page_png(ctx, page.get(), zoom);
}

}  // namespace velmaris
