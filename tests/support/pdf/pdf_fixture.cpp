/*
 * Describes test pages as PDF content streams plus images, has them written out through
 * write_fixture_pdf, and finds the corpus PDFs on disk. The page makers only fill in a
 * FixturePage; no file exists until one is passed to the writer. Scans are compressed row by row
 * here, so the uncompressed picture is never held in memory as a whole. The PNG helper likewise
 * wraps data that is already compressed, and the corpus functions ask corpus_dir again on each
 * call, so a changed environment variable takes effect at once.
 */
#include "pdf_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <zlib.h>

#include "core_types/utf8_path.h"

namespace velmaris::test {

FixturePage half_black_page(double width_pt, double height_pt)
{
    FixturePage page;
    page.width_pt = width_pt;
    page.height_pt = height_pt;
    char box[128];
    // PDF's origin is the bottom left corner, so the default 200 x 300 page gets "0 0 100.00
    // 300.00 re", its left half.
    std::snprintf(box, sizeof box, "0 0 0 rg 0 0 %.2f %.2f re f", width_pt / 2, height_pt);
    page.content = box;
    return page;
}

void write_simple_pdf(const std::string& path, int pages, double width_pt, double height_pt)
{
    write_fixture_pdf(path, std::vector<FixturePage>(static_cast<std::size_t>(pages), half_black_page(width_pt, height_pt)));
}

// Builds the new version beside the target, reads it into memory, then truncates the target and
// fills it, so the target is never replaced by another file.
void rewrite_simple_pdf_in_place(const std::string& path, int pages)
{
    const std::string made = path + ".new";
    write_simple_pdf(made, pages);
    std::string bytes;
    {
        std::ifstream in(path_from_utf8(made), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The reader's scope has ended, so the file is closed; Windows would refuse to remove it while
    // it is open.
    std::filesystem::remove(path_from_utf8(made));
    std::ofstream out(path_from_utf8(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings a failed write to light; the stream's destructor would swallow it.
    if (!out.flush())
        throw std::runtime_error("cannot rewrite " + path);
}

FixturePage scanned_a4_page(int dpi, int seed)
{
    FixtureRaster scan;
    // A point is 1/72 inch and fractions are cut off: 300 dpi gives 2480 x 3507 pixels.
    scan.width = static_cast<int>(595.276 * dpi / 72.0);
    scan.height = static_cast<int>(841.89 * dpi / 72.0);
    const std::size_t row_bytes = std::size_t(scan.width) * 3;
    std::vector<std::uint8_t> row(row_bytes);
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<std::uint8_t> out(1 << 16);
    for (int y = 0; y < scan.height; ++y) {
        // Bands are 64 rows high: rows 0-63 are 230, rows 64-127 are 40 + seed (45 for seed 5),
        // and so on.
        const std::uint8_t shade = static_cast<std::uint8_t>((y / 64) % 2 ? 40 + seed : 230);
        std::fill(row.begin(), row.end(), shade);
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row_bytes);
        // Only the last row finishes the stream; finishing earlier would end it before all rows
        // are in.
        const int flush = y + 1 == scan.height ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer may mean that deflate has more to give, so it is called again
        // until some room is left over.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            scan.flate.insert(scan.flate.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    FixturePage page;
    // An image fills the unit square, so the matrix stretches it to the page size.
    page.content = "q 595.276 0 0 841.89 0 0 cm /Im0 Do Q";
    page.images.push_back(std::move(scan));
    return page;
}

FixturePage label_sheet_page(int seed)
{
    // The generator's sequence is fixed by the standard but the distribution's is not, so a seed
    // repeats its sheet only within one standard library.
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> bar(1, 4);
    FixturePage page;
    std::string& c = page.content;
    char buf[256];
    for (int half = 0; half < 2; ++half) {
        const double y0 = half == 0 ? 421.0 : 0.0;
        std::snprintf(buf, sizeof buf, "2 w 30 %.2f 535 395 re S\n", y0 + 12);
        c += buf;
        // A 1-D barcode and a 2-D block code.
        c += "0 g ";
        double x = 60;
        bool black = true;
        // Black and white runs of 0.8 to 3.2 points alternate, starting with black; the last may
        // end slightly past 530.
        while (x < 530) {
            const double w = 0.8 * bar(rng);
            if (black) {
                std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f 120 re ", x, y0 + 40, w);
                c += buf;
            }
            black = !black;
            x += w;
        }
        // Each cell is 3 points wide and drawn on a coin flip, which makes a block of 90 x 90
        // points.
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 30; ++j)
                if (rng() & 1) {
                    std::snprintf(buf, sizeof buf, "%.2f %.2f 3 3 re ", 420.0 + 3 * i, y0 + 230.0 + 3 * j);
                    c += buf;
                }
        // One fill paints all the rectangles gathered since "0 g", bars and cells alike.
        c += "f\n";
        for (int line = 0; line < 8; ++line) {
            // Font sizes cycle through 10, 14 and 18, and the baselines are 22 points apart.
            std::snprintf(buf, sizeof buf, "BT /F1 %d Tf 60 %.2f Td (VELMARIS %d-%d SHIPMENT 00340434161234567890) Tj ET\n",
                          10 + line % 3 * 4, y0 + 180 + line * 22.0, seed, line);
            c += buf;
        }
    }
    return page;
}

namespace {

// Most significant byte first, as PNG stores its numbers: 0x01020304 becomes 1, 2, 3, 4.
void put_u32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back(std::uint8_t(x >> 24));
    v.push_back(std::uint8_t(x >> 16));
    v.push_back(std::uint8_t(x >> 8));
    v.push_back(std::uint8_t(x));
}

void put_chunk(std::vector<std::uint8_t>& v, const char* type, const std::uint8_t* data, std::size_t size)
{
    put_u32(v, static_cast<std::uint32_t>(size));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written.
    const std::size_t start = v.size();
    v.insert(v.end(), type, type + 4);
    if (size)
        v.insert(v.end(), data, data + size);
    put_u32(v, static_cast<std::uint32_t>(crc32(0, v.data() + start, static_cast<uInt>(v.size() - start))));
}

}  // namespace

// The data must already be a zlib stream of rows that each begin with a filter byte; nothing here
// checks it.
std::vector<std::uint8_t> png_file(const std::vector<std::uint8_t>& data, int width, int height)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> v(signature, signature + 8);
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, static_cast<std::uint32_t>(width));
    put_u32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bit, RGB, deflate, adaptive filters, no interlace
    put_chunk(v, "IHDR", ihdr.data(), ihdr.size());
    put_chunk(v, "IDAT", data.data(), data.size());
    put_chunk(v, "IEND", nullptr, 0);
    return v;
}

std::string corpus_dir()
{
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("VELMARIS_CORPUS_DIR"); env && *env)
        return env;
    return VELMARIS_DEFAULT_CORPUS_DIR;
}

std::string corpus_missing_message()
{
    return "corpus test skipped: no corpus at " + corpus_dir() +
           " (set VELMARIS_CORPUS_DIR to the folder holding pdfjs/ and carrier-labels/)";
}

std::vector<std::string> corpus_files(const std::string& sub)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path dir = fs::path(corpus_dir()) / sub;
    // With an error code a missing folder gives an empty list instead of an exception.
    if (!fs::is_directory(dir, ec))
        return files;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string ext = entry.path().extension().string();
        // Lower case lets "A.PDF" match too; tolower needs an unsigned char because negative
        // values are undefined.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (entry.is_regular_file() && ext == ".pdf")
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace velmaris::test
