#include "label_pdf_writer.h"

#include <algorithm>
#include <charconv>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

#include "core_pdf/label_image.h"
#include "core_pdf/output_name.h"
#include "core_pdf/pdf_error.h"
#include "core_types/utf8_path.h"
#include "label_entry.h"
#include "native_file.h"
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

// A failure of the system's file calls, with the operator's words for it where the
// system's error has them (taken on this thread right after the call).
class SystemFailure : public std::runtime_error {
public:
    explicit SystemFailure(const std::string& system_text)
        : std::runtime_error(system_text), reason(NativeFile::last_failure_reason())
    {
    }
    std::string reason;
};

// "Dosya yazılamadı: {output}: {reason}", the system's own text as the detail where the
// reason is the operator's Turkish; the temporary file's name replaced by the output's.
PdfError write_failure(const std::string& output, const std::string& tmp, const std::exception& e)
{
    std::string detail = e.what();
    for (std::size_t at = 0; !tmp.empty() && (at = detail.find(tmp, at)) != std::string::npos; at += output.size())
        detail.replace(at, tmp.size(), output);
    std::string reason;
    if (const auto* system = dynamic_cast<const SystemFailure*>(&e))
        reason = system->reason;
    else if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        reason = NativeFile::reason_of(fs_error->code());
    if (reason.empty())
        return PdfError(PdfErrorKind::write, msg_write + output + ": " + detail);
    return PdfError(PdfErrorKind::write, msg_write + output + ": " + reason, detail);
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

// The cropped-label PDF is written here, label by label, and not through MuPDF: MuPDF
// keeps every stream of a document in memory until it saves it, which for a batch of
// thousands of labels is all their data at once. The objects are those MuPDF made of the
// same labels: for each label its image XObject, resources, content stream and page; then
// the page tree, the catalog, the cross-reference table and the trailer.
class PdfFile {
public:
    explicit PdfFile(NativeFile& file, std::size_t objects) : m_file(file), m_offsets(objects, 0)
    {
        m_buffer.reserve(buffer_size);
        put("%PDF-1.7\n%\xC2\xB5\xC2\xB6\n\n");
    }

    void begin(int number)
    {
        m_offsets.at(static_cast<std::size_t>(number)) = position();
        put_int(number);
        put(" 0 obj\n");
    }
    void end() { put("\nendobj\n\n"); }
    // An object of `dict` (without its closing ">>") followed by the stream `data`.
    void stream(int number, const std::string& dict, const std::uint8_t* data, std::size_t size)
    {
        begin(number);
        put(dict);
        put("/Length ");
        put_int(static_cast<long long>(size));
        put(">>\nstream\n");
        put_bytes(data, size);
        put("\nendstream");
        end();
    }

    void put(std::string_view text) { put_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
    void put_int(long long value)
    {
        char text[24];
        const auto r = std::to_chars(text, text + sizeof text, value);
        put(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
    }
    void put_bytes(const std::uint8_t* data, std::size_t size)
    {
        if (m_buffer.size() + size > buffer_size)
            flush();
        if (size >= buffer_size / 2) {
            write(data, size);
            return;
        }
        m_buffer.append(reinterpret_cast<const char*>(data), size);
    }

    // The cross-reference table of every object begun, the trailer, and the last bytes out.
    void finish(int root)
    {
        const std::uint64_t xref = position();
        put("xref\n0 ");
        put_int(static_cast<long long>(m_offsets.size()));
        put("\n0000000000 65535 f \n");
        for (std::size_t i = 1; i < m_offsets.size(); ++i) {
            char entry[24];
            std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(m_offsets[i]));
            put(entry);
        }
        put("\ntrailer\n<</Size ");
        put_int(static_cast<long long>(m_offsets.size()));
        put("/Root ");
        put_int(root);
        put(" 0 R>>\nstartxref\n");
        put_int(static_cast<long long>(xref));
        put("\n%%EOF\n");
        flush();
    }

private:
    static constexpr std::size_t buffer_size = std::size_t(256) << 10;

    std::uint64_t position() const { return m_written + m_buffer.size(); }
    void flush()
    {
        if (m_buffer.empty())
            return;
        write(reinterpret_cast<const std::uint8_t*>(m_buffer.data()), m_buffer.size());
        m_buffer.clear();
    }
    void write(const std::uint8_t* data, std::size_t size)
    {
        std::string error;
        if (!m_file.write_at(m_written, data, size, error))
            throw SystemFailure(error);
        m_written += size;
    }

    NativeFile& m_file;
    std::vector<std::uint64_t> m_offsets;  // by object number; 0 is the free list's head
    std::string m_buffer;
    std::uint64_t m_written = 0;
};

// A PDF number for a float: as printf's %.9g gives it in the C locale (which the float
// reads back from exactly), never with an exponent, whatever the process's locale.
std::string pdf_real(float value)
{
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 9);
    if (std::find(text, r.ptr, 'e') != r.ptr)
        r = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 12);
    return std::string(text, r.ptr);
}

// The objects of label `index` (numbers 3 + 4 * index and on) showing `data` over a page of
// width_pt x height_pt.
void write_label(PdfFile& pdf, std::size_t index, double width_pt, double height_pt, const LabelSet::Entry& e,
                 bool jpeg, const std::vector<std::uint8_t>& data)
{
    const int image = 3 + 4 * static_cast<int>(index);
    const bool bilevel = !jpeg && e.bilevel;
    std::string dict = "<</Type/XObject/Subtype/Image/Width " + std::to_string(e.width) + "/Height " +
                       std::to_string(e.height) + (bilevel ? "/ColorSpace/DeviceGray/BitsPerComponent 1"
                                                           : "/ColorSpace/DeviceRGB/BitsPerComponent 8");
    if (jpeg)
        dict += "/Filter/DCTDecode";
    else
        dict += std::string("/Filter/FlateDecode/DecodeParms<</Predictor 15/Colors ") + (bilevel ? "1" : "3") +
                "/BitsPerComponent " + (bilevel ? "1" : "8") + "/Columns " + std::to_string(e.width) + ">>";
    pdf.stream(image, dict, data.data(), data.size());

    pdf.begin(image + 1);
    pdf.put("<</XObject<</Im0 ");
    pdf.put_int(image);
    pdf.put(" 0 R>>>>");
    pdf.end();

    // The image matrix holds the same floats as the MediaBox, so the image covers the page
    // exactly.
    const std::string w = pdf_real(static_cast<float>(width_pt));
    const std::string h = pdf_real(static_cast<float>(height_pt));
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
    pdf.stream(image + 2, "<<", reinterpret_cast<const std::uint8_t*>(content.data()), content.size());

    pdf.begin(image + 3);
    pdf.put("<</Type/Page/MediaBox[0 0 " + w + " " + h + "]/Rotate 0/Resources ");
    pdf.put_int(image + 1);
    pdf.put(" 0 R/Contents ");
    pdf.put_int(image + 2);
    pdf.put(" 0 R/Parent 2 0 R>>");
    pdf.end();
}

// Labels whose JPEG data is made at once, in parallel: enough to keep the workers busy,
// few enough that memory does not grow with the job.
std::size_t jpeg_window() { return std::size_t(2) * static_cast<std::size_t>(std::max(1, default_worker_count())); }

// Decoded labels in flight while their JPEG data is made (one alone always runs).
constexpr std::size_t jpeg_budget = std::size_t(100) << 20;

void write_pages(NativeFile& file, int dpi, const LabelSet& labels, bool jpeg)
{
    const auto& entries = labels.entries();
    PdfFile pdf(file, 3 + 4 * entries.size());
    std::vector<std::uint8_t> buffer;  // a spooled label's data, read back
    std::vector<std::vector<std::uint8_t>> made;
    const std::size_t window = jpeg ? jpeg_window() : 1;
    for (std::size_t first = 0; first < entries.size(); first += window) {
        const std::size_t count = std::min(window, entries.size() - first);
        // What each page stores: JPEG made from the decoded label, or the PNG data as held
        // (1-bit gray for a black-and-white label, which renders as the 8-bit RGB form would,
        // else 8-bit RGB).
        if (jpeg) {
            made.assign(count, {});
            parallel_for(
                count, 0, [&](std::size_t k) { made[k] = encode_jpeg(label_image(labels, first + k)); },
                [&](std::size_t k) { return std::size_t(labels.width(first + k)) * labels.height(first + k) * 4; },
                jpeg_budget);
        }
        for (std::size_t k = 0; k < count; ++k) {
            const LabelSet::Entry& e = *entries[first + k];
            // 72.0 first, then the division: fractions of a point are kept.
            write_label(pdf, first + k, e.width * 72.0 / dpi, e.height * 72.0 / dpi, e, jpeg,
                        jpeg ? made[k] : e.png_data(buffer));
        }
    }
    std::vector<std::uint8_t>().swap(buffer);
    made.clear();

    pdf.begin(2);
    pdf.put("<</Type/Pages/Count ");
    pdf.put_int(static_cast<long long>(entries.size()));
    pdf.put("/Kids[");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        pdf.put(i ? " " : "");
        pdf.put_int(6 + 4 * static_cast<long long>(i));
        pdf.put(" 0 R");
    }
    pdf.put("]>>");
    pdf.end();
    pdf.begin(1);
    pdf.put("<</Type/Catalog/Pages 2 0 R>>");
    pdf.end();
    pdf.finish(1);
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

namespace {

// Writes the file; with `keep_existing` the name `output_pdf_path` or the first free
// numbered one is taken, never a file that is there. Gives the name written.
std::string write_pdf(int dpi, const LabelSet& labels, PdfQuality pdf_quality,
                      const std::string& output_pdf_path, bool keep_existing)
{
    namespace fs = std::filesystem;
    if (labels.empty())
        throw PdfError(PdfErrorKind::write, msg_no_images);
    const fs::path target = path_from_utf8(output_pdf_path);
    std::error_code ec;
    if (!keep_existing && fs::is_directory(target, ec))
        throw PdfError(PdfErrorKind::write, msg_write + output_pdf_path + ": bu adda bir klasör var; klasör silinmez.");
    try {
        const fs::path folder = target.parent_path();
        if (!folder.empty() && !fs::exists(folder))
            fs::create_directories(folder);
    } catch (const std::exception& e) {
        throw write_failure(output_pdf_path, "", e);
    }
    const bool jpeg = pdf_quality == PdfQuality::Compressed;
    // The output name appears only when the whole file is there.
    const fs::path tmp_path = temp_path_for(target);
    const std::string tmp = path_to_utf8(tmp_path);
    std::string written = output_pdf_path;
    try {
        remove_stale_temps(target);
        {
            std::string error;
            const std::unique_ptr<NativeFile> file = NativeFile::create(tmp, error);
            if (!file)
                throw SystemFailure(error);
            write_pages(*file, dpi, labels, jpeg);
            if (!file->close(error))
                throw SystemFailure(error);
        }
        if (keep_existing) {
            // The name is taken at the commit itself: another writer of the same name at
            // the same moment gets the next one.
            for (int n = 1;; ++n) {
                if (n > max_output_number)
                    throw std::runtime_error("bu adla " + std::to_string(max_output_number) +
                                             " dosya var, boş bir numara kalmadı.");
                written = numbered_output_path(output_pdf_path, n);
                std::string error;
                const NativeFile::Move moved = NativeFile::move_no_replace(tmp, written, error);
                if (moved == NativeFile::Move::Done)
                    break;
                if (moved == NativeFile::Move::Failed)
                    throw SystemFailure(error);
            }
        } else {
            fs::rename(tmp_path, target, ec);
            if (ec) {
                // Some platforms do not replace a file on rename; a directory is never replaced.
                std::error_code ignored;
                if (fs::is_regular_file(target, ignored))
                    fs::remove(target, ignored);
                fs::rename(tmp_path, target);
            }
        }
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(tmp_path, ignored);
        throw write_failure(written, tmp, e);
    }
    return written;
}

}  // namespace

void write_label_pdf(int dpi, const LabelSet& labels, PdfQuality pdf_quality,
                     const std::string& output_pdf_path)
{
    write_pdf(dpi, labels, pdf_quality, output_pdf_path, false);
}

std::string write_new_label_pdf(int dpi, const LabelSet& labels, PdfQuality pdf_quality,
                                const std::string& output_pdf_path)
{
    return write_pdf(dpi, labels, pdf_quality, output_pdf_path, true);
}

}  // namespace velmaris::detail
