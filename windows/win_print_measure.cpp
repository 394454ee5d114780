// Prints label rasters written by velmaris-print-bench --dump through the real print system
// (Wine's spooler and PostScript driver into CUPS), one job per folder:
//   win_print_measure <folder> <printer>
// <folder>/labels.txt lists "label <columns> <rows> <raster file>" (the 600 dpi size the
// placement is worked out from); each raster file holds "<format> <width> <height>\n" and
// its packed rows. Prints the device's metrics and each placement.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_printer/dib_image.h"
#include "core_printer/print_job.h"
#include "core_printer/print_system.h"
#include "core_win32/win32_text.h"

using namespace velmaris;

namespace {

// Prints a folder of ready-made rasters as the pages of one job and logs where each page lands.
// wmain reads labels.txt into FileLabel objects, hands run_print_job bare pointers to them, and
// turns an exception into a FAIL line and exit code 1. A FileLabel keeps just its size and path
// until prepare opens the raster, so a missing or short raster file shows up during the job and
// not while the list is read.
class FileLabel : public PrintImage {
public:
    FileLabel(int columns, int rows, std::wstring path) : m_columns(columns), m_rows(rows), m_path(std::move(path)) {}
    int columns() const override { return m_columns; }
    int rows() const override { return m_rows; }
    PrintSystem::Raster prepare(const ImagePlacement& placement, const PrintSystem::DeviceMetrics& m) override
    {
        std::FILE* f = _wfopen(m_path.c_str(), L"rb");
        if (f == nullptr)
            throw std::runtime_error("raster file missing");
        int format = 0;
        OwnedRaster r;
        // fgetc takes exactly one newline after the header. Whitespace at the end of the scanf
        // format would also swallow leading pixel bytes such as 0x20 or 0x0A.
        if (std::fscanf(f, "%d %d %d", &format, &r.width, &r.height) != 3 || std::fgetc(f) != '\n') {
            std::fclose(f);
            throw std::runtime_error("raster header");
        }
        r.format = static_cast<PrintSystem::Format>(format);
        r.stride = packed_row_bytes(r.format, r.width);
        // The file has no row padding, so stride times height is the exact byte count that fread
        // has to deliver below.
        r.pixels.resize(r.stride * static_cast<std::size_t>(r.height));
        const bool whole = std::fread(r.pixels.data(), 1, r.pixels.size(), f) == r.pixels.size();
        std::fclose(f);
        if (!whole)
            throw std::runtime_error("raster rows");
        // Kept in the member and not in the local r, so the pixels outlive this call together with
        // the view returned below.
        m_raster = placement.rotate ? rotated_clockwise(r.view()) : std::move(r);
        std::printf("page: %dx%d dpi %dx%d, %d colour bits, placed (%d,%d,%d,%d)%s, raster %dx%d\n", m.printable_w, m.printable_h,
                    m.dpi_x, m.dpi_y, m.colour_bits, placement.left, placement.top, placement.right, placement.bottom,
                    placement.rotate ? " turned" : "", m_raster.width, m_raster.height);
        return m_raster.view();
    }

private:
    int m_columns, m_rows;
    std::wstring m_path;
    OwnedRaster m_raster;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::printf("usage: win_print_measure <folder> <printer>\n");
        return 2;
    }
    std::wstring dir = argv[1];
    const std::string printer = win32::to_utf8(argv[2]);
    std::FILE* list = _wfopen((dir + L"\\labels.txt").c_str(), L"rb");
    if (list == nullptr) {
        std::printf("no labels.txt\n");
        return 1;
    }
    std::vector<std::unique_ptr<FileLabel>> labels;
    std::vector<PrintImage*> pages;
    int columns = 0, rows = 0;
    char name[260];
    // %259s leaves room for the terminator in name[260]. It stops at whitespace, so raster names
    // must not contain spaces, and the first line that does not match ends the list.
    while (std::fscanf(list, "label %d %d %259s\n", &columns, &rows, name) == 3) {
        labels.push_back(std::make_unique<FileLabel>(columns, rows, dir + L"\\" + win32::to_wide(name)));
        // The pointer stays good when labels grows, because only the unique_ptr moves and not the
        // label it owns.
        pages.push_back(labels.back().get());
    }
    std::fclose(list);
    try {
        std::shared_ptr<PrintSystem> system = make_platform_print_system();
        run_print_job(*system, pages, printer, "Velmaris - olcum", PrintScaling::Fit, PrintOrientation::Auto, 0);
    } catch (const std::exception& e) {
        std::printf("FAIL: %s\n", e.what());
        return 1;
    }
    std::printf("printed %zu labels\n", pages.size());
    return 0;
}
