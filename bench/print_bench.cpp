// velmaris-print-bench: what a print job hands the spooler, and whether its codes survive.
//   velmaris-print-bench [--before] [--dpi N] [--pages N] [--mode fit|fill|actual]
//                        [--dump DIR] [--read DIR] [--pdf] [file.pdf ...]
// Each file (default: a generated label sheet of --pages pages, two labels a page) is printed
// as one job on a stand-in device of 4 x 6 inches at --dpi, which lays each label out as the
// Windows print system does (its DIB) and draws it into its rectangle pixel by nearest pixel,
// as GDI's COLORONCOLOR does. Printed: the DIB bytes a label, the codes that read on the
// job's 600 dpi labels and on the device's page, the job's time and its peak resident set.
// --before sends the 600 dpi label as a 24-bit raster stretched by the device, as the job
// did before labels were drawn at the printer's pixels. --dump writes each file's rasters as
// sent (DIR/<file>/raster-<n>.bin, labels.txt) for windows/printer-measure.sh, which prints
// them through Wine's spooler into CUPS; --read then counts the codes on the pages it
// rendered back (DIR/<file>/page-<n>.pgm) instead of the stand-in's. --pdf runs the same jobs
// writing the cropped-label PDF instead (time and peak memory only).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "core_barcode/barcode_reader.h"
#include "core_jobs/label_job.h"
#include "core_pdf/pdf_processor.h"
#include "core_printer/dib_image.h"
#include "core_printer/printer_manager.h"
#include "pdf_fixture.h"

namespace fs = std::filesystem;
using namespace velmaris;

namespace {

double peak_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The device: a DIB a page, drawn into its rectangle by nearest pixel.
class Device : public PrintSystem {
public:
    explicit Device(int dpi) : m_dpi(dpi) {}
    std::string dump;  // folder for each drawn raster (raster-<n>.bin), empty: none
    std::size_t dib_bytes = 0;
    std::map<int, int> formats;  // bit count -> labels
    std::vector<cv::Mat> pages;  // what each label became on the device, gray

    bool is_supported() const override { return true; }
    void enumerate_printers(std::vector<std::string>& names) override { names.push_back("bench"); }
    std::optional<std::string> default_printer() override { return "bench"; }
    PrinterHandle open_printer(const std::string&) override { return {1}; }
    // The paper turns with the DEVMODE's orientation, as a driver's does.
    std::optional<DevMode> read_devmode(PrinterHandle) override { return DevMode{{0}}; }
    void set_devmode_orientation(DevMode& d, Orientation o) override { d.bytes[0] = o == Orientation::landscape; }
    DeviceContext create_dc(const std::string&, const DevMode* d) override
    {
        m_landscape = d != nullptr && d->bytes[0] == 1;
        return {2};
    }
    DeviceMetrics device_metrics(DeviceContext) override
    {
        return m_landscape ? DeviceMetrics{6 * m_dpi, 4 * m_dpi, m_dpi, m_dpi} : DeviceMetrics{4 * m_dpi, 6 * m_dpi, m_dpi, m_dpi};
    }
    void start_doc(DeviceContext, const std::string&) override {}
    void start_page(DeviceContext) override {}
    void end_page(DeviceContext) override {}
    void end_doc(DeviceContext) override {}
    void close_printer(PrinterHandle) override {}
    void delete_dc(DeviceContext) override {}

    void draw_raster(DeviceContext, const Raster& raster, int left, int top, int right, int bottom) override
    {
        if (!dump.empty()) {
            // A header line, then the rows as given: what the Windows measuring program prints.
            std::ofstream f(dump + "/raster-" + std::to_string(pages.size() + 1) + ".bin", std::ios::binary);
            const std::size_t row = packed_row_bytes(raster.format, raster.width);
            f << static_cast<int>(raster.format) << " " << raster.width << " " << raster.height << "\n";
            for (int y = 0; y < raster.height; ++y)
                f.write(reinterpret_cast<const char*>(raster.data + static_cast<std::size_t>(y) * raster.stride),
                        static_cast<std::streamsize>(row));
        }
        const DibImage dib = make_dib(raster);
        dib_bytes += 40 + dib.palette.size() * 4 + dib.bits.size();
        ++formats[dib.bit_count];
        const int w = right - left, h = bottom - top;
        cv::Mat page(h, w, CV_8UC1);
        for (int y = 0; y < h; ++y) {
            const int sy = std::min(dib.height - 1, static_cast<int>((y + 0.5) * dib.height / h));
            const unsigned char* row = dib.bits.data() + static_cast<std::size_t>(dib.height - 1 - sy) * dib.row_bytes;
            for (int x = 0; x < w; ++x) {
                const int sx = std::min(dib.width - 1, static_cast<int>((x + 0.5) * dib.width / w));
                unsigned char v = 0;
                if (dib.bit_count == 1)
                    v = (row[sx >> 3] >> (7 - (sx & 7))) & 1 ? 255 : 0;
                else if (dib.bit_count == 8)
                    v = row[sx];
                else
                    v = static_cast<unsigned char>((row[sx * 3] + row[sx * 3 + 1] + row[sx * 3 + 2]) / 3);
                page.at<unsigned char>(y, x) = v;
            }
        }
        pages.push_back(page);
    }

private:
    int m_dpi;
    bool m_landscape = false;
};

OwnedRaster rgb_of(const cv::Mat& bgr)
{
    OwnedRaster r;
    r.width = bgr.cols;
    r.height = bgr.rows;
    r.stride = static_cast<std::size_t>(bgr.cols) * 3;
    r.pixels.resize(r.stride * static_cast<std::size_t>(bgr.rows));
    for (int y = 0; y < bgr.rows; ++y) {
        const unsigned char* p = bgr.ptr<unsigned char>(y);
        unsigned char* q = r.pixels.data() + static_cast<std::size_t>(y) * r.stride;
        for (int x = 0; x < bgr.cols; ++x) {
            q[x * 3] = p[x * 3 + 2];
            q[x * 3 + 1] = p[x * 3 + 1];
            q[x * 3 + 2] = p[x * 3];
        }
    }
    return r;
}

std::set<std::string> codes_of(const cv::Mat& image, int reduce)
{
    std::set<std::string> out;
    for (const Barcode& b : read_barcodes(image, reduce))
        out.insert(std::string(symbology_name(b.symbology)) + ":" + b.text);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    bool before = false, pdf = false;
    int dpi = 203, pages = 20;
    std::string mode = "fit";
    std::vector<std::string> files;
    std::string dump, read;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pdf")
            pdf = true;
        else if (a == "--dump" && i + 1 < argc)
            dump = argv[++i];
        else if (a == "--read" && i + 1 < argc)
            read = argv[++i];
        else if (a == "--before")
            before = true;
        else if (a == "--dpi" && i + 1 < argc)
            dpi = std::atoi(argv[++i]);
        else if (a == "--pages" && i + 1 < argc)
            pages = std::atoi(argv[++i]);
        else if (a == "--mode" && i + 1 < argc)
            mode = argv[++i];
        else
            files.push_back(a);
    }
    const fs::path dir = fs::temp_directory_path() / ("velmaris-print-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("HOME", dir.c_str(), 1);
    TemplateRecord t;
    if (files.empty()) {
        std::vector<test::FixturePage> sheet;
        for (int p = 0; p < pages; ++p)
            sheet.push_back(test::label_sheet_page(p));
        files.push_back((dir / "etiketler.pdf").string());
        test::write_fixture_pdf(files.back(), sheet);
        t.rectangles = {RelativeRect{0.02, 0.02, 0.96, 0.47}, RelativeRect{0.02, 0.51, 0.96, 0.47}};
    } else {
        t.rectangles = {RelativeRect{}};
    }
    if (pdf) {
        // The same job writing the cropped-label PDF instead: the figures printing is held to.
        for (const std::string& file : files) {
            JobRequest request;
            request.file_path = file;
            request.settings.active_template = "Kargo";
            request.settings.output_folder = dir.string();
            request.job_template = t;
            LabelJob job(std::make_shared<PDFProcessor>(600), std::make_shared<PrinterManager>());
            reset_peak();
            const auto start = std::chrono::steady_clock::now();
            const JobOutcome out = job.run(request);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("PDF output of %s: %s, %.2f s, peak %.1f MB\n", fs::path(file).filename().string().c_str(),
                        out.result == JobOutcome::Result::Done ? "written" : out.error_text.c_str(), seconds, peak_mb());
        }
        fs::remove_all(dir);
        return 0;
    }
    std::printf("%s, %d dpi device (4 x 6 in), %s\n", before ? "before: 600 dpi 24-bit, stretched" : "after: drawn at the device's pixels", dpi, mode.c_str());
    std::printf("%-44s %6s %6s %6s %12s %8s %9s %8s\n", "file", "labels", "page", "output", "DIB B/label", "bits", "job s", "peak MB");
    int all_page = 0, all_out = 0;
    for (const std::string& file : files) {
        auto device = std::make_shared<Device>(dpi);
        std::string label_dir;
        if (!dump.empty()) {
            label_dir = dump + "/" + fs::path(file).stem().string();
            fs::create_directories(label_dir);
            device->dump = label_dir;
        }
        PrinterManager printer(device);
        const PDFProcessor processor(600);
        reset_peak();
        const auto start = std::chrono::steady_clock::now();
        std::size_t count = 0;
        if (before) {
            const LabelSet labels = processor.extract_labels(file, t.rectangles, 180, true, true);
            PrinterManager::LabelSource source;
            source.count = labels.size();
            source.columns = [&](std::size_t i) { return labels.width(i); };
            source.rows = [&](std::size_t i) { return labels.height(i); };
            source.device_raster = [&](std::size_t i, const PrinterManager::DeviceLabelRequest&) {
                return rgb_of(label_image(labels, i));
            };
            printer.print_labels_to_physical_printer(source, "bench", "bench", choice_from_text<PrintScaling>(mode),
                                                     PrintOrientation::Auto, 0);
            count = labels.size();
        } else {
            JobRequest request;
            request.file_path = file;
            request.settings.active_template = "Kargo";
            request.settings.selected_printer = "bench";
            request.settings.print_scaling = StoredChoice<PrintScaling>::from_text(mode);
            request.job_template = t;
            LabelJob job(std::make_shared<PDFProcessor>(600), std::shared_ptr<PrinterManager>(&printer, [](auto*) {}));
            const JobOutcome out = job.run(request);
            if (out.result != JobOutcome::Result::Done) {
                std::printf("%s: %s\n", file.c_str(), out.error_text.c_str());
                continue;
            }
            count = device->pages.size();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double peak = peak_mb();
        // Codes: those that read on the job's 600 dpi labels, and those of them on the device's pages.
        const LabelSet labels = processor.extract_labels(file, t.rectangles, 180, true, true);
        if (!label_dir.empty()) {
            std::ofstream manifest(label_dir + "/labels.txt");
            for (std::size_t i = 0; i < labels.size(); ++i)
                manifest << "label " << labels.width(i) << " " << labels.height(i) << " raster-" << i + 1 << ".bin\n";
        }
        int on_page = 0, on_output = 0;
        for (std::size_t i = 0; i < labels.size() && i < device->pages.size(); ++i) {
            const std::set<std::string> page = codes_of(label_image(labels, i), 3);
            // With --read: the pages the real device printed, rendered back (page-<n>.pgm).
            cv::Mat printed = device->pages[i];
            if (!read.empty())
                printed = cv::imread(read + "/" + fs::path(file).stem().string() + "/page-" + std::to_string(i + 1) + ".pgm",
                                     cv::IMREAD_GRAYSCALE);
            const std::set<std::string> out = codes_of(printed, 1);
            on_page += static_cast<int>(page.size());
            for (const std::string& c : page)
                on_output += out.count(c) ? 1 : 0;
        }
        all_page += on_page;
        all_out += on_output;
        std::string bits;
        for (auto [b, n] : device->formats)
            bits += (bits.empty() ? "" : "+") + std::to_string(b);
        std::printf("%-44s %6zu %6d %6d %12zu %8s %9.2f %8.1f\n", fs::path(file).filename().string().c_str(), count,
                    on_page, on_output, count ? device->dib_bytes / count : 0, bits.c_str(), seconds, peak);
        std::fflush(stdout);
    }
    std::printf("codes: %d on the labels, %d on the device's pages\n", all_page, all_out);
    fs::remove_all(dir);
    return 0;
}
