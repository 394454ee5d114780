// The cropped-label PDF as written label by label, and the temporary file that holds a
// long job's label data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core_pdf/label_entry.h"
#include "core_pdf/label_pdf_writer.h"
#include "core_pdf/label_spool.h"
#include "core_pdf/mupdf_boundary.h"
#include "core_pdf/native_file.h"
#include "core_pdf/output_name.h"
#include "core_pdf/page_engine.h"
#include "core_types/utf8_path.h"
#include "fixtures.h"
#include "write_failure.h"
#include "temp_home.h"
#include "write_failure.h"

using namespace velmaris;
using test::same_pixels;
namespace fs = std::filesystem;

namespace {

// Seeding the generator before each fill makes the noise repeat from run to run. Noise hardly
// compresses, so the encoded size stays near w * h * 3 bytes, which the tests that run out of disk
// space count on.
cv::Mat random_bgr(int w, int h, unsigned seed)
{
    cv::Mat m(h, w, CV_8UC3);
    cv::theRNG().state = seed;
    // The upper bound is exclusive: the bytes run from 0 to 255.
    cv::randu(m, 0, 256);
    return m;
}

// Black and white squares of `cell` pixels.
cv::Mat checker_bgr(int w, int h, int cell)
{
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Cells whose column and row add up to an even number are black. With a cell of 2, row
            // 0 begins black, black, white, white, and a one-pixel image is a single black pixel.
            const std::uint8_t v = ((x / cell + y / cell) % 2) ? 255 : 0;
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(v, v, v);
        }
    return m;
}

// A smooth colour ramp: what JPEG keeps well.
cv::Mat ramp_bgr(int w, int h)
{
    // Blue climbs with x and green falls with y, while red stays at 120. For 203 by 97 pixels,
    // blue ends at 40 + 149 = 189 and green at 200 - 118 = 82, so nothing leaves the byte range.
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(40 + 150 * x / w),
                                              static_cast<std::uint8_t>(200 - 120 * y / h), 120);
    return m;
}

// Gives the pixels in the order in which the inspected PDF pages hold their samples: red first,
// rows from the top, no padding between rows.
std::vector<std::uint8_t> rgb_bytes(const cv::Mat& bgr)
{
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    // The matrix was just allocated by cvtColor, so its rows are contiguous and one pointer range
    // covers them all. A view into a larger image would not allow this.
    return std::vector<std::uint8_t>(rgb.data, rgb.data + rgb.total() * 3);
}

// The objects a cross-reference table names, each checked to begin where the table says,
// and the stream data of the image objects (by their /Filter) in page order.
struct FileLayout {
    // The count as the table states it, including entry 0, which is no object.
    std::size_t objects = 0;
    // One text per mismatch. An empty list means the table, the offsets and the trailer agree.
    std::vector<std::string> problems;
    std::vector<std::string> dct_streams;
};

// Reads the file from its end, as a PDF reader does: startxref gives the table, the table gives
// the objects. It expects this writer's exact layout, not PDF in general, and a number that cannot
// be parsed throws and so fails the test.
FileLayout read_layout(const std::string& bytes)
{
    FileLayout layout;
    // Searching from the back finds the last marker, the one that counts, even if the same bytes
    // occur in image data.
    const std::size_t sx = bytes.rfind("startxref\n");
    if (sx == std::string::npos) {
        layout.problems.push_back("no startxref");
        return layout;
    }
    // "startxref\n" is 10 characters long; the number after it is read up to the line end.
    const std::size_t xref = std::stoull(bytes.substr(sx + 10));
    if (bytes.compare(xref, 5, "xref\n") != 0) {
        layout.problems.push_back("startxref does not point at the table");
        return layout;
    }
    // The table begins "xref\n0 28\n" for 28 entries, say. Skipping 7 characters passes "xref\n"
    // and "0 " to reach the count, and the entries start after that line's end.
    std::size_t at = bytes.find('\n', xref + 5) + 1;
    const std::size_t count = std::stoull(bytes.substr(xref + 7));
    layout.objects = count;
    // An entry is exactly 20 bytes: ten digits of offset, a space, five of generation, a space,
    // the letter n or f, then a space and a newline. The step sits in the loop header so that a
    // malformed entry, left by continue, still moves on to the next one.
    for (std::size_t n = 0; n < count; ++n, at += 20) {
        const std::string entry = bytes.substr(at, 20);
        if (entry.size() != 20 || entry.compare(17, 3, n ? "n \n" : "f \n") != 0) {
            layout.problems.push_back("entry " + std::to_string(n) + " is malformed");
            continue;
        }
        // Entry 0 is the head of the list of free objects and has no offset to check.
        if (n == 0)
            continue;
        const std::size_t offset = std::stoull(entry.substr(0, 10));
        const std::string head = std::to_string(n) + " 0 obj\n";
        if (bytes.compare(offset, head.size(), head) != 0)
            layout.problems.push_back("object " + std::to_string(n) + " is not at its offset");
    }
    // The search starts behind the last entry, and /Size must repeat the table's count.
    if (bytes.find("trailer\n<</Size " + std::to_string(count) + "/Root 1 0 R>>", at) == std::string::npos)
        layout.problems.push_back("trailer");
    // The searched text is 25 characters long, so the length is read right behind it; the 10
    // characters of ">>\nstream\n" lead to the data.
    for (std::size_t p = 0; (p = bytes.find("/Filter/DCTDecode/Length ", p)) != std::string::npos;) {
        const std::size_t length = std::stoull(bytes.substr(p + 25));
        const std::size_t data = bytes.find(">>\nstream\n", p) + 10;
        layout.dct_streams.push_back(bytes.substr(data, length));
        // Jumping over the data keeps image bytes from being taken for another dictionary.
        p = data + length;
    }
    return layout;
}

// MuPDF opens the file as it is written: no repair of its structure was needed.
bool opens_without_repair(const std::string& path)
{
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = mu::open_pdf(ctx, path);
    const int pages = mu::count_pages(ctx, doc.get());
    // MuPDF may put off a repair until a broken object is needed, so the pages are loaded before
    // it is asked.
    for (int i = 0; i < pages; ++i)
        mu::load_page(ctx, doc.get(), i);
    return !mu::was_repaired(doc.get());
}

class LabelOutputTest : public ::testing::Test {
protected:
    // Runs before each test, so the tests share no files and may list or count what is in their
    // folder.
    void SetUp() override { dir = test::make_temp_dir("labels"); }
    std::string path(const std::string& name) const { return path_to_utf8(path_from_utf8(dir) / path_from_utf8(name)); }
    std::string dir;
};

// A label whose data went to the temporary file has a spool; one kept in memory has a null pointer
// there.
std::size_t spooled_count(const LabelSet& labels)
{
    return static_cast<std::size_t>(
        std::count_if(labels.entries().begin(), labels.entries().end(), [](const auto& e) { return e->spool != nullptr; }));
}

}  // namespace

TEST_F(LabelOutputTest, WrittenFileOpensWithItsPageSizesAndImagesTable)
{
    // The odd widths test the padding of 1-bit rows. 13 pixels take 2 bytes with 3 bits unused,
    // 1001 pixels take 126 bytes with 7 unused; a wrong row length would shift the rows that
    // follow.
    struct Case {
        const char* name;
        cv::Mat image;
        bool bilevel;  // stored as 1-bit gray when lossless
    } cases[] = {
        {"colour noise, odd size", random_bgr(131, 77, 21), false},
        {"colour, one pixel", random_bgr(1, 1, 22), false},
        {"colour ramp, odd size", ramp_bgr(203, 97), false},
        {"black and white, rows of 13 pixels", checker_bgr(13, 7, 2), true},
        {"black and white, one pixel", checker_bgr(1, 1, 1), true},
        {"black and white, wide odd rows", checker_bgr(1001, 33, 5), true},
    };
    std::vector<cv::Mat> images;
    for (const Case& c : cases)
        images.push_back(c.image);
    // Encoded once and written four times, so resolution and quality are applied by the writing
    // alone.
    const LabelSet labels(detail::encode_images(images));
    for (const int dpi : {600, 203}) {
        for (const bool jpeg : {false, true}) {
            SCOPED_TRACE(std::to_string(dpi) + (jpeg ? " dpi, compressed" : " dpi, high"));
            const std::string out = path("out.pdf");
            detail::write_label_pdf(dpi, labels, jpeg ? PdfQuality::Compressed : PdfQuality::Lossless, out);
            const std::string bytes = test::read_file_bytes(out);
            const FileLayout layout = read_layout(bytes);
            EXPECT_EQ(layout.problems, std::vector<std::string>{});
            // The third of the fixed three is the free entry 0. Six labels give 3 + 4 * 6 = 27.
            EXPECT_EQ(layout.objects, 3 + 4 * std::size(cases)) << "catalog, page tree and four objects a label";
            EXPECT_TRUE(opens_without_repair(out));
            const auto pages = test::inspect_image_pages(out);
            ASSERT_EQ(pages.size(), std::size(cases));
            // The loop below indexes the streams by page, so a missing one has to stop the test
            // here.
            if (jpeg)
                ASSERT_EQ(layout.dct_streams.size(), std::size(cases));
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                SCOPED_TRACE(c.name);
                // The MediaBox holds exactly the float of the label's size in points.
                EXPECT_EQ(static_cast<float>(pages[i].mediabox_w), static_cast<float>(c.image.cols * 72.0 / dpi));
                // The ramp of 203 by 97 pixels is 24.36 by 11.64 points at 600 dpi, and 72 by
                // about 34.4 points at 203 dpi.
                EXPECT_EQ(static_cast<float>(pages[i].mediabox_h), static_cast<float>(c.image.rows * 72.0 / dpi));
                EXPECT_EQ(pages[i].width, c.image.cols);
                EXPECT_EQ(pages[i].height, c.image.rows);
                if (jpeg) {
                    EXPECT_EQ(pages[i].filter, "DCTDecode");
                    // Black and white labels are no exception here: 1-bit gray is expected only
                    // when the quality is lossless.
                    EXPECT_EQ(pages[i].colorspace, "DeviceRGB");
                    ASSERT_EQ(pages[i].components, 3);
                    // The stream is a JPEG of the label, which MuPDF decodes as a JPEG
                    // decoder does.
                    const std::string& data = layout.dct_streams[i];
                    const cv::Mat decoded =
                        cv::imdecode(std::vector<std::uint8_t>(data.begin(), data.end()), cv::IMREAD_COLOR);
                    ASSERT_EQ(decoded.size(), c.image.size());
                    EXPECT_EQ(pages[i].samples, rgb_bytes(decoded));
                    // Index 2 is the ramp, so this depends on the order of the cases. Noise and
                    // hard edges lose too much in JPEG to be held to such a bound.
                    if (i == 2)
                        EXPECT_LE(cv::norm(decoded, c.image, cv::NORM_INF), 8.0) << "the ramp is kept";
                } else if (c.bilevel) {
                    EXPECT_EQ(pages[i].filter, "FlateDecode");
                    EXPECT_EQ(pages[i].colorspace, "DeviceGray");
                    EXPECT_EQ(pages[i].bits_per_component, 1);
                    ASSERT_EQ(pages[i].components, 1);
                    cv::Mat gray;
                    // The three channels are equal, so the gray value is again 0 or 255. The
                    // samples are compared as one byte a pixel although the file stores one bit.
                    cv::cvtColor(c.image, gray, cv::COLOR_BGR2GRAY);
                    EXPECT_EQ(pages[i].samples, std::vector<std::uint8_t>(gray.datastart, gray.dataend));
                } else {
                    EXPECT_EQ(pages[i].filter, "FlateDecode");
                    EXPECT_EQ(pages[i].colorspace, "DeviceRGB");
                    EXPECT_EQ(pages[i].bits_per_component, 8);
                    EXPECT_EQ(pages[i].samples, rgb_bytes(c.image));
                }
            }
        }
    }
}

// Heights run from 16 to 20 in turn, so two neighbours that changed places already differ in size
// before their colours are compared.
TEST_F(LabelOutputTest, JpegLabelsMadeInParallelAreWrittenInTheirOrder)
{
    // More labels than are encoded at once, each a flat colour of its own.
    std::vector<cv::Mat> images;
    for (int i = 0; i < 70; ++i)
        images.push_back(cv::Mat(16 + i % 5, 24, CV_8UC3, cv::Scalar(3 * i, 250 - 3 * i, (7 * i) % 256)));
    const std::string out = path("many.pdf");
    detail::write_label_pdf(600, LabelSet(detail::encode_images(images)), PdfQuality::Compressed, out);
    auto pages = test::inspect_image_pages(out);
    ASSERT_EQ(pages.size(), images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        ASSERT_EQ(pages[i].height, images[i].rows) << i;
        // The matrix only wraps the page's samples without copying them, so the pages must outlive
        // it and cannot be const.
        cv::Mat page(pages[i].height, pages[i].width, CV_8UC3, pages[i].samples.data());
        cv::Mat bgr;
        cv::cvtColor(page, bgr, cv::COLOR_RGB2BGR);
        // A tolerance of 4 allows for JPEG rounding and still tells labels apart: neighbours
        // differ by 7 in red (more where it wraps at 256), and labels further apart by at least 6
        // in blue.
        EXPECT_LE(cv::norm(bgr, images[i], cv::NORM_INF), 4.0) << "page " << i;
    }
}

TEST_F(LabelOutputTest, SpooledLabelsGiveTheSameImagesAndTheSameFileTable)
{
    // Label sheets (black and white once thresholded) and a colour page.
    const std::string file = path("sheets.pdf");
    std::vector<test::FixturePage> pages = {test::label_sheet_page(1), test::label_sheet_page(2),
                                            test::label_sheet_page(3)};
    test::FixturePage colour;
    colour.content = "0.9 0.2 0.1 rg 50 50 400 300 re f 0.1 0.3 0.8 rg 100 500 300 200 re f";
    pages.push_back(colour);
    test::write_fixture_pdf(file, pages);
    // The upper and the lower half of the page: four pages with two areas each make the 8 labels
    // checked below.
    const RelativeRectList rects = {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}};
    const int dpi = 200;

    struct Case {
        const char* name;
        bool threshold;
        // 0 sends all labels to the file. The other values have to fall between the first label's
        // data and the whole job's, since the checks want some labels in each place; pages of
        // another size may need other values.
        std::size_t spool_threshold;
        bool all_spooled;
    } cases[] = {{"thresholded, every label in the file", true, 0, true},
                 {"thresholded, the first labels in memory", true, 20000, false},
                 {"colour, every label in the file", false, 0, true},
                 {"colour, the first labels in memory", false, 300000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detail::EngineOptions options;
        options.enable_threshold = c.threshold;
        options.workers = 3;
        // Made with the default threshold, which this job is expected to stay under. It is the
        // reference for the spooled run, whose options differ in nothing else.
        const LabelSet held(detail::run_engine(dpi, dpi / 72.0, file, rects, options));
        options.spool_threshold = c.spool_threshold;
        const LabelSet spooled(detail::run_engine(dpi, dpi / 72.0, file, rects, options));
        ASSERT_EQ(held.size(), 8u);
        ASSERT_EQ(spooled.size(), held.size());
        EXPECT_EQ(spooled_count(held), 0u) << "a small job stays in memory";
        if (c.all_spooled) {
            EXPECT_EQ(spooled_count(spooled), spooled.size());
        } else {
            EXPECT_GT(spooled_count(spooled), 0u);
            EXPECT_LT(spooled_count(spooled), spooled.size());
        }
        // Where the data lies must not show: size, guard result, 1-bit flag and pixels are
        // compared label by label.
        EXPECT_EQ(spooled.encoded_bytes(), held.encoded_bytes());
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_EQ(spooled.guard_outcome(i), held.guard_outcome(i));
            EXPECT_EQ(spooled.entries()[i]->bilevel, held.entries()[i]->bilevel);
            EXPECT_TRUE(same_pixels(label_image(spooled, i), label_image(held, i))) << i;
        }
        // Several threads read the file at once (printing and a preview, say).
        std::vector<int> differing(4, 0);
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&, t] {
                // Thread t begins at label t, so the threads ask for different parts of the file
                // at the same moment and a shared read position would mix them up.
                for (std::size_t i = 0; i < held.size(); ++i)
                    differing[t] += !same_pixels(label_image(spooled, (i + t) % held.size()),
                                                 label_image(held, (i + t) % held.size()));
            });
        // The counters may be read only after all the threads have ended.
        for (std::thread& r : readers)
            r.join();
        EXPECT_EQ(differing, std::vector<int>(4, 0));
        // Lossless and compressed output use the label data differently, so both must come out
        // byte for byte the same from either source.
        for (const PdfQuality quality : {PdfQuality::Lossless, PdfQuality::Compressed}) {
            detail::write_label_pdf(dpi, held, quality, path("held.pdf"));
            detail::write_label_pdf(dpi, spooled, quality, path("spooled.pdf"));
            EXPECT_EQ(test::read_file_bytes(path("spooled.pdf")), test::read_file_bytes(path("held.pdf"))) << choice_text(quality);
        }
    }
}

TEST_F(LabelOutputTest, SpoolThatCannotBeMadeOrWrittenKeepsTheDataInMemoryTable)
{
    std::vector<cv::Mat> images;
    for (unsigned i = 0; i < 6; ++i)
        images.push_back(random_bgr(40, 30, 100 + i));
    const LabelSet reference(detail::encode_images(images, 1));
    detail::write_label_pdf(600, reference, PdfQuality::Lossless, path("reference.pdf"));
    const std::string expected = test::read_file_bytes(path("reference.pdf"));

    // Room for the first two labels' data and part of the third.
    const std::uint64_t two_labels = reference.entries()[0]->png_size() + reference.entries()[1]->png_size() + 100;
    struct Case {
        const char* name;
        std::string tmpdir;             // empty: the usual one
        std::uint64_t file_size_limit;  // 0: none
        bool some_spooled;
    } cases[] = {{"no temporary folder", path("missing/folder"), 0, false},
                 {"the disk fills up after two labels", "", two_labels, true},
                 {"the disk is full", "", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled inside the block below but used after it. The folder and the size limit have to
        // be gone by then, or writing out.pdf would fail as well.
        std::optional<LabelSet> made;
        {
            std::optional<test::TemporaryFolder> folder;
            if (!c.tmpdir.empty())
                folder.emplace(c.tmpdir);
            // Past the limit a write fails as on a full disk.
            std::optional<test::FileSizeLimit> limit;
            if (c.file_size_limit) {
                limit.emplace(c.file_size_limit);
                // Where the limit cannot be set, only this case is left out; the remaining ones
                // still run.
                if (!limit->active()) {
                    std::printf("skipped: no file size limit on this system\n");
                    continue;
                }
            }
            // The threshold of 0 asks for all labels in the file, so whatever stays in memory is
            // there because the file failed.
            made.emplace(detail::encode_images(images, 1, 0));
        }
        const LabelSet& labels = *made;

        ASSERT_EQ(labels.size(), images.size());
        const std::size_t spooled = spooled_count(labels);
        if (c.some_spooled) {
            EXPECT_EQ(spooled, 2u);
            // The spool remembers why it stopped, and the two labels already in it still refer to
            // it and stay readable.
            EXPECT_NE(labels.entries()[0]->spool->failure(), "");
            // After the failure nothing more is tried: the rest stays in memory.
            for (std::size_t i = 0; i < labels.size(); ++i)
                EXPECT_EQ(labels.entries()[i]->spool != nullptr, i < 2) << i;
        } else {
            EXPECT_EQ(spooled, 0u);
        }
        EXPECT_EQ(labels.encoded_bytes(), reference.encoded_bytes());
        // The third label matters most in the second case: part of it may have reached the file,
        // yet it must come whole from memory.
        for (std::size_t i = 0; i < labels.size(); ++i)
            EXPECT_TRUE(same_pixels(label_image(labels, i), images[i])) << i;
        detail::write_label_pdf(600, labels, PdfQuality::Lossless, path("out.pdf"));
        EXPECT_EQ(test::read_file_bytes(path("out.pdf")), expected);
    }
}

TEST_F(LabelOutputTest, TemporaryFileHasNoNameAndReadsBackAtAnyOffset)
{
    const std::string folder = path("tmp");
    fs::create_directory(folder);
    std::string error;
    std::unique_ptr<detail::NativeFile> file;
    {
        // Only the creation takes place in this folder, so the folder can be checked for a
        // directory entry afterwards.
        const test::TemporaryFolder in(folder);
        file = detail::NativeFile::temporary(error);
    }
    ASSERT_TRUE(file) << error;
    EXPECT_TRUE(fs::is_empty(folder)) << "the file is nameless from the start";

    const std::string a(70000, 'a'), b = "bbbb";
    ASSERT_TRUE(file->write_at(0, a.data(), a.size(), error)) << error;
    ASSERT_TRUE(file->write_at(a.size(), b.data(), b.size(), error)) << error;
    std::string back(6, '?');
    // The read begins two bytes before the border between the two writes: two a's, then the four
    // b's.
    ASSERT_TRUE(file->read_at(a.size() - 2, back.data(), back.size()));
    EXPECT_EQ(back, "aabbbb");
    // The file ends at 70004, so only 4 of the 6 bytes asked for exist at 70000. A short read
    // counts as a failure, not as a partial success.
    EXPECT_FALSE(file->read_at(a.size(), back.data(), back.size())) << "past the end";
    EXPECT_TRUE(file->close(error)) << error;

    // A file where a folder is: the system's reason.
    EXPECT_FALSE(detail::NativeFile::create(folder, error));
    EXPECT_NE(error, "");
}

TEST_F(LabelOutputTest, AWriteThatFailsPartWayLeavesTheOldFileAndNoTemporaryFile)
{
    std::vector<cv::Mat> images;
    for (unsigned i = 0; i < 4; ++i)
        images.push_back(random_bgr(90, 60, 200 + i));  // about 16 KB of data each
    const LabelSet labels(detail::encode_images(images));
    const std::string out = path("CROPPED_x.pdf");
    // The old file holds one label, not four, so a replaced file could not pass for the old one.
    detail::write_label_pdf(600, LabelSet(detail::encode_images({images[0]})), PdfQuality::Lossless, out);
    const std::string before = test::read_file_bytes(out);

    for (const PdfQuality quality : {PdfQuality::Lossless, PdfQuality::Compressed}) {
        SCOPED_TRACE(std::string(choice_text(quality)));
        // If nothing is thrown, this text fails the check below and says why.
        std::string message = "<no error>";
        {
            const test::FileSizeLimit limit(20000);  // the disk fills up during the second label
            if (!limit.active())
                GTEST_SKIP() << "no file size limit on this system";
            try {
                detail::write_label_pdf(600, labels, quality, out);
            } catch (const std::exception& e) {
                message = e.what();
            }
        }
        // rfind with position 0 tests whether the message starts with this text.
        EXPECT_EQ(message.rfind("Dosya yazılamadı: " + out + ": ", 0), 0u) << message;
        EXPECT_GT(message.size(), ("Dosya yazılamadı: " + out + ": ").size()) << "the system's reason";
        EXPECT_EQ(test::read_file_bytes(out), before);
        std::vector<std::string> names;
        // Lists the whole folder: a temporary file left under whatever name would show up.
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"CROPPED_x.pdf"});
    }
}

TEST(OutputName, NumberGoesBeforeTheExtensionOfTheFileName)
{
    // Number 1 leaves the path alone. Otherwise the number goes before the last dot of the file
    // name; dots in folder names do not count, with either kind of slash, and neither does a
    // leading dot. A number already in the name is not counted up but gets another one behind it.
    struct Case {
        const char* path;
        int n;
        const char* expected;
    } cases[] = {
        {"/o/CROPPED_x.pdf", 1, "/o/CROPPED_x.pdf"},
        {"/o/CROPPED_x.pdf", 2, "/o/CROPPED_x (2).pdf"},
        {"/o/CROPPED_x.pdf", 10, "/o/CROPPED_x (10).pdf"},
        {"/o/CROPPED_fatura.2024.pdf", 3, "/o/CROPPED_fatura.2024 (3).pdf"},
        {"/o/CROPPED_x (2).pdf", 2, "/o/CROPPED_x (2) (2).pdf"},
        {"/o.d/CROPPED_x", 2, "/o.d/CROPPED_x (2)"},
        {"C:\\Çıktı.v\\CROPPED_ş", 4, "C:\\Çıktı.v\\CROPPED_ş (4)"},
        {"C:\\o\\CROPPED_ş.pdf", 2, "C:\\o\\CROPPED_ş (2).pdf"},
        {"/o/.pdf", 2, "/o/.pdf (2)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velmaris::numbered_output_path(c.path, c.n), c.expected) << c.path << " " << c.n;
}

TEST(OutputName, NamesTheOutputsTakeAreKnownInAnyLetterCase)
{
    // The name must start with CROPPED_ and end in .pdf, and nothing is required in between.
    const struct {
        const char* name;
        bool output;
    } cases[] = {
        {"CROPPED_a.pdf", true},          {"CROPPED_a (2).pdf", true}, {"cropped_a.PDF", true},
        {"CROPPED_CROPPED_a.pdf", true},  {"CROPPED_.pdf", true},      {"CROPPED_a.pdf.tmp", false},
        {"a_CROPPED_.pdf", false},        {"CROPPED.pdf", false},      {"CROPPED_a.txt", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velmaris::has_output_name(c.name), c.output) << c.name;
}

TEST_F(LabelOutputTest, ANewOutputTakesTheFirstFreeNameAndNeverReplacesWhatIsThere)
{
    const LabelSet labels(detail::encode_images({random_bgr(40, 30, 7)}));
    detail::write_label_pdf(600, labels, PdfQuality::Lossless, path("expected.pdf"));
    const std::string expected = test::read_file_bytes(path("expected.pdf"));
    // Removed so that the count of files at the end covers only the outputs and the obstacles.
    fs::remove(path("expected.pdf"));

    test::write_file_bytes(path("CROPPED_x.pdf"), "yesterday");
    fs::create_directory(path("CROPPED_x (2).pdf"));
    // fs::exists follows links and would call this name free.
    fs::create_symlink(path("nowhere"), path("CROPPED_x (3).pdf"));  // a dangling link is taken too
    EXPECT_EQ(detail::write_new_label_pdf(600, labels, PdfQuality::Lossless, path("CROPPED_x.pdf")), path("CROPPED_x (4).pdf"));
    EXPECT_EQ(detail::write_new_label_pdf(600, labels, PdfQuality::Lossless, path("CROPPED_x.pdf")), path("CROPPED_x (5).pdf"));
    EXPECT_EQ(test::read_file_bytes(path("CROPPED_x.pdf")), "yesterday");
    EXPECT_TRUE(fs::is_directory(path("CROPPED_x (2).pdf")));
    // Nothing was written through the link to its target.
    EXPECT_FALSE(fs::exists(path("nowhere")));
    EXPECT_EQ(test::read_file_bytes(path("CROPPED_x (4).pdf")), expected);
    EXPECT_EQ(test::read_file_bytes(path("CROPPED_x (5).pdf")), expected);
    // A free name is taken as it stands.
    EXPECT_EQ(detail::write_new_label_pdf(600, labels, PdfQuality::Lossless, path("CROPPED_y.pdf")), path("CROPPED_y.pdf"));
    // Expected are the file, the folder and the link set up above, plus outputs (4), (5) and
    // CROPPED_y. A leftover temporary file adds 100, so it cannot make up for a missing output.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        files += e.path().filename().string().rfind(".velmaris-", 0) == 0 ? 100 : 1;
    EXPECT_EQ(files, 6u) << "no temporary file is left";
}

TEST_F(LabelOutputTest, OfTwoMovesToOneNameOnlyTheFirstTakesIt)
{
    std::string error;
    // Each file contains its own name, so the content tells which one was moved.
    for (const char* name : {"a.tmp", "b.tmp"})
        test::write_file_bytes(path(name), name);
    EXPECT_EQ(detail::NativeFile::move_no_replace(path("a.tmp"), path("out.pdf"), error), detail::NativeFile::Move::Done);
    EXPECT_EQ(detail::NativeFile::move_no_replace(path("b.tmp"), path("out.pdf"), error), detail::NativeFile::Move::Taken);
    EXPECT_EQ(test::read_file_bytes(path("out.pdf")), "a.tmp");
    EXPECT_EQ(test::read_file_bytes(path("b.tmp")), "b.tmp") << "the loser keeps its file";
    // A missing source is a failure, not a taken name, so a caller does not go on to the next
    // number.
    EXPECT_EQ(detail::NativeFile::move_no_replace(path("gone.tmp"), path("other.pdf"), error),
              detail::NativeFile::Move::Failed);
    EXPECT_NE(error, "");
}

// A full disk is named in the operator's words; the system's own text is the detail that
// only the log line gives.
TEST_F(LabelOutputTest, AFullDiskIsToldInTurkishWithTheSystemsTextAsDetail)
{
    const LabelSet labels(detail::encode_images({random_bgr(300, 200, 9)}));
    const std::string folder = path("dolu");
    fs::create_directory(folder);
    // Gives the error of one attempt, or nothing if the write succeeds. Exceptions of other types
    // pass through and fail the test.
    const auto failure = [&]() -> std::optional<PdfError> {
        try {
            detail::write_new_label_pdf(600, labels, PdfQuality::Lossless, folder + "/CROPPED_x.pdf");
        } catch (const PdfError& e) {
            return e;
        }
        return std::nullopt;
    };
    // The result is empty where no small file system could be set up; otherwise it holds what the
    // callback returned. The callback prints what differs, since only a bool comes back.
    const auto on_tmpfs = test::run_on_small_file_system(folder, 64 * 1024, [&] {
        if (!test::fill_file_system(folder + "/dolgu", 0))
            return false;
        const std::optional<PdfError> e = failure();
        if (!e) {
            std::fprintf(stderr, "the write did not fail\n");
            return false;
        }
        const bool ok = e->kind() == PdfErrorKind::write &&
                        e->reason() == "Dosya yazılamadı: " + folder + "/CROPPED_x.pdf: diskte yer kalmadı" &&
                        e->detail() == std::generic_category().message(ENOSPC);
        if (!ok)
            std::fprintf(stderr, "reason '%s', detail '%s'\n", e->reason().c_str(), e->detail().c_str());
        return ok;
    });
    if (on_tmpfs) {
        EXPECT_TRUE(*on_tmpfs) << "see the messages above";
        return;
    }
    // Without a file system of our own the file size limit fails the write the same way.
    const test::FileSizeLimit limit(1000);
    if (!limit.active())
        GTEST_SKIP() << "neither a small file system nor a file size limit here";
    // The noise image is about 180000 bytes raw, far beyond the limit of 1000. The system reports
    // another error here than for a full disk, so another reason and detail are expected.
    const std::optional<PdfError> e = failure();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->reason(), "Dosya yazılamadı: " + folder + "/CROPPED_x.pdf: dosya boyutu sınırı aşıldı");
    EXPECT_EQ(e->detail(), std::generic_category().message(EFBIG));
}
