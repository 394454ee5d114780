// A print job's labels drawn at the printer's own pixels: placed exactly as the 600 dpi
// labels are, one rendered pixel per printer pixel, and guarded on what is sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "code_fixtures.h"
#include "core_barcode/barcode_reader.h"
#include "core_jobs/label_job.h"
#include "core_logger/logger.h"
#include "core_pdf/pdf_processor.h"
#include "core_printer/printer_manager.h"
#include "pdf_fixture.h"
#include "recording_print_system.h"
#include "temp_home.h"

using namespace velmaris;

namespace {

// The row's text the outcome gives; empty when it leaves the row alone.
std::string shown(const JobOutcome& out) { return out.row_status ? status_record_text(*out.row_status) : std::string(); }


constexpr const char* PRINTER = "Etiket Yazıcısı";

// A drawing of the recording device as an 8-bit gray raster.
cv::Mat gray_of(const test::RecordingPrintSystem::Drawing& d)
{
    cv::Mat out(d.height, d.width, CV_8UC1);
    const std::size_t row = packed_row_bytes(d.format, d.width);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const unsigned char* p = d.pixels.data() + static_cast<std::size_t>(y) * row;
            unsigned char v = 0;
            switch (d.format) {
            case PrintSystem::Format::bilevel: v = (p[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0; break;
            case PrintSystem::Format::gray: v = p[x]; break;
            case PrintSystem::Format::rgb: v = static_cast<unsigned char>((p[x * 3] + p[x * 3 + 1] + p[x * 3 + 2]) / 3); break;
            }
            out.at<unsigned char>(y, x) = v;
        }
    return out;
}

struct PrintCase {
    std::string in = test::make_temp_dir("in");
    std::string src = in + "/a.pdf";
    std::shared_ptr<test::RecordingPrintSystem> device = std::make_shared<test::RecordingPrintSystem>();
    JobRequest request;

    PrintCase(int dpi, double paper_w_in, double paper_h_in)
    {
        device->printers = {PRINTER};
        device->portrait_metrics = {static_cast<int>(paper_w_in * dpi), static_cast<int>(paper_h_in * dpi), dpi, dpi};
        request.file_path = src;
        request.settings.active_template = "Kargo";
        request.settings.selected_printer = PRINTER;
        request.job_template = TemplateRecord{};
    }

    JobOutcome run()
    {
        LabelJob job(std::make_shared<PDFProcessor>(600), std::make_shared<PrinterManager>(device));
        return job.run(request);
    }
};

struct PlacementRow {
    int dpi;
    const char* mode;
    const char* orientation;
    int margin_mm;
};

// The 600 dpi labels' placement is what the device's labels are drawn into, and each is
// drawn at exactly its placed size; its code reads on what is sent.
TEST(DevicePrint, LabelsAreDrawnAtTheirPlacedSizeAt203_300And600Dpi)
{
    const std::vector<PlacementRow> rows{
        {203, "fit", "auto", 0},      {203, "fill", "portrait", 3}, {203, "actual", "landscape", 0},
        {203, "fit", "landscape", 5}, {300, "fit", "portrait", 0},  {300, "fill", "landscape", 2},
        {300, "actual", "auto", 4},   {600, "fit", "auto", 0},      {600, "actual", "portrait", 1},
        {600, "fill", "landscape", 0},
    };
    // A wide label and a tall one from a page with a code in each.
    const test::CodeSpec code{Symbology::code128, "JJD0001234567", 6};
    for (const PlacementRow& r : rows) {
        const std::string name = std::to_string(r.dpi) + " dpi " + r.mode + " " + r.orientation + " margin " +
                                 std::to_string(r.margin_mm);
        SCOPED_TRACE(name);
        PrintCase c(r.dpi, 4, 6);
        test::write_fixture_pdf(c.src, {test::code_label_page({code}), test::code_label_page({code})});
        c.request.job_template->rectangles = {RelativeRect{0.0, 0.0, 1.0, 1.0}, RelativeRect{0.0, 0.0, 0.7, 1.0}};
        c.request.settings.print_scaling = StoredChoice<PrintScaling>::from_text(r.mode);
        c.request.settings.print_orientation = StoredChoice<PrintOrientation>::from_text(r.orientation);
        c.request.settings.margin_mm = r.margin_mm;
        const JobOutcome out = c.run();
        ASSERT_EQ(out.result, JobOutcome::Result::Done) << out.error_text;
        EXPECT_EQ(shown(out), std::string("Yazdırıldı (") + PRINTER + ")");

        // The placement worked out from the 600 dpi labels, on the paper the DC came out with.
        const std::vector<LabelImage> labels = velmaris::test::process_pdf_file(
            PDFProcessor(600), c.src, c.request.job_template->rectangles, 180, true, true);
        ASSERT_EQ(c.device->drawings.size(), labels.size());
        const bool first_landscape = labels[0].cols > labels[0].rows;
        const bool landscape = std::string(r.orientation) == "landscape" ||
                               (std::string(r.orientation) == "auto" && first_landscape);
        PrintSystem::DeviceMetrics m = c.device->portrait_metrics;
        if (landscape)
            std::swap(m.printable_w, m.printable_h);
        const PageFrame frame = compute_page_frame(m.printable_w, m.printable_h, m.dpi_x, m.dpi_y, r.margin_mm);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            SCOPED_TRACE("label " + std::to_string(i + 1));
            const auto& d = c.device->drawings[i];
            const ImagePlacement p =
                compute_image_placement(frame, m.dpi_x, m.dpi_y, labels[i].cols, labels[i].rows,
                                        choice_from_text<PrintScaling>(r.mode));
            EXPECT_EQ((std::vector<int>{d.left, d.top, d.right, d.bottom}),
                      (std::vector<int>{p.left, p.top, p.right, p.bottom}));
            EXPECT_LE(std::abs(d.width - (p.right - p.left)), 1);
            EXPECT_LE(std::abs(d.height - (p.bottom - p.top)), 1);
            EXPECT_EQ(d.format, PrintSystem::Format::bilevel);
            const BarcodeList codes = read_barcodes(gray_of(d));
            ASSERT_EQ(codes.size(), 1u);
            EXPECT_EQ(codes[0].text, "JJD0001234567");
        }
    }
}

struct GuardRow {
    const char* name;
    int dpi;
    double module_px;    // at 600 dpi
    int colour_bits;     // the device's (1: black and white only)
    const char* status;  // the row's status
    const char* line;    // the log line's start; empty: no guard line
};

// A code that reads on the page but whose modules the printer cannot hold: the job warns,
// naming the printer's resolution and the module size. Printed at actual size.
TEST(DevicePrint, CodeLostAtThePrintersResolutionWarns)
{
    const std::string ok = std::string("Yazdırıldı (") + PRINTER + ")";
    const std::string warned = ok + " - Barkod Uyarısı";
    const std::vector<GuardRow> rows{
        {"wide modules at 203 dpi", 203, 5.5, 24, "", ""},
        {"0.19 mm modules at 150 dpi", 150, 4.6, 24, " - Barkod Uyarısı",
         "[ERROR] - Barkod yazıcıda okunamıyor: a.pdf sayfa 1 etiket 1: Code 128, yazıcı çözünürlüğü 150x150 dpi, modül 0,20 mm (1,1"},
        {"0.19 mm modules at 600 dpi", 600, 4.6, 24, "", ""},
        // Kept at 203 dpi only in gray: a device that prints black and white only dithers it.
        {"thin modules, gray kept", 203, 4.5, 24, "",
         "[INFO] - Barkod korundu: a.pdf sayfa 1 etiket 1: yazıcı için (203x203 dpi) eşikleme kapatıldı"},
        {"thin modules, black-and-white device", 203, 4.5, 1, " - Barkod Uyarısı",
         "[ERROR] - Barkod yazıcıda okunamıyor: a.pdf sayfa 1 etiket 1: Code 128, yazıcı çözünürlüğü 203x203 dpi, modül 0,19 mm (1,5"},
    };
    for (const GuardRow& r : rows) {
        SCOPED_TRACE(r.name);
        PrintCase c(r.dpi, 4, 6);
        c.device->portrait_metrics.colour_bits = r.colour_bits;
        test::write_fixture_pdf(c.src, {test::code_label_page({{Symbology::code128, "JJD0001234567", r.module_px}})});
        c.request.job_template->rectangles = {RelativeRect{}};
        c.request.settings.print_scaling = PrintScaling::Actual;
        ASSERT_TRUE(clear_logs());
        const JobOutcome out = c.run();
        ASSERT_EQ(out.result, JobOutcome::Result::Done) << out.error_text;
        EXPECT_EQ(shown(out), ok + r.status);
        const std::string log = test::read_file_bytes(get_log_file_path());
        if (*r.line)
            EXPECT_NE(log.find(r.line), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Barkod"), std::string::npos) << log;
    }
}

}  // namespace
