#pragma once

// The tests' one print system: a spooler with the printers a test gives it, and a device
// that records every call and fails where a test asks it to.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_printer/print_system.h"

namespace velmaris::test {

class RecordingPrintSystem : public PrintSystem {
public:
    // Spooler side.
    bool supported = true;
    std::vector<std::string> printers;
    std::optional<std::string> default_name;
    bool enumeration_fails = false;  // after appending `printers`
    bool default_fails = false;
    int enumerations = 0;

    // Device side. The printer's own orientation applies when the DC gets no DEVMODE or one
    // left unchanged; the metrics follow the orientation, as a driver's do.
    enum class DevModeState { present, absent, unreadable };
    DevModeState devmode_state = DevModeState::present;
    bool printer_is_landscape = false;
    DeviceMetrics portrait_metrics{2400, 3300, 300, 300};

    // Operation name -> the call (1-based) that throws "<name> bozuldu".
    std::map<std::string, int> fail_on;

    // Recorded as draw_rgb, draw_gray or draw_bilevel by the raster's format.
    struct Drawing {
        Format format = Format::rgb;
        int width = 0, height = 0;
        std::vector<unsigned char> pixels;  // rows packed in the raster's format
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    std::vector<std::string> calls;
    std::vector<Drawing> drawings;
    std::vector<std::string> titles;      // of the documents started
    std::function<void()> at_end_doc;     // runs inside end_doc

    bool is_supported() const override { return supported; }
    void enumerate_printers(std::vector<std::string>& names) override;
    std::optional<std::string> default_printer() override;

    PrinterHandle open_printer(const std::string& name) override;
    std::optional<DevMode> read_devmode(PrinterHandle printer) override;
    void set_devmode_orientation(DevMode& devmode, Orientation orientation) override;
    DeviceContext create_dc(const std::string& name, const DevMode* devmode) override;
    DeviceMetrics device_metrics(DeviceContext dc) override;
    void start_doc(DeviceContext dc, const std::string& title) override;
    void start_page(DeviceContext dc) override;
    void draw_raster(DeviceContext dc, const Raster& raster, int left, int top, int right, int bottom) override;
    void end_page(DeviceContext dc) override;
    void end_doc(DeviceContext dc) override;
    void close_printer(PrinterHandle printer) override;
    void delete_dc(DeviceContext dc) override;

    static constexpr PrinterHandle PRINTER{11};
    static constexpr DeviceContext DC{22};

private:
    void record(const std::string& operation, const std::string& call);
    void expect_printer(PrinterHandle printer) const;
    void expect_dc(DeviceContext dc) const;
    std::map<std::string, int> m_counts;
    bool m_dc_landscape = false;
};

}  // namespace velmaris::test
