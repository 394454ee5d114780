// The print job through Wine's spooler and PostScript driver into a private CUPS daemon
// (printer-cups-test.sh). Two phases:
//   print <dir>        prints known labels as a few jobs and writes <dir>/manifest.txt with
//                      the placement each page should have;
//   check <dir> <job>  reads that job's pages as Ghostscript rendered them (<dir>/job<k>-<n>.ppm)
//                      and compares where the label landed, and which way it was turned.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_printer/dib_image.h"
#include "core_printer/print_job.h"
#include "core_printer/print_system.h"
#include "win_printer_fixture.h"

using namespace velmaris;
using namespace velmaris::wintest;

namespace {

// A solid black label with a red block in its top-left and a green block in its top-right
// corner, so that the turn (and any mirroring) shows on the page.
class TestLabel : public PrintImage {
public:
    // The five extra bytes make the row step differ from width * 3: a label 1200 wide has rows of
    // 3605 bytes. Code that ignores the stride would draw a slanted picture.
    TestLabel(int width, int height) : m_w(width), m_h(height), m_stride(static_cast<std::size_t>(width) * 3 + 5)
    {
        // Zero in all three channels is black, so the two loops below need to set just one channel
        // per corner pixel. On a 1200 x 800 label red fills columns 0 to 299 and green columns 900
        // to 1199, both in rows 0 to 199.
        m_pixels.assign(m_stride * static_cast<std::size_t>(height), 0);
        for (int y = 0; y < height / 4; ++y)
            for (int x = 0; x < width / 4; ++x) {
                m_pixels[y * m_stride + x * 3 + 0] = 255;                     // red
                m_pixels[y * m_stride + (width - 1 - x) * 3 + 1] = 255;       // green
            }
    }
    int columns() const override { return m_w; }
    int rows() const override { return m_h; }
    // The raster returned points into this label's own vectors, so the label has to outlive its
    // use, and a later turned call overwrites m_turned. print_phase keeps the labels alive until
    // run_print_job has returned.
    PrintSystem::Raster prepare(const ImagePlacement& placement, const PrintSystem::DeviceMetrics&) override
    {
        if (!placement.rotate)
            return {PrintSystem::Format::rgb, m_pixels.data(), m_w, m_h, m_stride};  // padded rows on purpose
        // Clockwise: the new row r, column c is the old row (h - 1 - c), column r.
        m_turned.assign(static_cast<std::size_t>(m_w) * m_h * 3, 0);
        // For a 600 x 900 label the old top-left pixel lands in row 0, column 899, the top-right
        // corner of a 900 x 600 raster. check_phase looks for the red block there when the page is
        // marked as turned.
        for (int r = 0; r < m_w; ++r)
            for (int c = 0; c < m_h; ++c)
                for (int k = 0; k < 3; ++k)
                    m_turned[(static_cast<std::size_t>(r) * m_h + c) * 3 + k] =
                        m_pixels[static_cast<std::size_t>(m_h - 1 - c) * m_stride + r * 3 + k];
        // Columns and rows change places here, and the rows are packed, so the stride is exactly
        // three bytes per old row.
        return {PrintSystem::Format::rgb, m_turned.data(), m_h, m_w, static_cast<std::size_t>(m_h) * 3};
    }

private:
    int m_w, m_h;
    std::size_t m_stride;
    std::vector<unsigned char> m_pixels, m_turned;
};

// The real print system, watched: what was opened and closed, and the page the DC gave.
class Watched : public PrintSystem {
public:
    explicit Watched(std::shared_ptr<PrintSystem> real) : m_real(std::move(real)) {}
    int opened = 0, closed = 0, created = 0, deleted = 0, orientation_sets = 0;
    bool devmode_obtained = false;
    DeviceMetrics metrics;
    int phys_w = 0, phys_h = 0, off_x = 0, off_y = 0;

    bool is_supported() const override { return m_real->is_supported(); }
    void enumerate_printers(std::vector<std::string>& names) override { m_real->enumerate_printers(names); }
    std::optional<std::string> default_printer() override { return m_real->default_printer(); }
    PrinterHandle open_printer(const std::string& name) override
    {
        PrinterHandle h = m_real->open_printer(name);
        // Counted only after the real call has returned, so an open that throws leaves the counter
        // alone. The closing balance and the unknown-printer check in print_phase depend on this.
        ++opened;
        return h;
    }
    std::optional<DevMode> read_devmode(PrinterHandle p) override
    {
        auto d = m_real->read_devmode(p);
        devmode_obtained = d.has_value();
        return d;
    }
    void set_devmode_orientation(DevMode& d, Orientation o) override
    {
        // The counter runs on over all jobs; print_phase takes the difference around each job.
        ++orientation_sets;
        m_real->set_devmode_orientation(d, o);
    }
    DeviceContext create_dc(const std::string& name, const DevMode* d) override
    {
        DeviceContext dc = m_real->create_dc(name, d);
        ++created;
        return dc;
    }
    DeviceMetrics device_metrics(DeviceContext dc) override
    {
        // Keeps the values of the latest call, so print_phase has to use them before it starts the
        // next job.
        metrics = m_real->device_metrics(dc);
        // The paper around the printable area, to find the area on the rendered page.
        HDC hdc = reinterpret_cast<HDC>(dc.value);
        // The physical size takes in the unprintable border, and the offsets say where the
        // printable area begins within it. check_phase needs the offsets to turn page pixels into
        // device coordinates.
        phys_w = GetDeviceCaps(hdc, PHYSICALWIDTH);
        phys_h = GetDeviceCaps(hdc, PHYSICALHEIGHT);
        off_x = GetDeviceCaps(hdc, PHYSICALOFFSETX);
        off_y = GetDeviceCaps(hdc, PHYSICALOFFSETY);
        return metrics;
    }
    void start_doc(DeviceContext dc, const std::string& t) override { m_real->start_doc(dc, t); }
    void start_page(DeviceContext dc) override { m_real->start_page(dc); }
    void draw_raster(DeviceContext dc, const Raster& r, int l, int t, int rt, int b) override
    {
        m_real->draw_raster(dc, r, l, t, rt, b);
    }
    void end_page(DeviceContext dc) override { m_real->end_page(dc); }
    void end_doc(DeviceContext dc) override { m_real->end_doc(dc); }
    void close_printer(PrinterHandle p) override
    {
        m_real->close_printer(p);
        ++closed;
    }
    void delete_dc(DeviceContext dc) override
    {
        m_real->delete_dc(dc);
        ++deleted;
    }

private:
    std::shared_ptr<PrintSystem> m_real;
};

// The two strings go through choice_from_text as they stand, so a job can also hold a spelling
// that is not recognised.
struct Job {
    const char* orientation;
    const char* mode;
    int margin_mm;
    std::vector<std::pair<int, int>> labels;  // columns x rows, 600 dpi
    int expect_paper;                          // 1 landscape, 0 portrait
};

// Both "auto" jobs mix a wide and a tall label, and the paper expected matches the shape of the
// first: landscape for 1800 x 1200, portrait for 600 x 1000.
const std::vector<Job> JOBS{
    {"portrait", "fit", 5, {{1200, 800}, {600, 900}, {700, 700}}, 0},
    {"landscape", "fill", 0, {{600, 900}, {1500, 600}}, 1},
    {"auto", "actual", 10, {{1800, 1200}, {900, 1350}}, 1},
    {"auto", "fit", 0, {{600, 1000}, {1000, 600}}, 0},
    {"Landscape", "fit", 3, {{1000, 600}}, 0},  // not a known value: the printer's portrait stays
};

std::wstring windows_path(const std::wstring& unix_path)
{
    // Wine maps drive Z: to the Unix root by default, so /tmp/out becomes Z:\tmp\out.
    std::wstring p = L"Z:" + unix_path;
    for (wchar_t& c : p)
        if (c == L'/')
            c = L'\\';
    return p;
}

std::string job_title(std::size_t k) { return "Velmaris - sınama-" + std::to_string(k) + " ğüş.pdf"; }

// A raster through the print system's DIB code and GDI and back: drawn 1:1 by draw_raster
// into a memory DC over a 24-bit DIB section, whose pixels are then read.
struct DibCase {
    const char* name;
    PrintSystem::Format format;
    int width, height;
    std::size_t extra_stride;  // bytes past each row of the given raster
};

// Pixel (x, y) of the case's raster as a colour: every pixel differs from its neighbours
// across and down, so a shifted, mirrored or upside-down row shows.
unsigned pattern_rgb(const DibCase& c, int x, int y)
{
    switch (c.format) {
    case PrintSystem::Format::bilevel:
        // Pixel (0, 0) gives 1 % 3, which is not 0, so it is black. The one-pixel case therefore
        // differs from the white bitmap it is drawn on, and a draw that does nothing is noticed.
        return ((x * 7 + y * 2 + (x / 5) + (y == 0 ? 1 : 0)) % 3 == 0) ? 0xFFFFFFu : 0u;
    case PrintSystem::Format::gray: {
        const unsigned v = static_cast<unsigned>((x * 37 + y * 101) % 256);
        // The gray value is repeated in all three channels so that it compares directly with a
        // pixel read back from the 24-bit bitmap. Pixel (1, 1) is 138, or 0x8A8A8A.
        return (v << 16) | (v << 8) | v;
    }
    case PrintSystem::Format::rgb:
        return (static_cast<unsigned>(x * 13 % 256) << 16) | (static_cast<unsigned>(y * 29 % 256) << 8) |
               static_cast<unsigned>((x + y) * 7 % 256);
    }
    return 0;
}

std::vector<unsigned char> pattern_raster(const DibCase& c, std::size_t& stride)
{
    // The caller needs this stride for its Raster as well, since it cannot be worked out from the
    // width alone.
    stride = packed_row_bytes(c.format, c.width) + c.extra_stride;
    // The bytes past each row hold ink on purpose: none of it may reach the page.
    std::vector<unsigned char> px(stride * static_cast<std::size_t>(c.height), 0x5A);
    for (int y = 0; y < c.height; ++y) {
        unsigned char* row = px.data() + static_cast<std::size_t>(y) * stride;
        // Bilevel pixels are set with OR, so the filler has to be cleared from the row's own bytes
        // first. Gray and rgb pixels overwrite whole bytes and need no clearing.
        if (c.format == PrintSystem::Format::bilevel)
            std::fill(row, row + packed_row_bytes(c.format, c.width), 0);
        for (int x = 0; x < c.width; ++x) {
            const unsigned v = pattern_rgb(c, x, y);
            switch (c.format) {
            case PrintSystem::Format::bilevel:
                // The leftmost pixel is the highest bit: x = 9 sets 0x40 in byte 1. Black pixels
                // leave their bit at 0.
                if (v)
                    row[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
                break;
            case PrintSystem::Format::gray:
                row[x] = static_cast<unsigned char>(v);
                break;
            case PrintSystem::Format::rgb:
                row[x * 3] = static_cast<unsigned char>(v >> 16);
                row[x * 3 + 1] = static_cast<unsigned char>(v >> 8);
                row[x * 3 + 2] = static_cast<unsigned char>(v);
                break;
            }
        }
        // A bilevel row's last byte past the width is ink too.
        if (c.format == PrintSystem::Format::bilevel && c.width % 8 != 0)
            row[packed_row_bytes(c.format, c.width) - 1] |= static_cast<unsigned char>(0xFF >> (c.width % 8));
    }
    return px;
}

// The widths sit on and beside byte and DWORD boundaries, where row padding changes. The extra
// stride in some cases makes the source rows differ from the DIB rows: 9 pixels at 1 bit take 3
// bytes here and 4 there.
const std::vector<DibCase> DIB_CASES{
    {"1 bit, one pixel", PrintSystem::Format::bilevel, 1, 1, 0},
    {"1 bit, 7 wide (part of a byte)", PrintSystem::Format::bilevel, 7, 3, 0},
    {"1 bit, 8 wide (one byte, padded to a DWORD)", PrintSystem::Format::bilevel, 8, 2, 0},
    {"1 bit, 9 wide (into a second byte)", PrintSystem::Format::bilevel, 9, 4, 1},
    {"1 bit, 31 wide", PrintSystem::Format::bilevel, 31, 5, 0},
    {"1 bit, 32 wide (a DWORD, no padding)", PrintSystem::Format::bilevel, 32, 3, 3},
    {"1 bit, 33 wide (padded to two DWORDs)", PrintSystem::Format::bilevel, 33, 6, 0},
    {"1 bit, 203 wide label row", PrintSystem::Format::bilevel, 203, 17, 2},
    {"8-bit gray, 5 wide (padded)", PrintSystem::Format::gray, 5, 4, 0},
    {"8-bit gray, 8 wide", PrintSystem::Format::gray, 8, 3, 1},
    {"24-bit, 3 wide (padded)", PrintSystem::Format::rgb, 3, 4, 0},
    {"24-bit, 4 wide", PrintSystem::Format::rgb, 4, 2, 5},
};

// Tests each case twice: first the layout that make_dib returns, then the pixels that draw_raster
// leaves in a bitmap. Both are compared with values computed here. It needs no printer, only a
// memory DC.
void dib_round_trip()
{
    std::shared_ptr<PrintSystem> system = make_platform_print_system();
    for (const DibCase& c : DIB_CASES) {
        const std::string what = std::string("DIB round trip, ") + c.name;
        std::size_t stride = 0;
        const std::vector<unsigned char> px = pattern_raster(c, stride);
        const PrintSystem::Raster raster{c.format, px.data(), c.width, c.height, stride};

        // The layout itself: bit depth, palette, DWORD rows, bottom row first.
        const DibImage dib = make_dib(raster);
        const int bits = c.format == PrintSystem::Format::bilevel ? 1 : c.format == PrintSystem::Format::gray ? 8 : 24;
        // Rounds the row's bits up to whole 32-bit units: 33 pixels at 1 bit give 64 / 32 = 2
        // units or 8 bytes, and 3 pixels at 24 bits give 103 / 32 = 3 units or 12 bytes.
        const std::size_t row = (static_cast<std::size_t>(c.width) * bits + 31) / 32 * 4;
        bool layout = dib.bit_count == bits && dib.row_bytes == row && dib.bits.size() == row * c.height &&
                      dib.palette.size() == (bits == 1 ? 2u : bits == 8 ? 256u : 0u);
        if (bits == 1)
            layout = layout && dib.palette[0] == 0x000000u && dib.palette[1] == 0xFFFFFFu;
        check(layout, what + ": " + std::to_string(bits) + " bits, rows of " + std::to_string(row) + " bytes");

        // Through GDI: drawn 1:1 onto a white 24-bit bitmap, read back pixel for pixel.
        HDC screen = GetDC(nullptr);
        // The screen DC serves only as the model for the memory DC, so it can be given back at
        // once.
        HDC mem = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = c.width;
        info.bmiHeader.biHeight = -c.height;  // top-down, to read it plainly
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        void* target = nullptr;
        // target points at pixel memory that belongs to the bitmap, so it is valid only until
        // DeleteObject.
        HBITMAP bitmap = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &target, nullptr, 0);
        // Frees whichever of the two was made, then goes on to the next case, so one failure does
        // not hide the rest.
        if (mem == nullptr || bitmap == nullptr || target == nullptr) {
            check(false, what + ": memory bitmap made");
            if (bitmap)
                DeleteObject(bitmap);
            if (mem)
                DeleteDC(mem);
            continue;
        }
        HGDIOBJ old = SelectObject(mem, bitmap);
        // Rows of the target are padded to four bytes as well: 3 pixels take 9 bytes and occupy
        // 12.
        const std::size_t target_row = (static_cast<std::size_t>(c.width) * 3 + 3) / 4 * 4;
        std::memset(target, 0xFF, target_row * c.height);
        std::string error;
        // An exception is kept as text so that the cleanup below still runs and the message
        // appears in the check.
        try {
            system->draw_raster({reinterpret_cast<std::uintptr_t>(mem)}, raster, 0, 0, c.width, c.height);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // GDI may hold drawing calls back in a batch. They have to be finished before the bitmap's
        // memory is read directly.
        GdiFlush();
        int wrong = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const unsigned char* p = static_cast<const unsigned char*>(target) + y * target_row + x * 3;
                // A 24-bit DIB stores blue, green, red, so the bytes are put together in reverse
                // to match the 0xRRGGBB of pattern_rgb.
                const unsigned got = (static_cast<unsigned>(p[2]) << 16) | (static_cast<unsigned>(p[1]) << 8) | p[0];
                if (got != pattern_rgb(c, x, y)) {
                    if (wrong++ == 0) {
                        first_x = x;
                        first_y = y;
                    }
                }
            }
        // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes
        // back in first.
        SelectObject(mem, old);
        DeleteObject(bitmap);
        DeleteDC(mem);
        check(error.empty() && wrong == 0,
              what + ": every pixel back where it was" +
                  (error.empty() ? "" : " (" + error + ")") +
                  (wrong ? " (" + std::to_string(wrong) + " wrong, first at " + std::to_string(first_x) + "," +
                               std::to_string(first_y) + ")"
                         : ""));
    }
}

// Sets up the printer, runs each entry of JOBS through one Watched system, and writes what the
// pages should show to the manifest for check_phase, which runs as a separate call. The added
// printer is removed at the end.
int print_phase(const std::wstring& dir)
{
    dib_round_trip();
    check(add_printer_like(SPACED_PRINTER, CUPS_DEFAULT_QUEUE), "added the printer with spaces in its name");
    check(set_default_printer(SPACED_PRINTER), "made it the default printer");

    Watched system(make_platform_print_system());
    // Binary mode keeps plain "\n" line ends, without the carriage returns that text mode would
    // add.
    std::FILE* manifest = _wfopen((windows_path(dir) + L"\\manifest.txt").c_str(), L"wb");
    if (manifest == nullptr) {
        check(false, "manifest opened");
        return 1;
    }
    int printed = 0;
    for (std::size_t k = 1; k <= JOBS.size(); ++k) {
        const Job& job = JOBS[k - 1];
        // labels owns the images while pages holds bare pointers to them. The pointers stay good
        // when labels grows, because only the unique_ptrs move and not the objects.
        std::vector<std::unique_ptr<TestLabel>> labels;
        std::vector<PrintImage*> pages;
        for (auto [w, h] : job.labels) {
            labels.push_back(std::make_unique<TestLabel>(w, h));
            pages.push_back(labels.back().get());
        }
        const int sets_before = system.orientation_sets;
        const std::string what = "job " + std::to_string(k) + " (" + job.orientation + ", " + job.mode + ")";
        try {
            run_print_job(system, pages, SPACED_PRINTER, job_title(k), choice_from_text<PrintScaling>(job.mode),
                          choice_from_text<PrintOrientation>(job.orientation), job.margin_mm);
            ++printed;
            check(true, what + " printed");
        } catch (const std::exception& e) {
            check(false, what + ": " + e.what());
            // A failed job gets no lines in the manifest, so check_phase for that number finds no
            // pages and fails too.
            continue;
        }
        const auto& m = system.metrics;
        std::printf("  HORZRES %d VERTRES %d dpi %dx%d paper %dx%d offset %d,%d\n", m.printable_w, m.printable_h,
                    m.dpi_x, m.dpi_y, system.phys_w, system.phys_h, system.off_x, system.off_y);
        check(system.devmode_obtained, what + ": DEVMODE obtained");
        // "auto" counts as a known value and sets the orientation once, like "portrait" and
        // "landscape". Only the capitalised "Landscape" gives 0.
        check(system.orientation_sets - sets_before == (std::string(job.orientation) == "Landscape" ? 0 : 1),
              what + ": orientation set only for a known value");
        const bool landscape = m.printable_w > m.printable_h;
        // The last job follows the printer's own setting: still portrait after the landscape jobs,
        // since a job changes only its copy of the DEVMODE.
        check(landscape == (job.expect_paper == 1),
              what + ": HORZRES/VERTRES " + (job.expect_paper ? "landscape" : "portrait"));

        const bool paper_landscape = system.phys_w > system.phys_h;
        // The paper size is written short side first whichever way the DC was turned: 7000 x 5000
        // goes out as 5000 7000.
        std::fprintf(manifest, "job %zu %d %d %d %d\n", k, m.dpi_x, m.dpi_y,
                     paper_landscape ? system.phys_h : system.phys_w, paper_landscape ? system.phys_w : system.phys_h);
        std::fprintf(manifest, "title %zu %s\n", k, job_title(k).c_str());
        // The expected placement is worked out from the metrics the DC reported, not from the
        // coordinates passed to draw_raster. The rendered page is what it is compared with later.
        const PageFrame frame = compute_page_frame(m.printable_w, m.printable_h, m.dpi_x, m.dpi_y, job.margin_mm);
        for (std::size_t n = 1; n <= job.labels.size(); ++n) {
            const auto [w, h] = job.labels[n - 1];
            const ImagePlacement p = compute_image_placement(frame, m.dpi_x, m.dpi_y, w, h, choice_from_text<PrintScaling>(job.mode));
            // These twelve numbers have to keep the order and count of the sscanf in check_phase,
            // which skips a line that does not give all twelve.
            std::fprintf(manifest, "page %zu %zu %d %d %d %d %d %d %d %d %d %d\n", k, n, paper_landscape ? 1 : 0,
                         system.phys_w, system.phys_h, system.off_x, system.off_y, p.rotate ? 1 : 0, p.left, p.top,
                         p.right, p.bottom);
        }
    }

    // An unknown printer: the wrapped message, and nothing left open.
    const Watched before = system;
    const std::string unknown = "Velmaris Olmayan Yazıcı ĞÜŞ";
    TestLabel one(600, 900);
    try {
        run_print_job(system, {&one}, unknown, "Velmaris - yok.pdf", PrintScaling::Fit, PrintOrientation::Auto, 0);
        check(false, "unknown printer printed");
    } catch (const std::exception& e) {
        const std::string prefix = "Yazıcıya gönderilirken hata oluştu (" + unknown + "): ";
        std::printf("  %s\n", e.what());
        // rfind with position 0 tests whether the message starts with the prefix. The length test
        // asks for a cause after it.
        check(std::string(e.what()).rfind(prefix, 0) == 0 && std::string(e.what()).size() > prefix.size(),
              "unknown printer: wrapped message naming it");
        // before is a copy of the counters taken just ahead of this job, so equality means that
        // neither a printer nor a DC was obtained.
        check(system.opened == before.opened && system.created == before.created, "unknown printer: nothing opened");
    }
    // These totals cover all the jobs above, including one that threw partway, so a handle left
    // open on an error path shows here.
    check(system.opened == system.closed, "every printer handle closed");
    check(system.created == system.deleted, "every device context deleted");

    std::fprintf(manifest, "jobs %d\n", printed);
    std::fclose(manifest);
    check(delete_printer(SPACED_PRINTER), "removed the added printer");
    std::printf("%d failure(s)\n", failures());
    return failures() == 0 ? 0 : 1;
}

struct Ppm {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
};

// Reads a binary PPM with one byte per channel. On false the image may be partly filled in, so the
// caller must not use it.
bool read_ppm(const std::wstring& path, Ppm& image)
{
    std::FILE* f = _wfopen(path.c_str(), L"rb");
    if (f == nullptr)
        return false;
    auto token = [&]() {
        std::string t;
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            if (c == '#') {
                while ((c = std::fgetc(f)) != EOF && c != '\n') {
                }
                continue;
            }
            // The one whitespace character that ends a token is consumed with it. After the
            // maximum value the file therefore stands at the first pixel byte, which fread below
            // relies on.
            if (std::isspace(c)) {
                if (!t.empty())
                    break;
                continue;
            }
            t.push_back(static_cast<char>(c));
        }
        // At the end of the file this may be empty; atoi then gives 0 and the header test fails.
        return t;
    };
    const bool header = token() == "P6";
    // Width, height and maximum come from successive calls, so the order of these statements is
    // the order in the file.
    image.w = std::atoi(token().c_str());
    image.h = std::atoi(token().c_str());
    const int max = std::atoi(token().c_str());
    bool ok = header && image.w > 0 && image.h > 0 && max == 255;
    if (ok) {
        image.px.resize(static_cast<std::size_t>(image.w) * image.h * 3);
        ok = std::fread(image.px.data(), 1, image.px.size(), f) == image.px.size();
    }
    std::fclose(f);
    return ok;
}

struct Box {
    long long count = 0;
    // The starting limits lie outside any page, so the first add sets all four. An empty box keeps
    // them, which is why check_phase looks at count before it uses a box.
    int c0 = 1 << 30, c1 = -1, r0 = 1 << 30, r1 = -1;
    double sum_c = 0, sum_r = 0;
    void add(int c, int r)
    {
        ++count;
        c0 = std::min(c0, c);
        c1 = std::max(c1, c);
        r0 = std::min(r0, r);
        r1 = std::max(r1, r);
        sum_c += c;
        sum_r += r;
    }
};

// Takes the page lines of one job from the manifest, finds the label's ink on each rendered page,
// converts it to device coordinates and compares its edges and corner marks with the placement
// written by print_phase.
int check_phase(const std::wstring& dir, int job)
{
    std::FILE* manifest = _wfopen((windows_path(dir) + L"\\manifest.txt").c_str(), L"rb");
    if (manifest == nullptr) {
        check(false, "manifest opened");
        return 1;
    }
    char line[512];
    int pages = 0;
    while (std::fgets(line, sizeof line, manifest)) {
        int k, n, landscape, phys_w, phys_h, off_x, off_y, rotate, left, top, right, bottom;
        // Lines of other kinds stop at the word "page" and convert nothing. The count is tested
        // before k, so k is not read unless it was filled in.
        if (std::sscanf(line, "page %d %d %d %d %d %d %d %d %d %d %d %d", &k, &n, &landscape, &phys_w, &phys_h,
                        &off_x, &off_y, &rotate, &left, &top, &right, &bottom) != 12 ||
            k != job)
            continue;
        // Counted before the image is read, so a missing image is reported by its own check and
        // not as a job without pages.
        ++pages;
        const std::string what = "job " + std::to_string(k) + " page " + std::to_string(n);
        Ppm page;
        if (!read_ppm(windows_path(dir) + L"\\job" + std::to_wstring(k) + L"-" + std::to_wstring(n) + L".ppm", page)) {
            check(false, what + ": rendered page read");
            continue;
        }
        // Ink, red and green on the rendered page (rows top down).
        Box ink, red, green;
        for (int r = 0; r < page.h; ++r)
            for (int c = 0; c < page.w; ++c) {
                const unsigned char* p = &page.px[(static_cast<std::size_t>(r) * page.w + c) * 3];
                // The lowest channel decides, so the red and green marks count as ink along with
                // the black. The ink box thus spans the whole label, corners included.
                if (std::min({p[0], p[1], p[2]}) < 128)
                    ink.add(c, r);
                // Wide thresholds leave room for colours that rendering has shifted a little from
                // pure 255, 0, 0.
                if (p[0] > 160 && p[1] < 100 && p[2] < 100)
                    red.add(c, r);
                if (p[1] > 160 && p[0] < 100 && p[2] < 100)
                    green.add(c, r);
            }
        // Also keeps the averages below from dividing by zero.
        if (ink.count == 0 || red.count == 0 || green.count == 0) {
            check(false, what + ": label found on the page");
            continue;
        }
        // Page pixel -> device pixel. Portrait: shifted by the printable area's offset. Landscape
        // comes out on portrait paper turned a quarter: the device's x runs up the page, its y
        // runs to the right.
        auto to_device = [&](double c, double r, double& x, double& y) {
            if (landscape) {
                // On a page 7000 rows high with off_x 100, row 6899 gives x = 0, and rows further
                // up give larger x.
                x = (page.h - 1 - r) - off_x;
                y = c - off_y;
            } else {
                x = c - off_x;
                y = r - off_y;
            }
        };
        double xa, ya, xb, yb;
        to_device(ink.c0, ink.r0, xa, ya);
        to_device(ink.c1, ink.r1, xb, yb);
        // On a turned page the two corners swap their x order, so min and max sort them. The one
        // added makes the right edge exclusive: ink in columns 100 to 299 with offset 50 gives
        // left 50 and right 250.
        const int got_left = static_cast<int>(std::min(xa, xb)), got_right = static_cast<int>(std::max(xa, xb)) + 1;
        const int got_top = static_cast<int>(std::min(ya, yb)), got_bottom = static_cast<int>(std::max(ya, yb)) + 1;
        char text[256];
        std::snprintf(text, sizeof text, ": drawn at (%d, %d, %d, %d), placement (%d, %d, %d, %d)", got_left, got_top,
                      got_right, got_bottom, left, top, right, bottom);
        // Each edge may be off by one pixel, which allows for rounding on the way from the driver
        // to the rendered page.
        check(std::abs(got_left - left) <= 1 && std::abs(got_top - top) <= 1 && std::abs(got_right - right) <= 1 &&
                  std::abs(got_bottom - bottom) <= 1,
              what + text);

        // Where the corner marks sit inside the drawn rectangle (0..1 across and down).
        auto where = [&](const Box& b, double& u, double& v) {
            double x, y;
            // Uses the average position of a mark's pixels, so a few stray ones hardly matter. An
            // upright red block fills the first quarter each way and averages near 0.125, 0.125;
            // turned clockwise it comes near 0.875, 0.125.
            to_device(b.sum_c / b.count, b.sum_r / b.count, x, y);
            u = (x - got_left) / (got_right - got_left);
            v = (y - got_top) / (got_bottom - got_top);
        };
        double ru, rv, gu, gv;
        where(red, ru, rv);
        where(green, gu, gv);
        // Upright: red top-left, green top-right. Turned clockwise: red top-right, green bottom-right.
        const bool red_ok = rotate ? (ru > 0.5 && rv < 0.5) : (ru < 0.5 && rv < 0.5);
        const bool green_ok = rotate ? (gu > 0.5 && gv > 0.5) : (gu > 0.5 && gv < 0.5);
        check(red_ok && green_ok, what + (rotate ? ": turned clockwise" : ": upright"));
    }
    std::fclose(manifest);
    // Without this, a job number that is not in the manifest would pass with nothing compared.
    check(pages > 0, "job " + std::to_string(job) + " has pages in the manifest");
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && std::wstring(argv[1]) == L"print")
        return print_phase(argv[2]);
    // _wtoi gives 0 for text that is no number. Jobs are numbered from 1, so such a call ends in
    // the failed page count.
    if (argc >= 4 && std::wstring(argv[1]) == L"check")
        return check_phase(argv[2], _wtoi(argv[3]));
    std::printf("usage: win_print_job_test print <dir> | check <dir> <job>\n");
    // Wrong usage returns 2, apart from the 1 that stands for failed checks.
    return 2;
}
