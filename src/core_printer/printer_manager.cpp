/*
 * Adapts OpenCV images to the print job and picks the print system it runs on. Both print methods
 * wrap their labels as PrintImage pages and hand them to run_print_job, which asks for sizes first
 * and calls prepare when a page is drawn. MatPrintImage converts an image already in memory, while
 * LazyPrintImage fetches one from the LabelSource and lets a temporary MatPrintImage convert it. A
 * manager without its own system uses the process-wide one, which tests can replace under a mutex.
 */
#include "core_printer/printer_manager.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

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

// A label image as the job draws it: turned when asked, then in red-green-blue order.
class MatPrintImage : public PrintImage {
public:
    explicit MatPrintImage(const cv::Mat& image) : m_image(image) {}

    int columns() const override { return m_image.cols; }
    int rows() const override { return m_image.rows; }

    PrintSystem::RgbRaster prepare(bool rotate_clockwise) override
    {
        if (m_image.type() != CV_8UC3)
            throw std::runtime_error("Etiket görseli 8 bit, 3 kanallı değil.");
        m_rgb.release();  // the previous page's raster is no longer needed
        if (rotate_clockwise) {
            cv::Mat rotated;
            cv::rotate(m_image, rotated, cv::ROTATE_90_CLOCKWISE);
            cv::cvtColor(rotated, m_rgb, cv::COLOR_BGR2RGB);
        } else {
            cv::cvtColor(m_image, m_rgb, cv::COLOR_BGR2RGB);
        }
        // The raster only borrows m_rgb's pixels: it is valid until the next prepare or the end of
        // this object. step[0] is the byte distance between rows.
        return {m_rgb.data, m_rgb.cols, m_rgb.rows, m_rgb.step[0]};
    }

private:
    const cv::Mat& m_image;  // never written: it may share pixels with the page raster
    cv::Mat m_rgb;
};

// The one raster of a lazily fetched job: each page replaces the previous page's.
struct CurrentPage {
    // page refers to image, so it is declared after it and destroyed before it.
    cv::Mat image;
    std::unique_ptr<MatPrintImage> page;
};

// A label fetched when its page is drawn and dropped with the next one.
class LazyPrintImage : public PrintImage {
public:
    LazyPrintImage(const PrinterManager::LabelSource& source, std::size_t index, CurrentPage& current)
        : m_source(source), m_index(index), m_current(current)
    {
    }

    // Sizes come from the source without fetching the image, so the job can check every label up
    // front cheaply.
    int columns() const override { return m_source.columns(m_index); }
    int rows() const override { return m_source.rows(m_index); }

    PrintSystem::RgbRaster prepare(bool rotate_clockwise) override
    {
        // The old page goes before its image, and both go before the new fetch, so this cache
        // never keeps two labels' rasters. Every LazyPrintImage of a job shares m_current, so
        // preparing one page invalidates the raster of the one before.
        m_current.page.reset();
        m_current.image.release();
        m_current.image = m_source.image_bgr(m_index);
        m_current.page = std::make_unique<MatPrintImage>(m_current.image);
        return m_current.page->prepare(rotate_clockwise);
    }

private:
    const PrinterManager::LabelSource& m_source;
    std::size_t m_index;
    CurrentPage& m_current;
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
                                                       int img_h, const std::string& scaling_mode)
{
    return velmaris::compute_image_placement(frame, dpi_x, dpi_y, img_w, img_h, scaling_mode);
}

bool PrinterManager::print_images_to_physical_printer(const std::vector<cv::Mat>& images_bgr,
                                                      const std::string& printer_name, const std::string& job_title,
                                                      const std::string& scaling_mode, const std::string& orientation,
                                                      int margin_mm)
{
    const std::shared_ptr<PrintSystem> system = m_system ? m_system : current_system();
    std::vector<MatPrintImage> labels;
    // The pointers in pages are taken only after labels is complete, because a growing vector
    // would move its elements. The wrappers refer to images_bgr, which has to stay unchanged
    // during the call.
    labels.reserve(images_bgr.size());
    for (const cv::Mat& image : images_bgr)
        labels.emplace_back(image);
    std::vector<PrintImage*> pages;
    pages.reserve(labels.size());
    for (MatPrintImage& label : labels)
        pages.push_back(&label);
    return run_print_job(*system, pages, printer_name, job_title, scaling_mode, orientation, margin_mm);
}

bool PrinterManager::print_labels_to_physical_printer(const LabelSource& labels, const std::string& printer_name,
                                                      const std::string& job_title, const std::string& scaling_mode,
                                                      const std::string& orientation, int margin_mm)
{
    const std::shared_ptr<PrintSystem> system = m_system ? m_system : current_system();
    // Declared before the pages that refer to it, so it outlives them.
    CurrentPage current;
    std::vector<std::unique_ptr<LazyPrintImage>> owned;
    std::vector<PrintImage*> pages;
    owned.reserve(labels.count);
    pages.reserve(labels.count);
    for (std::size_t i = 0; i < labels.count; ++i) {
        owned.push_back(std::make_unique<LazyPrintImage>(labels, i, current));
        pages.push_back(owned.back().get());
    }
    return run_print_job(*system, pages, printer_name, job_title, scaling_mode, orientation, margin_mm);
}

}  // namespace velmaris
