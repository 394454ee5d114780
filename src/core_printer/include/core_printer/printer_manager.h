#pragma once

// Output targets (virtual PDF folder and Windows printers) and the print job.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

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
                                                  const std::string& scaling_mode);

    // True when printed; throws std::runtime_error with the Turkish message otherwise.
    bool print_images_to_physical_printer(const std::vector<cv::Mat>& images_bgr, const std::string& printer_name,
                                          const std::string& job_title = "Velmaris Otomatik Etiket Baskısı",
                                          const std::string& scaling_mode = "fit",
                                          const std::string& orientation = "auto", int margin_mm = 0);

    // The same job for labels held compactly: each is fetched only when its page is drawn,
    // so a long batch never holds every raster at once.
    struct LabelSource {
        std::size_t count = 0;
        std::function<int(std::size_t)> columns;
        std::function<int(std::size_t)> rows;
        std::function<cv::Mat(std::size_t)> image_bgr;
    };
    bool print_labels_to_physical_printer(const LabelSource& labels, const std::string& printer_name,
                                          const std::string& job_title = "Velmaris Otomatik Etiket Baskısı",
                                          const std::string& scaling_mode = "fit",
                                          const std::string& orientation = "auto", int margin_mm = 0);

private:
    std::shared_ptr<PrintSystem> m_system;  // empty: the current spooler at the time of each call
};

}  // namespace velmaris
