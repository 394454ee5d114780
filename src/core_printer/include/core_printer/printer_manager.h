#pragma once

// Output targets (virtual PDF folder and Windows printers) and the print job.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_printer/dib_image.h"     // OwnedRaster
#include "core_printer/print_job.h"     // PageFrame, ImagePlacement
#include "core_printer/printer_list.h"  // VIRTUAL_PDF_ID, VIRTUAL_PDF_LABEL, PrinterEntry

namespace velmaris {

class PrintSystem;  // the platform's spooler (print_system.h)

class PrinterManager {
public:
    PrinterManager();                                       // the platform's spooler
    explicit PrinterManager(std::shared_ptr<PrintSystem> system);  // tests inject a fake
    ~PrinterManager();

    // Never fails; the virtual entry comes first.
    static std::vector<PrinterEntry> get_installed_printers();

    // Tests (and the settings dialog's tests) may replace the platform's spooler used by
    // get_installed_printers and by default-constructed managers; nullptr restores it.
    static void set_print_system_for_testing(std::shared_ptr<PrintSystem> system);

    static PageFrame compute_page_frame(int printable_w, int printable_h, int dpi_x, int dpi_y, int margin_mm);
    static ImagePlacement compute_image_placement(const PageFrame& frame, int dpi_x, int dpi_y, int img_w, int img_h,
                                                  PrintScaling scaling);

    // True when printed; throws std::runtime_error with the Turkish message otherwise.
    // The rasters are 600 dpi labels, each stretched or shrunk into its placement.
    bool print_images_to_physical_printer(const std::vector<OwnedRaster>& images, const std::string& printer_name,
                                          const std::string& job_title = "Velmaris Otomatik Etiket Baskısı",
                                          PrintScaling scaling = PrintScaling::Fit,
                                          PrintOrientation orientation = PrintOrientation::Auto, int margin_mm = 0);

    // What the printer's device context gives a job (read_device_metrics); never throws.
    std::optional<PrintSystem::DeviceMetrics> printer_metrics(const std::string& printer_name,
                                                              PrintOrientation orientation,
                                                              bool first_is_landscape);

    // The same job for labels drawn for the device: each label's placement is worked out from
    // its 600 dpi size as above, and the label is then asked for at the placed size in device
    // pixels, upright (the job turns it), one label at a time.
    struct DeviceLabelRequest {
        int width = 0;   // device pixels, at least 1
        int height = 0;
        int dpi_x = 0;   // the device's resolution (LOGPIXELSX, LOGPIXELSY)
        int dpi_y = 0;
        // The device prints black and white only: gray is dithered by its driver, so a label
        // keeps its codes there only thresholded.
        bool black_and_white = false;
    };
    struct LabelSource {
        std::size_t count = 0;
        std::function<int(std::size_t)> columns;  // at 600 dpi
        std::function<int(std::size_t)> rows;
        std::function<OwnedRaster(std::size_t, const DeviceLabelRequest&)> device_raster;
    };
    bool print_labels_to_physical_printer(const LabelSource& labels, const std::string& printer_name,
                                          const std::string& job_title = "Velmaris Otomatik Etiket Baskısı",
                                          PrintScaling scaling = PrintScaling::Fit,
                                          PrintOrientation orientation = PrintOrientation::Auto, int margin_mm = 0);

private:
    std::shared_ptr<PrintSystem> m_system;  // empty: the current spooler at the time of each call
};

}  // namespace velmaris
