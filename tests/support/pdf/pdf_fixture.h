#pragma once

// Test support for label imaging (tests and the benchmark): the one writer of fixture
// PDFs, a reader of the images in a written PDF, the plain page-at-a-time path the engine
// must agree with, and the corpora.

#include <cstdint>
#include <string>
#include <vector>

#include "core_pdf/pdf_processor.h"

struct fz_context;
struct fz_page;

namespace velmaris::test {

struct FixtureRaster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // packed RGB rows
    std::vector<std::uint8_t> flate;  // or, when not empty, the zlib stream of those rows (stored as it is)
};

struct FixturePage {
    double width_pt = 595.276;
    double height_pt = 841.89;
    int rotate = 0;
    std::string content;  // PDF content stream; /F1 is Helvetica, images are /Im0, /Im1, ...
    std::vector<FixtureRaster> images;
    // With a step (points): a coloured tiling pattern /P0 of that step whose cell draws
    // tiling_content; used with "/Pattern cs /P0 scn".
    double tiling_step = 0;
    std::string tiling_content;
    // More resources, as a PDF dictionary ("<< /ExtGState << /A0 << /ca 0.5 >> >> >>"),
    // merged into the page's.
    std::string resources;
};

// Writes the pages as a PDF (encrypted with AES-256 when a user password is given).
void write_fixture_pdf(const std::string& path, const std::vector<FixturePage>& pages,
                       const char* user_password = nullptr);

// A page of width x height points with a black box over its left half.
FixturePage half_black_page(double width_pt = 200, double height_pt = 300);
// A PDF of `pages` such pages.
void write_simple_pdf(const std::string& path, int pages = 1, double width_pt = 200, double height_pt = 300);
// A new version of such a PDF written into the file itself, as a program that rewrites a
// file does. (The writer above replaces the file, which Windows refuses while a job reads it.)
void rewrite_simple_pdf_in_place(const std::string& path, int pages);

// An A4 page holding one scanned image of `dpi` over the whole page: gray stripes whose
// shade depends on `seed`, stored compressed (a 750-dpi scan decodes to 163 MB).
FixturePage scanned_a4_page(int dpi, int seed);

// A label-like A4 page: barcode bars, a block code, text and frames in black on white, in
// two label areas (top and bottom half).
FixturePage label_sheet_page(int seed);

// The first page of a PDF rendered at `dpi` as packed RGB.
FixtureRaster render_page_rgb(const std::string& pdf_path, int dpi);

int pdf_page_count(const std::string& pdf_path);

// Each page's first image XObject as stored in a written PDF, decoded by MuPDF.
struct PageImageInfo {
    double mediabox_w = 0, mediabox_h = 0;
    std::string filter;      // the image stream's /Filter name
    std::string colorspace;  // its /ColorSpace name
    int bits_per_component = 0;
    int width = 0, height = 0, components = 0;
    std::vector<std::uint8_t> samples;  // decoded pixels, packed
};
std::vector<PageImageInfo> inspect_image_pages(const std::string& path);

// The labels of a file as rasters (extract_labels, decoded), for tests that look at pixels.
std::vector<LabelImage> process_pdf_file(const PDFProcessor& processor, const std::string& pdf_path,
                                         const RelativeRectList& rects, int threshold_val = 180, bool sharpen = true,
                                         bool enable_threshold = true);
// The cropped-label PDF of BGR rasters: encoded as a job keeps its labels, then written by
// save_labels_to_pdf. Throws as the writer does (no image, or one that is not 8-bit BGR).
void save_images_to_pdf(const PDFProcessor& processor, const std::vector<LabelImage>& images_bgr,
                        const std::string& output_pdf_path, PdfQuality pdf_quality = PdfQuality::Lossless);
// Page `index` of an open document as a BGR raster, as the page-at-a-time path renders it.
LabelImage render_page_image(const PDFProcessor& processor, fz_context* ctx, fz_page* page, int index);

// The page-at-a-time path, literally: whole-page render, crop views, enhance_barcode.
std::vector<LabelImage> process_sequential(const PDFProcessor& processor, const std::string& pdf_path,
                                           const RelativeRectList& rects, int threshold_val, bool sharpen,
                                           bool enable_threshold);

// A label made from its plain BGR crop under the legibility guard, literally: the guard's
// views and the label from enhance_barcode (what the engine's finishing must agree with).
LabelImage reference_guarded_label(const LabelImage& plain_crop, int threshold_val, bool sharpen, bool enable_threshold);

// A complete PNG file around PNG data of 8-bit RGB rows (signature, IHDR, IDAT, IEND).
std::vector<std::uint8_t> png_file(const std::vector<std::uint8_t>& data, int width, int height);

std::string corpus_dir();  // VELMARIS_CORPUS_DIR, else the shared corpus beside the repo
// Why a corpus test skips: where it looked and how to point it elsewhere.
std::string corpus_missing_message();
std::vector<std::string> corpus_files(const std::string& sub);  // sorted *.pdf

}  // namespace velmaris::test
