/*
 * Runs a PDF corpus through PDFProcessor and checks how each file ends, not what its images look
 * like. The first test works at low resolution and sorts files into images, no images or an error,
 * while CapturedOutput holds back whatever reaches stdout and stderr so that it can be asserted
 * empty. The second test measures first pages through the mu:: wrappers and expects the processor
 * to refuse those above detail::max_page_pixels. Both skip when corpus files are absent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "fixtures.h"
#include "core_pdf/page_engine.h"
#include "core_pdf/mupdf_boundary.h"
#include "core_pdf/pdf_processor.h"
#include "temp_home.h"

using namespace velmaris;
using test::Outcome;
using test::run;
namespace fs = std::filesystem;

namespace {

// Everything written to stdout and stderr while it lives goes to a file instead.
class CapturedOutput {
public:
    // Redirects at descriptor level, so writes from C libraries are caught too. The redirection
    // lasts until finish(), which must be called exactly once because it closes the saved
    // descriptors.
    CapturedOutput()
    {
        m_path = test::make_temp_dir("capture") + "/out.txt";
        // Text buffered earlier has to leave before the switch, or it would land in the file and
        // count as captured.
        std::fflush(stdout);
        std::fflush(stderr);
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        m_saved_out = ::dup(1);
        m_saved_err = ::dup(2);
        ::dup2(m_fd, 1);
        ::dup2(m_fd, 2);
    }
    std::string finish()
    {
        // Flushed while 1 and 2 still point at the file; later, the buffered rest would reach the
        // real output and be missing from the result.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_saved_out, 1);
        ::dup2(m_saved_err, 2);
        ::close(m_saved_out);
        ::close(m_saved_err);
        ::close(m_fd);
        return test::read_file_bytes(m_path);
    }

private:
    std::string m_path;
    int m_fd = -1, m_saved_out = -1, m_saved_err = -1;
};

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

// Low resolution keeps a pass over the whole corpus to seconds, even under AddressSanitizer.
constexpr int corpus_dpi = 18;

}  // namespace

TEST(PdfCorpusTest, EveryFileGivesLabelsOrAClearErrorWithoutNoise)
{
    std::vector<std::string> files = test::corpus_files("pdfjs");
    const std::vector<std::string> labels = test::corpus_files("carrier-labels");
    if (files.empty() || labels.empty())
        GTEST_SKIP() << test::corpus_missing_message();
    // The labels are also processed here under capture; the loop at the end runs them again for
    // their image count.
    files.insert(files.end(), labels.begin(), labels.end());

    PDFProcessor processor(corpus_dpi);
    int with_images = 0, without_pages = 0, failed = 0;
    std::vector<std::string> problems;
    const auto start = std::chrono::steady_clock::now();
    CapturedOutput capture;
    for (const std::string& file : files) {
        const Outcome o = run([&] { return test::process_pdf_file(processor, file, {RelativeRect{}}); });
        if (o.failed) {
            ++failed;
            // An error without text still counts as failed, but is reported as a problem as well.
            if (o.message.empty())
                problems.push_back(name_of(file) + ": empty message");
        } else if (o.images.empty()) {
            ++without_pages;
        } else {
            ++with_images;
            for (const LabelImage& img : o.images)
                if (img.type() != CV_8UC3 || img.empty())
                    problems.push_back(name_of(file) + ": bad raster");
        }
    }
    // Must come before the printf below, whose own line would otherwise be taken for noise.
    const std::string noise = capture.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ figure ] corpus: %zu files at %d dpi: %d with labels, %d without pages, %d clear errors (%.1f s)\n",
                files.size(), corpus_dpi, with_images, without_pages, failed, seconds);
    // front() is evaluated only when the expectation fails, so an empty list is never read.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(noise, "") << "MuPDF or OpenCV wrote to stdout/stderr";
    EXPECT_EQ(with_images + without_pages + failed, static_cast<int>(files.size()));
    // All eight carrier labels are ordinary one-page PDFs.
    for (const std::string& file : labels)
        EXPECT_EQ(test::process_pdf_file(processor, file, {RelativeRect{}}).size(), 1u) << file;
}

TEST(PdfCorpusTest, HugeCorpusPagesAt600DpiHitTheBound)
{
    // The corpus files whose first page is over the bound at 600 dpi: refused quickly,
    // with the page's size in the message, never rendered.
    const std::vector<std::string> files = test::corpus_files("pdfjs");
    if (files.empty())
        GTEST_SKIP() << test::corpus_missing_message();
    PDFProcessor processor;
    int huge = 0;
    for (const std::string& file : files) {
        std::int64_t pixels = 0;
        try {
            mu::Context context;
            mu::Document doc = mu::open_pdf(context.get(), file);
            if (mu::needs_password(context.get(), doc.get()) || mu::count_pages(context.get(), doc.get()) < 1)
                continue;
            mu::Page page = mu::load_page(context.get(), doc.get(), 0);
            const fz_irect box = mu::page_pixel_box(context.get(), page.get(), processor.zoom);
            // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int
            // holds.
            pixels = std::int64_t(box.x1 - box.x0) * (box.y1 - box.y0);
        } catch (const std::exception&) {
            // A file that cannot be opened or measured has no size to compare, so it is passed
            // over.
            continue;
        }
        // A page exactly at the bound is not counted as huge.
        if (pixels <= detail::max_page_pixels)
            continue;
        ++huge;
        const Outcome o = run([&] { return test::process_pdf_file(processor, file, {RelativeRect{}}); });
        EXPECT_TRUE(o.failed) << file;
        // rfind from position 0 returns 0 only if the message starts with this text; the size that
        // follows differs per file.
        EXPECT_EQ(o.message.rfind("PDF sayfası görsele dönüştürülürken hata oluştu: Sayfa 1 çok büyük: 600 dpi'da ", 0),
                  0u)
            << file << ": " << o.message;
    }
    std::printf("[ figure ] corpus pages over 200 million pixels at 600 dpi: %d\n", huge);
    // Without this, a corpus with no oversized page would pass having checked nothing.
    EXPECT_GT(huge, 0);
}
