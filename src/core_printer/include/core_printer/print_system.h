#pragma once

// The platform's print spooler, as the printer list and the print job need it.
// One implementation per OS (chosen in CMake); tests use fakes. Every device operation has a
// default that fails, so a fake overrides only what it uses.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmaris {

class PrintSystem {
public:
    virtual ~PrintSystem() = default;

    // False off Windows: the print job then fails with the not-supported message.
    virtual bool is_supported() const = 0;

    // Appends the names of the local and connected printers, in the spooler's order.
    // Throws std::runtime_error on failure (names appended so far stay in `names`).
    virtual void enumerate_printers(std::vector<std::string>& names) = 0;

    // The current user's default printer; nullopt when none is set or asking fails.
    virtual std::optional<std::string> default_printer() = 0;

    // Device operations of the print job are declared below this line by the printer unit.

    enum class Orientation { portrait, landscape };

    // Opaque handles of the platform (a printer handle, a device context); 0 is never valid.
    struct PrinterHandle {
        std::uintptr_t value = 0;
        bool operator==(const PrinterHandle&) const = default;
    };
    struct DeviceContext {
        std::uintptr_t value = 0;
        bool operator==(const DeviceContext&) const = default;
    };

    // The job's own copy of the printer's settings record, as the platform laid it out.
    struct DevMode {
        std::vector<unsigned char> bytes;
    };

    struct DeviceMetrics {
        int printable_w = 0;  // HORZRES
        int printable_h = 0;  // VERTRES
        int dpi_x = 0;        // LOGPIXELSX
        int dpi_y = 0;        // LOGPIXELSY
        int colour_bits = 0;  // BITSPIXEL x PLANES: 1 for a black-and-white device, 0 unknown
    };

    // A label raster, row 0 at the top; row r starts at data + r * stride.
    //   bilevel: 1 bit a pixel, the leftmost in the high bit, 1 white and 0 black;
    //   gray:    1 byte a pixel;
    //   rgb:     3 bytes a pixel, red, green, blue.
    enum class Format { bilevel, gray, rgb };
    struct Raster {
        Format format = Format::rgb;
        const unsigned char* data = nullptr;
        int width = 0;
        int height = 0;
        std::size_t stride = 0;
    };

    // Every operation below throws std::runtime_error with a Turkish detail when it fails.

    // Opens the printer by name (fails for an unknown name).
    virtual PrinterHandle open_printer(const std::string& /*name*/) { unsupported("OpenPrinter"); }
    // A copy of the printer's DEVMODE (level-2 information); nullopt when the printer has none.
    virtual std::optional<DevMode> read_devmode(PrinterHandle) { unsupported("GetPrinter"); }
    // Changes only the orientation of the job's copy.
    virtual void set_devmode_orientation(DevMode&, Orientation) { unsupported("DEVMODE"); }
    // The printer's device context: with the DEVMODE as its initial settings, or the driver's defaults.
    virtual DeviceContext create_dc(const std::string& /*name*/, const DevMode* /*devmode*/) { unsupported("CreateDC"); }
    virtual DeviceMetrics device_metrics(DeviceContext) { unsupported("GetDeviceCaps"); }
    virtual void start_doc(DeviceContext, const std::string& /*title*/) { unsupported("StartDoc"); }
    virtual void start_page(DeviceContext) { unsupported("StartPage"); }
    // Draws the whole raster stretched or shrunk to exactly the rectangle (device pixels).
    virtual void draw_raster(DeviceContext, const Raster&, int /*left*/, int /*top*/, int /*right*/, int /*bottom*/)
    {
        unsupported("StretchDIBits");
    }
    virtual void end_page(DeviceContext) { unsupported("EndPage"); }
    virtual void end_doc(DeviceContext) { unsupported("EndDoc"); }
    virtual void close_printer(PrinterHandle) { unsupported("ClosePrinter"); }
    virtual void delete_dc(DeviceContext) { unsupported("DeleteDC"); }

private:
    [[noreturn]] static void unsupported(const char* operation)
    {
        throw std::runtime_error(std::string(operation) + " bu yazdırma sisteminde desteklenmiyor.");
    }
};

// The spooler of the platform this program was built for (print_system_<platform>.cpp).
std::shared_ptr<PrintSystem> make_platform_print_system();

}  // namespace velmaris
