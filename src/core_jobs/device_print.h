#pragma once

// A job's print output: every label drawn again at the printer's own pixels from the file
// (core_pdf's DeviceLabelRenderer), guarded there, and spooled in its smallest form.

#include <cstddef>
#include <string>

#include "core_types/settings_choices.h"

namespace velmaris {

class DeviceLabelRenderer;
class LabelSet;
class PrinterManager;

struct DevicePrintJob {
    std::string printer_name;
    std::string title;
    PrintScaling scaling = PrintScaling::Fit;
    PrintOrientation orientation = PrintOrientation::Auto;
    int margin_mm = 0;
    std::string file_name;     // for the guard's log lines
    std::size_t per_page = 1;  // labels a page
};

// Prints; true when a code that reads on the page could not be kept at the printer's
// resolution (its ERROR line is logged). Throws as the print job does.
bool print_for_device(PrinterManager& printer, DeviceLabelRenderer& device, const LabelSet& labels,
                      const DevicePrintJob& job);

}  // namespace velmaris
