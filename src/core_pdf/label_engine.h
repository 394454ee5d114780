#pragma once

// Inside core_pdf: the label extraction engine behind PDFProcessor, and the plain
// page-at-a-time path it must agree with (kept for the equivalence tests).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "mupdf_boundary.h"
#include "core_pdf/pdf_processor.h"

namespace velmaris {

// An open page as render_pdf_page_to_image takes it.
class PdfPage {
public:
    PdfPage(fz_context* ctx, fz_page* page, int index) : ctx(ctx), page(page), index(index) {}
    fz_context* ctx;
    fz_page* page;
    int index;  // from 0
};

struct LabelSet::Entry {
    int width = 0;
    int height = 0;
    bool bilevel = false;           // 1-bit black-and-white data, else 8-bit RGB
    std::vector<std::uint8_t> png;  // PNG data (see png_data.h)
    // For 1-bit labels: the 8-bit RGB PNG data the PDF stores, made in the background as
    // soon as the label exists (empty future: made at the save).
    std::shared_future<std::vector<std::uint8_t>> rgb_png;
};

namespace detail {

// Messages of the failures that leave this unit.
inline constexpr const char* msg_file_missing = "PDF dosyası bulunamadı: ";
inline constexpr const char* msg_no_rects = "Kırpma yapılacak geçerli bir şablon çerçevesi seçilmedi!";
inline constexpr const char* msg_render = "PDF sayfası görsele dönüştürülürken hata oluştu: ";
inline constexpr const char* msg_crop = "Geçersiz kırpma boyutları! Seçilen alan sıfır veya negatif boyuta sahip.";
inline constexpr const char* msg_enhance = "OpenCV threshold/keskinleştirme işlemi sırasında hata: ";
inline constexpr const char* msg_password = "PDF dosyası parola korumalı, açılamadı.";
inline constexpr const char* msg_no_images = "PDF oluşturulacak resim bulunamadı!";
inline constexpr const char* msg_no_pages = "PDF dosyasında sayfa bulunamadı.";

// Largest whole-page raster the processor renders (pixels).
inline constexpr std::int64_t max_page_pixels = 200'000'000;
std::string page_too_large_detail(int page_number, int width, int height, int dpi);

// The crop of a w x h raster for one rectangle; throws msg_crop on an empty area.
cv::Rect crop_box(int w, int h, const RelativeRect& rect);

// The checks that come before MuPDF is asked anything.
void check_inputs(const std::string& pdf_path, const RelativeRectList& rects);
// Opens the document, refusing one that needs a password.
mu::Document open_checked(fz_context* ctx, const std::string& pdf_path);

struct EngineOptions {
    int threshold_val = 180;
    bool sharpen = true;
    bool enable_threshold = true;
    int workers = 0;                              // 0: one per core, at most max_workers
    // Raster bytes in flight at once (page rasters and crops being worked on); an A4 page
    // at 600 dpi is 105 MB, so three pages are rendered at a time.
    std::size_t memory_budget = std::size_t(330) << 20;
    // Rows of a crop made gray, sharpened and thresholded at a time while the page raster
    // is held (compact labels with a fixed threshold): the raster is then the only large
    // buffer of a page, and three pages fit the budget.
    int band_rows = 128;
    static constexpr int max_workers = 16;
};

// One label of the engine's result: a BGR raster or compact PNG data.
struct EngineLabel {
    cv::Mat bgr;
    std::shared_ptr<const LabelSet::Entry> compact;
};

// Pages rendered whole by a bounded pool of workers, crops cut, enhanced and encoded
// there. Result and failure are those of the page-at-a-time path.
std::vector<EngineLabel> run_engine(int dpi, double zoom, const std::string& pdf_path, const RelativeRectList& rects,
                                    const EngineOptions& options, bool compact);

// The page-at-a-time path, literally: whole-page render, crop views, enhance_barcode.
std::vector<LabelImage> process_sequential(const PDFProcessor& processor, const std::string& pdf_path,
                                           const RelativeRectList& rects, int threshold_val, bool sharpen,
                                           bool enable_threshold);

// The sharpening filter (3x3, border reflected inside the raster itself) and the
// threshold rule (255 and up -> 240, 0 and below -> Otsu), shared by both paths.
void sharpen(const cv::Mat& src, cv::Mat& dst);
void apply_threshold(cv::Mat& gray, int threshold_val);

// A thresholded label (fixed threshold, threshold_val > 0) of an RGB crop as packed 1-bit
// rows (png::pack_row), made `band_rows` rows at a time. Each band is converted with the
// row above and below it and sharpened with the crop's own edges reflected, so every
// pixel is the one enhance_barcode gives for the whole crop.
std::vector<std::uint8_t> threshold_bits(const cv::Mat& rgb_crop, int threshold_val, bool sharpen, int band_rows);

// The workers used when EngineOptions::workers is 0.
int default_worker_count();

// fn(0) .. fn(n - 1) on up to `workers` threads (0: default_worker_count). With `weight`,
// items whose weights would together pass `budget` bytes wait (one item alone always
// runs). The failure of the lowest index is thrown, as a loop would.
void parallel_for(std::size_t n, int workers, const std::function<void(std::size_t)>& fn,
                  const std::function<std::size_t(std::size_t)>& weight = nullptr,
                  std::size_t budget = std::size_t(256) << 20);

// A label's compact form. Black-and-white labels take the 1-bit form; the two give the
// same entry for a gray raster and its BGR copy.
std::shared_ptr<const LabelSet::Entry> entry_from_gray(const cv::Mat& gray);
std::shared_ptr<const LabelSet::Entry> entry_from_bgr(const cv::Mat& bgr);

// Encodes images in parallel (bounded), keeping their order.
std::vector<std::shared_ptr<const LabelSet::Entry>> encode_images(const std::vector<LabelImage>& images,
                                                                  int workers = 0);

// Writes PNG data entries (or JPEG made from them) as one PDF, page per entry.
void write_label_pdf(int dpi, const std::vector<std::shared_ptr<const LabelSet::Entry>>& entries,
                     const std::vector<std::vector<std::uint8_t>>* jpegs, const std::string& output_pdf_path);

}  // namespace detail
}  // namespace velmaris
