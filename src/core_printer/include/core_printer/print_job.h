#pragma once

// Page layout and the print job's sequence, written once against PrintSystem's device
// operations. Free of OpenCV and Qt: the caller supplies each label as a PrintImage.

#include <optional>
#include <string>
#include <vector>

#include "core_printer/print_system.h"
#include "core_types/settings_choices.h"

namespace velmaris {

struct PageFrame {
    int margin_px_x = 0;
    int margin_px_y = 0;
    int effective_w = 0;
    int effective_h = 0;
    bool paper_is_landscape = false;
    bool operator==(const PageFrame&) const = default;
};

struct ImagePlacement {
    bool rotate = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ImagePlacement&) const = default;
};

inline constexpr const char* PRINT_NOT_SUPPORTED_MESSAGE =
    "Fiziksel yazdırma işlemi yalnızca Windows işletim sisteminde desteklenmektedir.";
inline constexpr const char* PRINT_EMPTY_LIST_MESSAGE = "Yazdırılacak resim listesi boş!";

PageFrame compute_page_frame(int printable_w, int printable_h, int dpi_x, int dpi_y, int margin_mm);
ImagePlacement compute_image_placement(const PageFrame& frame, int dpi_x, int dpi_y, int img_w, int img_h,
                                       PrintScaling scaling);

// One label of a job.
class PrintImage {
public:
    virtual ~PrintImage() = default;
    // The label's size at 600 dpi: what its placement is worked out from.
    virtual int columns() const = 0;
    virtual int rows() const = 0;
    // The raster to draw into the placement's rectangle: turned 90 degrees clockwise when the
    // placement says so. Valid until the next call. Throws on failure.
    virtual PrintSystem::Raster prepare(const ImagePlacement& placement, const PrintSystem::DeviceMetrics& device) = 0;
};

// The printer's device metrics as a job with `orientation` gets them when its first label is
// (or is not) landscape: the printer opened, its DEVMODE set, the device context made and all
// released again. nullopt off Windows or when the printer cannot be asked.
std::optional<PrintSystem::DeviceMetrics> read_device_metrics(PrintSystem& system, const std::string& printer_name,
                                                              PrintOrientation orientation, bool first_is_landscape);

// Prints the labels as one document, one per page. True when printed; every failure is
// thrown as std::runtime_error (from the printer on, wrapped with the printer's name).
bool run_print_job(PrintSystem& system, const std::vector<PrintImage*>& images, const std::string& printer_name,
                   const std::string& job_title, PrintScaling scaling, PrintOrientation orientation,
                   int margin_mm);

}  // namespace velmaris
