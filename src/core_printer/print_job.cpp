/*
 * Works out where each label lands on the page and drives a print job through PrintSystem. The job
 * opens the printer and its device context, reads the metrics, derives one page frame from them,
 * and then places, prepares and draws each label on a page of its own. Opening and closing the
 * device is shared with the metrics query, so both see the printer set up the same way. The
 * handles live in optionals that are filled as soon as each is obtained, which lets the clean-up
 * release exactly what was opened when a step throws.
 */
#include "core_printer/print_job.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

namespace velmaris {

namespace {

// Fraction to pixel count: toward zero, and never undefined for a huge or broken value.
int truncate_to_int(double value)
{
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// Callers add and subtract in long long and narrow the result here, so extreme sizes stop at the
// int limits instead of overflowing.
int clamp_to_int(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

// Centring rounds down, also for a negative remainder.
int floor_half(int value)
{
    // Plain division would round -3 / 2 up to -1; this gives -((3 + 1) / 2) = -2. The widening
    // keeps the negation of the smallest int defined.
    return value >= 0 ? value / 2 : static_cast<int>(-((-static_cast<long long>(value) + 1) / 2));
}

std::optional<PrintSystem::Orientation> wanted_orientation(PrintOrientation orientation, bool first_is_landscape)
{
    switch (orientation) {
    case PrintOrientation::Landscape:
        return PrintSystem::Orientation::landscape;
    case PrintOrientation::Portrait:
        return PrintSystem::Orientation::portrait;
    case PrintOrientation::Auto:
        return first_is_landscape ? PrintSystem::Orientation::landscape : PrintSystem::Orientation::portrait;
    case PrintOrientation::AsPrinter:
        break;
    }
    return std::nullopt;  // the printer's own setting stays
}

// Rethrows the stored exception to sort it by type. bad_alloc derives from std::exception, so it
// has to be caught first to get its own message.
std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Yetersiz bellek.";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Bilinmeyen hata.";
    }
}

// The printer handle and its device context, with the DEVMODE's orientation set for the
// first label; a DEVMODE that cannot be read or changed is warned about and the job goes on.
void open_device(PrintSystem& system, const std::string& printer_name, PrintOrientation orientation,
                 bool first_is_landscape, std::optional<PrintSystem::PrinterHandle>& printer,
                 std::optional<PrintSystem::DeviceContext>& dc)
{
    // Stored in the caller's optional before anything else can throw, so close_device can still
    // release it if a later step fails.
    printer = system.open_printer(printer_name);

    std::optional<PrintSystem::DevMode> devmode;
    try {
        devmode = system.read_devmode(*printer);
        if (devmode) {
            if (auto wanted = wanted_orientation(orientation, first_is_landscape))
                system.set_devmode_orientation(*devmode, *wanted);
        }
    } catch (...) {
        std::cout << "DEVMODE okunurken uyarı (varsayılan kullanılıyor): " << describe(std::current_exception())
                  << std::endl;
    }

    dc = system.create_dc(printer_name, devmode ? &*devmode : nullptr);
}

// Empty optionals are skipped, so this also suits a device that was only partly opened. The
// optionals are not reset, so call it once per open_device: a second call would release the same
// handles again.
void close_device(PrintSystem& system, std::optional<PrintSystem::PrinterHandle>& printer,
                  std::optional<PrintSystem::DeviceContext>& dc)
{
    // Handle first, then the device context; their own failures change nothing.
    if (printer) {
        try {
            system.close_printer(*printer);
        } catch (...) {
        }
    }
    if (dc) {
        try {
            system.delete_dc(*dc);
        } catch (...) {
        }
    }
}

}  // namespace

std::optional<PrintSystem::DeviceMetrics> read_device_metrics(PrintSystem& system, const std::string& printer_name,
                                                              PrintOrientation orientation, bool first_is_landscape)
{
    if (!system.is_supported())
        return std::nullopt;
    std::optional<PrintSystem::PrinterHandle> printer;
    std::optional<PrintSystem::DeviceContext> dc;
    std::optional<PrintSystem::DeviceMetrics> metrics;
    try {
        open_device(system, printer_name, orientation, first_is_landscape, printer, dc);
        metrics = system.device_metrics(*dc);
    } catch (...) {
        // An unreachable printer is reported as nullopt, not as an exception; the device is closed
        // below on either path.
        metrics.reset();
    }
    close_device(system, printer, dc);
    return metrics;
}

// The margin is taken off both sides: 5 mm at 600 dpi is 118 pixels, so a printable width of 4960
// leaves 4724. The effective size never drops below 100 pixels, even when the margins use up the
// whole page, so the scaling has a positive area to work with.
PageFrame compute_page_frame(int printable_w, int printable_h, int dpi_x, int dpi_y, int margin_mm)
{
    PageFrame frame;
    frame.margin_px_x = truncate_to_int(margin_mm / 25.4 * dpi_x);
    frame.margin_px_y = truncate_to_int(margin_mm / 25.4 * dpi_y);
    frame.effective_w = clamp_to_int(std::max<long long>(100, 1LL * printable_w - 2LL * frame.margin_px_x));
    frame.effective_h = clamp_to_int(std::max<long long>(100, 1LL * printable_h - 2LL * frame.margin_px_y));
    frame.paper_is_landscape = printable_w > printable_h;
    return frame;
}

// A label turns when its landscape flag differs from the paper's; a square counts as portrait.
// Example with the default fit, no margins and a 1000 x 2400 frame: an 800 x 400 label is turned
// to 400 x 800, the scale is min(2.5, 3) = 2.5, the target is 1000 x 2000, and centring puts it at
// top 200, bottom 2200.
ImagePlacement compute_image_placement(const PageFrame& frame, int dpi_x, int dpi_y, int img_w, int img_h,
                                       PrintScaling scaling)
{
    ImagePlacement placement;
    const bool image_is_landscape = img_w > img_h;
    placement.rotate = image_is_landscape != frame.paper_is_landscape;
    // From here on the sizes are those of the turned label, so each one is matched with the page
    // axis it will lie along.
    if (placement.rotate)
        std::swap(img_w, img_h);

    int dest_x = frame.margin_px_x;
    int dest_y = frame.margin_px_y;
    int target_w = frame.effective_w;
    int target_h = frame.effective_h;
    if (scaling == PrintScaling::Fill) {
        // whole area, proportions not kept
    } else if (scaling == PrintScaling::Actual) {
        // Label sizes are pixels at 600 dpi, so 600 of them become 300 on a 300 dpi device. Each
        // axis is capped by the frame on its own.
        const double scale_x = dpi_x / 600.0;
        const double scale_y = dpi_y / 600.0;
        target_w = std::min(frame.effective_w, truncate_to_int(img_w * scale_x));
        target_h = std::min(frame.effective_h, truncate_to_int(img_h * scale_y));
    } else if (img_w > 0 && img_h > 0) {
        // The smaller ratio is used so that both sides fit and the proportions hold.
        const double scale = std::min(static_cast<double>(frame.effective_w) / img_w,
                                      static_cast<double>(frame.effective_h) / img_h);
        target_w = truncate_to_int(img_w * scale);
        target_h = truncate_to_int(img_h * scale);
    } else {
        target_w = target_h = 0;  // nothing to scale; the job refuses such an image anyway
    }
    if (scaling != PrintScaling::Fill) {
        dest_x = clamp_to_int(1LL * frame.margin_px_x + floor_half(frame.effective_w - target_w));
        dest_y = clamp_to_int(1LL * frame.margin_px_y + floor_half(frame.effective_h - target_h));
    }
    placement.left = dest_x;
    placement.top = dest_y;
    placement.right = clamp_to_int(1LL * dest_x + target_w);
    placement.bottom = clamp_to_int(1LL * dest_y + target_h);
    return placement;
}

bool run_print_job(PrintSystem& system, const std::vector<PrintImage*>& images, const std::string& printer_name,
                   const std::string& job_title, PrintScaling scaling, PrintOrientation orientation,
                   int margin_mm)
{
    // These two checks stand outside the try block, so their messages reach the caller without the
    // printer's name around them.
    if (!system.is_supported())
        throw std::runtime_error(PRINT_NOT_SUPPORTED_MESSAGE);
    if (images.empty())
        throw std::runtime_error(PRINT_EMPTY_LIST_MESSAGE);

    std::optional<PrintSystem::PrinterHandle> printer;
    std::optional<PrintSystem::DeviceContext> dc;
    auto clean_up = [&] { close_device(system, printer, dc); };

    try {
        // An empty raster would be stretched from nothing; refuse it before anything is opened.
        for (std::size_t i = 0; i < images.size(); ++i) {
            if (images[i] == nullptr || images[i]->columns() <= 0 || images[i]->rows() <= 0)
                throw std::runtime_error("Etiket görseli boş (" + std::to_string(i + 1) + ". görsel).");
        }

        // The first label alone decides an Auto orientation for the whole document; later labels
        // that lie the other way are turned by their own placement.
        open_device(system, printer_name, orientation, images.front()->columns() > images.front()->rows(), printer,
                    dc);
        const PrintSystem::DeviceMetrics metrics = system.device_metrics(*dc);
        const PageFrame frame =
            compute_page_frame(metrics.printable_w, metrics.printable_h, metrics.dpi_x, metrics.dpi_y, margin_mm);

        system.start_doc(*dc, job_title);
        for (PrintImage* image : images) {
            system.start_page(*dc);
            const ImagePlacement placement = compute_image_placement(frame, metrics.dpi_x, metrics.dpi_y,
                                                                     image->columns(), image->rows(), scaling);
            // The raster is valid only until the next prepare call, so it is drawn before the loop
            // moves on.
            const PrintSystem::Raster raster = image->prepare(placement, metrics);
            system.draw_raster(*dc, raster, placement.left, placement.top, placement.right, placement.bottom);
            system.end_page(*dc);
        }
        system.end_doc(*dc);
    } catch (...) {
        // Whatever type was thrown, callers receive a runtime_error carrying its text.
        // close_device swallows its own failures, so the clean-up cannot replace this error.
        const std::string detail = describe(std::current_exception());
        clean_up();
        throw std::runtime_error("Yazıcıya gönderilirken hata oluştu (" + printer_name + "): " + detail);
    }
    clean_up();
    return true;
}

}  // namespace velmaris
