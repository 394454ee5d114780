/*
 * Prints a job's labels through callbacks: the printer gets sizes from the label set and has each
 * raster drawn at the pixel size it requests. Guard lines are logged as a label is drawn, and a
 * single error line makes the final result true.
 */
#include "device_print.h"

#include "core_logger/logger.h"
#include "core_pdf/device_labels.h"
#include "core_pdf/label_image.h"
#include "core_printer/printer_manager.h"
#include "print_raster.h"

namespace velmaris {

bool print_for_device(PrinterManager& printer, DeviceLabelRenderer& device, const LabelSet& labels,
                      const DevicePrintJob& job)
{
    bool lost = false;
    PrinterManager::LabelSource source;
    source.count = labels.size();
    source.columns = [&labels](std::size_t i) { return labels.width(i); };
    source.rows = [&labels](std::size_t i) { return labels.height(i); };
    // Captures locals by reference, so it may run only until this function returns.
    source.device_raster = [&](std::size_t i, const PrinterManager::DeviceLabelRequest& request) {
        // The job's own label names the codes to keep; a label without any is not decoded.
        const LabelImage page_label =
            labels.guard_outcome(i) == GuardOutcome::no_code ? LabelImage() : label_image(labels, i);
        const DeviceLabel label = device.render(i, request.width, request.height, page_label, request.black_and_white);
        // `i` counts from 0 over all labels, page and position from 1: with 4 a page, label 5 is
        // page 2, position 2. `per_page` must not be 0, as it divides.
        const int per_page = static_cast<int>(job.per_page);
        for (const GuardLogLine& line :
             device_guard_log_lines(label, job.file_name, static_cast<int>(i) / per_page + 1,
                                    static_cast<int>(i) % per_page + 1, request.dpi_x, request.dpi_y)) {
            if (line.error)
                log_error(line.text);
            else
                log_info(line.text);
            lost = lost || line.error;
        }
        return print_raster_of(label.image);
    };
    printer.print_labels_to_physical_printer(source, job.printer_name, job.title, job.scaling, job.orientation,
                                             job.margin_mm);
    return lost;
}

}  // namespace velmaris
