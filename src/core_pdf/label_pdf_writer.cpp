#include "label_pdf_writer.h"

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

#include "core_types/utf8_path.h"
#include "label_entry.h"
#include "mupdf_boundary.h"
#include "pdf_messages.h"
#include "png_data.h"
#include "worker_pool.h"

namespace velmaris::detail {

namespace {

void prepare_output_folder(const std::string& output_pdf_path)
{
    namespace fs = std::filesystem;
    const fs::path folder = path_from_utf8(output_pdf_path).parent_path();
    if (!folder.empty() && !fs::exists(folder))
        fs::create_directories(folder);
}

// libjpeg reports a failure through error_exit, which must not return: it jumps back here.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jump_on_jpeg_error(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Plain C between setjmp and the calls that may jump back: nothing with a destructor is skipped.
bool compress_bgr(const unsigned char* pixels, int width, int height, std::size_t stride, unsigned char** out,
                  unsigned long* out_size)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_on_jpeg_error;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;  // libjpeg-turbo takes OpenCV's channel order as it is
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Quality 85 with optimised Huffman tables, baseline, 4:2:0.
std::vector<std::uint8_t> encode_jpeg(const cv::Mat& bgr)
{
    if (bgr.empty() || bgr.type() != CV_8UC3)
        throw std::runtime_error("JPEG kodlaması başarısız oldu.");
    unsigned char* data = nullptr;  // grown by libjpeg with malloc, freed here on every path
    unsigned long size = 0;
    const bool ok = compress_bgr(bgr.data, bgr.cols, bgr.rows, bgr.step[0], &data, &size);
    std::vector<std::uint8_t> bytes;
    if (ok && data)
        bytes.assign(data, data + size);
    std::free(data);
    if (bytes.empty())
        throw std::runtime_error("JPEG kodlaması başarısız oldu.");
    return bytes;
}

std::string temp_path_beside(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    tmp.replace_filename("." + path_to_utf8(target.filename()) + "." + std::to_string(stamp) + "-" +
                         std::to_string(counter++) + ".tmp");
    return path_to_utf8(tmp);
}

void save_beside_then_rename(fz_context* ctx, mu::PdfWriter& doc, const std::string& output_pdf_path)
{
    namespace fs = std::filesystem;
    const fs::path target = path_from_utf8(output_pdf_path);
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

}  // namespace

void write_label_pdf(int dpi, const LabelSet& labels, const std::string& pdf_quality,
                     const std::string& output_pdf_path)
{
    if (labels.empty())
        throw std::runtime_error(msg_no_images);
    prepare_output_folder(output_pdf_path);
    const auto& entries = labels.entries();
    const bool jpeg = pdf_quality == "compressed";

    // What each page stores: JPEG made from the decoded label, or the 8-bit RGB PNG data
    // (black-and-white labels are held as 1-bit data; the file keeps every label RGB).
    std::vector<std::vector<std::uint8_t>> made(entries.size());
    if (jpeg) {
        // A decoded label is a full raster: the budget bounds how many exist at once.
        parallel_for(
            entries.size(), 0, [&](std::size_t i) { made[i] = encode_jpeg(labels.image(i)); },
            [&](std::size_t i) { return std::size_t(labels.width(i)) * labels.height(i) * 4; });
    } else {
        parallel_for(entries.size(), 0, [&](std::size_t i) {
            const LabelSet::Entry& e = *entries[i];
            if (e.bilevel && e.rgb_png.empty())
                made[i] = png::bilevel_to_rgb_data(e.png.data(), e.png.size(), e.width, e.height);
        });
    }

    mu::Context context;
    fz_context* ctx = context.get();
    mu::PdfWriter doc = mu::new_pdf(ctx);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LabelSet::Entry& e = *entries[i];
        const std::vector<std::uint8_t>& bytes =
            jpeg || (e.bilevel && e.rgb_png.empty()) ? made[i] : (e.bilevel ? e.rgb_png : e.png);
        mu::EncodedImage image;
        image.width = e.width;
        image.height = e.height;
        image.filter = jpeg ? mu::ImageFilter::dct : mu::ImageFilter::png_flate;
        image.data = bytes.data();
        image.size = bytes.size();
        // 72.0 first, then the division: fractions of a point are kept.
        mu::add_image_page(ctx, doc.get(), e.width * 72.0 / dpi, e.height * 72.0 / dpi, image);
    }
    save_beside_then_rename(ctx, doc, output_pdf_path);
}

}  // namespace velmaris::detail
