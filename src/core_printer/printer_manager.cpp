#include "core_printer/printer_manager.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core_printer/print_system.h"

namespace velmaris {

namespace {

std::mutex& system_mutex()
{
    static std::mutex m;
    return m;
}

// Access only while holding system_mutex(); the returned reference is to the shared variable
// itself.
std::shared_ptr<PrintSystem>& testing_system()
{
    static std::shared_ptr<PrintSystem> system;
    return system;
}

// Returns a shared copy, so a job already running keeps its system alive even if a test replaces
// it meanwhile. The platform's system is created on the first call that needs it; the language
// makes that initialisation happen once across threads.
std::shared_ptr<PrintSystem> current_system()
{
    {
        std::lock_guard<std::mutex> lock(system_mutex());
        if (testing_system())
            return testing_system();
    }
    static const std::shared_ptr<PrintSystem> platform = make_platform_print_system();
    return platform;
}

// A label raster given whole: turned when its placement asks, else drawn as it is.
class GivenPrintImage : public PrintImage {
public:
    explicit GivenPrintImage(const OwnedRaster& image) : m_image(image) {}

    int columns() const override { return m_image.width; }
    int rows() const override { return m_image.height; }

    PrintSystem::Raster prepare(const ImagePlacement& placement, const PrintSystem::DeviceMetrics&) override
    {
        m_turned = OwnedRaster{};  // the previous page's raster is no longer needed
        if (m_image.stride < packed_row_bytes(m_image.format, m_image.width) ||
            m_image.pixels.size() < m_image.stride * static_cast<std::size_t>(m_image.height))
            throw std::runtime_error("Etiket görseli eksik.");
        if (!placement.rotate)
            return m_image.view();
        m_turned = rotated_clockwise(m_image.view());
        return m_turned.view();
    }

private:
    const OwnedRaster& m_image;  // never written
    OwnedRaster m_turned;
};

// A label asked for at its placed size in device pixels when its page is drawn; the
// previous page's raster is dropped first.
class DevicePrintImage : public PrintImage {
public:
    DevicePrintImage(const PrinterManager::LabelSource& source, std::size_t index, OwnedRaster& current)
        : m_source(source), m_index(index), m_current(current)
    {
    }

    // Sizes come from the source without fetching the image, so the job can check every label up
    // front cheaply.
    int columns() const override { return m_source.columns(m_index); }
    int rows() const override { return m_source.rows(m_index); }

    PrintSystem::Raster prepare(const ImagePlacement& placement, const PrintSystem::DeviceMetrics& device) override
    {
        m_current = OwnedRaster{};
        PrinterManager::DeviceLabelRequest request;
        const int placed_w = std::max(1, placement.right - placement.left);
        const int placed_h = std::max(1, placement.bottom - placement.top);
        // Upright: a turned label is as wide as its placement is high.
        request.width = placement.rotate ? placed_h : placed_w;
        request.height = placement.rotate ? placed_w : placed_h;
        request.dpi_x = placement.rotate ? device.dpi_y : device.dpi_x;
        request.dpi_y = placement.rotate ? device.dpi_x : device.dpi_y;
        request.black_and_white = device.colour_bits == 1;
        OwnedRaster upright = m_source.device_raster(m_index, request);
        if (upright.width <= 0 || upright.height <= 0 ||
            upright.pixels.size() < upright.stride * static_cast<std::size_t>(upright.height))
            throw std::runtime_error("Etiket yazıcı için çizilemedi.");
        m_current = placement.rotate ? rotated_clockwise(upright.view()) : std::move(upright);
        return m_current.view();
    }

private:
    const PrinterManager::LabelSource& m_source;
    std::size_t m_index;
    OwnedRaster& m_current;
};

}  // namespace

PrinterManager::PrinterManager() = default;

// A null system is accepted and acts like the default constructor: the current one is looked up at
// each call.
PrinterManager::PrinterManager(std::shared_ptr<PrintSystem> system) : m_system(std::move(system)) {}

PrinterManager::~PrinterManager() = default;

std::vector<PrinterEntry> PrinterManager::get_installed_printers()
{
    // build_printer_list already handles spooler errors; this catches what is left, such as a
    // print system that cannot be created.
    try {
        return build_printer_list(*current_system());
    } catch (...) {
        return {{VIRTUAL_PDF_LABEL, VIRTUAL_PDF_ID}};
    }
}

void PrinterManager::set_print_system_for_testing(std::shared_ptr<PrintSystem> system)
{
    std::lock_guard<std::mutex> lock(system_mutex());
    testing_system() = std::move(system);
}

PageFrame PrinterManager::compute_page_frame(int printable_w, int printable_h, int dpi_x, int dpi_y, int margin_mm)
{
    return velmaris::compute_page_frame(printable_w, printable_h, dpi_x, dpi_y, margin_mm);
}

ImagePlacement PrinterManager::compute_image_placement(const PageFrame& frame, int dpi_x, int dpi_y, int img_w,
                                                       int img_h, PrintScaling scaling)
{
    return velmaris::compute_image_placement(frame, dpi_x, dpi_y, img_w, img_h, scaling);
}

bool PrinterManager::print_images_to_physical_printer(const std::vector<OwnedRaster>& images,
                                                      const std::string& printer_name, const std::string& job_title,
                                                      PrintScaling scaling, PrintOrientation orientation,
                                                      int margin_mm)
{
    const std::shared_ptr<PrintSystem> system = m_system ? m_system : current_system();
    std::vector<GivenPrintImage> labels;
    labels.reserve(images.size());
    for (const OwnedRaster& image : images)
        labels.emplace_back(image);
    std::vector<PrintImage*> pages;
    pages.reserve(labels.size());
    for (GivenPrintImage& label : labels)
        pages.push_back(&label);
    return run_print_job(*system, pages, printer_name, job_title, scaling, orientation, margin_mm);
}

std::optional<PrintSystem::DeviceMetrics> PrinterManager::printer_metrics(const std::string& printer_name,
                                                                          PrintOrientation orientation,
                                                                          bool first_is_landscape)
{
    const std::shared_ptr<PrintSystem> system = m_system ? m_system : current_system();
    return read_device_metrics(*system, printer_name, orientation, first_is_landscape);
}

bool PrinterManager::print_labels_to_physical_printer(const LabelSource& labels, const std::string& printer_name,
                                                      const std::string& job_title, PrintScaling scaling,
                                                      PrintOrientation orientation, int margin_mm)
{
    const std::shared_ptr<PrintSystem> system = m_system ? m_system : current_system();
    OwnedRaster current;
    std::vector<std::unique_ptr<DevicePrintImage>> owned;
    std::vector<PrintImage*> pages;
    owned.reserve(labels.count);
    pages.reserve(labels.count);
    for (std::size_t i = 0; i < labels.count; ++i) {
        owned.push_back(std::make_unique<DevicePrintImage>(labels, i, current));
        pages.push_back(owned.back().get());
    }
    return run_print_job(*system, pages, printer_name, job_title, scaling, orientation, margin_mm);
}

}  // namespace velmaris
