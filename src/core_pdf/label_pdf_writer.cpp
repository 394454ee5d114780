#include "label_pdf_writer.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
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

constexpr const char* msg_write = "Dosya yazılamadı: ";

// The detail of a failure with the temporary file's name replaced by the output's.
std::string write_failure(const std::string& output, const std::string& tmp, std::string detail)
{
    for (std::size_t at = 0; !tmp.empty() && (at = detail.find(tmp, at)) != std::string::npos; at += output.size())
        detail.replace(at, tmp.size(), output);
    return msg_write + output + ": " + detail;
}

// Temporary files that a killed save of this output left behind: this program's current
// name for it and the older ".{name}.{stamp}-{n}.tmp".
void remove_stale_temps(const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path tmp = temp_path_for(target);
    if (fs::is_regular_file(tmp, ec))
        fs::remove(tmp, ec);
    const std::string old_prefix = "." + path_to_utf8(target.filename()) + ".";
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        if (name.size() > old_prefix.size() + 4 && name.compare(0, old_prefix.size(), old_prefix) == 0 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0 &&
            name.find_first_not_of("0123456789-", old_prefix.size()) == name.size() - 4) {
            std::error_code ignored;
            if (it->is_regular_file(ignored))
                fs::remove(it->path(), ignored);
        }
    }
}

void save_beside_then_rename(fz_context* ctx, mu::PdfWriter& doc, const std::string& output_pdf_path)
{
    namespace fs = std::filesystem;
    const fs::path target = path_from_utf8(output_pdf_path);
    // The output name appears only when the whole file is there.
    const fs::path tmp_path = temp_path_for(target);
    const std::string tmp = path_to_utf8(tmp_path);
    try {
        remove_stale_temps(target);
        mu::save_pdf(ctx, doc.get(), tmp);
        doc.reset();
        std::error_code ec;
        fs::rename(tmp_path, target, ec);
        if (ec) {
            // Some platforms do not replace a file on rename; a directory is never replaced.
            std::error_code ignored;
            if (fs::is_regular_file(target, ignored))
                fs::remove(target, ignored);
            fs::rename(tmp_path, target);
        }
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(tmp_path, ignored);
        throw std::runtime_error(write_failure(output_pdf_path, tmp, e.what()));
    }
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& output)
{
    // FNV-1a of the output's name.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : path_to_utf8(output.filename())) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, ".velmaris-%016llx.tmp", static_cast<unsigned long long>(h));
    std::filesystem::path tmp = output;
    tmp.replace_filename(path_from_utf8(name));
    return tmp;
}

void write_label_pdf(int dpi, const LabelSet& labels, const std::string& pdf_quality,
                     const std::string& output_pdf_path)
{
    namespace fs = std::filesystem;
    if (labels.empty())
        throw std::runtime_error(msg_no_images);
    const fs::path target = path_from_utf8(output_pdf_path);
    std::error_code ec;
    if (fs::is_directory(target, ec))
        throw std::runtime_error(msg_write + output_pdf_path + ": bu adda bir klasör var; klasör silinmez.");
    try {
        const fs::path folder = target.parent_path();
        if (!folder.empty() && !fs::exists(folder))
            fs::create_directories(folder);
    } catch (const std::exception& e) {
        throw std::runtime_error(msg_write + output_pdf_path + ": " + e.what());
    }
    const auto& entries = labels.entries();
    const bool jpeg = pdf_quality == "compressed";

    // What each page stores: JPEG made from the decoded label, or the PNG data as held
    // (1-bit gray for a black-and-white label, which renders as the 8-bit RGB form would,
    // else 8-bit RGB).
    std::vector<std::vector<std::uint8_t>> made(entries.size());
    if (jpeg) {
        // A decoded label is a full raster: the budget bounds how many exist at once.
        parallel_for(
            entries.size(), 0, [&](std::size_t i) { made[i] = encode_jpeg(labels.image(i)); },
            [&](std::size_t i) { return std::size_t(labels.width(i)) * labels.height(i) * 4; });
    }

    mu::Context context;
    fz_context* ctx = context.get();
    mu::PdfWriter doc{nullptr, mu::PdfWriterDeleter{ctx}};
    try {
        doc = mu::new_pdf(ctx);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const LabelSet::Entry& e = *entries[i];
            const std::vector<std::uint8_t>& bytes = jpeg ? made[i] : e.png;
            mu::EncodedImage image;
            image.width = e.width;
            image.height = e.height;
            image.filter = jpeg ? mu::ImageFilter::dct : mu::ImageFilter::png_flate;
            image.bilevel = !jpeg && e.bilevel;
            image.data = bytes.data();
            image.size = bytes.size();
            // 72.0 first, then the division: fractions of a point are kept.
            mu::add_image_page(ctx, doc.get(), e.width * 72.0 / dpi, e.height * 72.0 / dpi, image);
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(write_failure(output_pdf_path, "", e.what()));
    }
    save_beside_then_rename(ctx, doc, output_pdf_path);
}

}  // namespace velmaris::detail
