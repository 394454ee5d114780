/*
 * Stands in for the platform's print system: calls return fixed handles and scripted answers, and
 * leave a trace that tests can read afterwards. Device operations check their handle, if they take
 * one, and then go through record, which logs the call and may throw. The orientation chosen in
 * create_dc is kept and shapes the metrics reported later. The order of calls is not enforced; a
 * test sees it in the recorded list.
 */
#include "recording_print_system.h"

#include <stdexcept>

#include "core_printer/dib_image.h"

namespace velmaris::test {

namespace {
// The fake's DEVMODE: one byte, 0 = as the printer has it, 1 = portrait, 2 = landscape.
const char* devmode_text(const PrintSystem::DevMode* devmode)
{
    if (devmode == nullptr)
        return "no devmode";
    // An empty DEVMODE makes at() throw instead of passing for an unchanged one.
    switch (devmode->bytes.at(0)) {
    case 1: return "devmode portrait";
    case 2: return "devmode landscape";
    default: return "devmode unchanged";
    }
}
}  // namespace

// The call is logged before it can fail, so a failing call shows up in the list too. Counts are
// kept per operation and must match exactly: with fail_on {"start_page", 2} the first page starts,
// the second throws and a third would start again.
void RecordingPrintSystem::record(const std::string& operation, const std::string& call)
{
    calls.push_back(call);
    const int n = ++m_counts[operation];
    auto it = fail_on.find(operation);
    if (it != fail_on.end() && it->second == n)
        throw std::runtime_error(operation + " bozuldu");
}

// A wrong handle is a logic_error, unlike the runtime_error of a scripted failure, and is raised
// before the call is recorded.
void RecordingPrintSystem::expect_printer(PrinterHandle printer) const
{
    if (!(printer == PRINTER))
        throw std::logic_error("wrong printer handle");
}

void RecordingPrintSystem::expect_dc(DeviceContext dc) const
{
    if (!(dc == DC))
        throw std::logic_error("wrong device context");
}

// Bypasses record, so it is counted in enumerations only and fail_on has no effect on it. The
// names are added before the failure, which leaves the caller with a filled list and an exception.
void RecordingPrintSystem::enumerate_printers(std::vector<std::string>& names)
{
    ++enumerations;
    names.insert(names.end(), printers.begin(), printers.end());
    if (enumeration_fails)
        throw std::runtime_error("RPC sunucusu kullanılamıyor");
}

std::optional<std::string> RecordingPrintSystem::default_printer()
{
    if (default_fails)
        throw std::runtime_error("varsayılan yok");
    return default_name;
}

PrintSystem::PrinterHandle RecordingPrintSystem::open_printer(const std::string& name)
{
    record("open_printer", "open_printer(" + name + ")");
    return PRINTER;
}

// A printer without a DEVMODE gives nullopt, while an unreadable one throws; otherwise the DEVMODE
// starts as 0, the printer's own orientation.
std::optional<PrintSystem::DevMode> RecordingPrintSystem::read_devmode(PrinterHandle printer)
{
    expect_printer(printer);
    record("read_devmode", "read_devmode");
    if (devmode_state == DevModeState::unreadable)
        throw std::runtime_error("GetPrinter okunamadı");
    if (devmode_state == DevModeState::absent)
        return std::nullopt;
    return DevMode{{0}};
}

void RecordingPrintSystem::set_devmode_orientation(DevMode& devmode, Orientation orientation)
{
    const bool landscape = orientation == Orientation::landscape;
    // Recorded before the byte is changed, so a scripted failure leaves the DEVMODE as it was.
    record("set_devmode_orientation", std::string("set_devmode_orientation(") +
                                          (landscape ? "landscape" : "portrait") + ")");
    devmode.bytes.at(0) = landscape ? 2 : 1;
}

PrintSystem::DeviceContext RecordingPrintSystem::create_dc(const std::string& name, const DevMode* devmode)
{
    record("create_dc", "create_dc(" + name + ", " + devmode_text(devmode) + ")");
    // The printer's own setting applies first, and only a DEVMODE with a chosen orientation
    // overrides it: a landscape printer given byte 1 yields a portrait DC.
    m_dc_landscape = printer_is_landscape;
    if (devmode != nullptr && devmode->bytes.at(0) != 0)
        m_dc_landscape = devmode->bytes.at(0) == 2;
    return DC;
}

PrintSystem::DeviceMetrics RecordingPrintSystem::device_metrics(DeviceContext dc)
{
    expect_dc(dc);
    record("device_metrics", "device_metrics");
    DeviceMetrics m = portrait_metrics;
    // Turning the page swaps the resolutions along with the sizes: 2400 x 3300 becomes 3300 x
    // 2400.
    if (m_dc_landscape) {
        std::swap(m.printable_w, m.printable_h);
        std::swap(m.dpi_x, m.dpi_y);
    }
    return m;
}

void RecordingPrintSystem::start_doc(DeviceContext dc, const std::string& title)
{
    expect_dc(dc);
    record("start_doc", "start_doc(" + title + ")");
    // Reached only if record did not throw, so a document that failed to start is in calls but not
    // in titles.
    titles.push_back(title);
}

void RecordingPrintSystem::start_page(DeviceContext dc)
{
    expect_dc(dc);
    record("start_page", "start_page");
}

void RecordingPrintSystem::draw_raster(DeviceContext dc, const Raster& raster, int left, int top, int right,
                                       int bottom)
{
    expect_dc(dc);
    // The name doubles as the operation, so fail_on counts each format separately: a "draw_gray"
    // entry ignores draw_rgb calls.
    const char* name = raster.format == Format::bilevel ? "draw_bilevel"
                       : raster.format == Format::gray  ? "draw_gray"
                                                        : "draw_rgb";
    record(name, std::string(name) + "(" + std::to_string(raster.width) + "x" + std::to_string(raster.height) +
                     " -> " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
                     std::to_string(bottom) + ")");
    Drawing d{raster.format, raster.width, raster.height, {}, left, top, right, bottom};
    const std::size_t row = packed_row_bytes(raster.format, raster.width);
    // The raster only points at its pixels, so they are copied to outlast the call. Going row by
    // row leaves out any padding between the packed row and the stride, which lets tests compare
    // pixels alone.
    for (int y = 0; y < raster.height; ++y) {
        const unsigned char* p = raster.data + static_cast<std::size_t>(y) * raster.stride;
        d.pixels.insert(d.pixels.end(), p, p + row);
    }
    drawings.push_back(std::move(d));
}

void RecordingPrintSystem::end_page(DeviceContext dc)
{
    expect_dc(dc);
    record("end_page", "end_page");
}

void RecordingPrintSystem::end_doc(DeviceContext dc)
{
    expect_dc(dc);
    record("end_doc", "end_doc");
    // Runs after the call is recorded, and not at all if a scripted failure threw; the test for an
    // empty function is needed because calling one throws.
    if (at_end_doc)
        at_end_doc();
}

void RecordingPrintSystem::close_printer(PrinterHandle printer)
{
    expect_printer(printer);
    // Cleanup calls can be made to fail like the others, and their place in the list shows when
    // the handle was given back.
    record("close_printer", "close_printer");
}

void RecordingPrintSystem::delete_dc(DeviceContext dc)
{
    expect_dc(dc);
    record("delete_dc", "delete_dc");
}

}  // namespace velmaris::test
