// The printer list against Wine's spooler fed by a private CUPS daemon (printer-cups-test.sh):
// the names the spooler enumerates and its default printer reach the list rules unchanged,
// including names with spaces and Turkish letters.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_printer/print_system.h"
#include "core_printer/printer_list.h"
#include "core_win32/win32_text.h"
#include "win_printer_fixture.h"

using namespace velmaris;
using namespace velmaris::wintest;

namespace {

// Starts from an empty vector on each call, so names from an earlier enumeration cannot linger. An
// exception from the enumeration passes through to the caller.
std::vector<std::string> system_names(PrintSystem& system)
{
    std::vector<std::string> names;
    system.enumerate_printers(names);
    return names;
}

// Builds the list the rules should give when enumeration works: names A and B become the virtual
// PDF entry, then {A, A} and {B, B}, with the name serving as both label and id. The caller passes
// freshly enumerated names, so the comparison also fixes the order.
std::vector<PrinterEntry> expected_list(const std::vector<std::string>& names)
{
    std::vector<PrinterEntry> list{{VIRTUAL_PDF_LABEL, VIRTUAL_PDF_ID}};
    for (const std::string& name : names)
        list.push_back({name, name});
    return list;
}

// Looks for the default marker anywhere in a label, so it would also catch an entry added at an
// unexpected position.
bool no_default_entry(const std::vector<PrinterEntry>& list)
{
    return std::none_of(list.begin(), list.end(), [](const PrinterEntry& e) {
        return e.display_name.find("(Varsayılan)") != std::string::npos;
    });
}

// Counts exact byte matches, so a check against 1 fails on a duplicate as well as on a missing or
// altered name.
std::size_t count_of(const std::vector<std::string>& names, const std::string& name)
{
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// The real spooler with a broken enumeration, to reach the default printer's own entry.
class BrokenEnumeration : public PrintSystem {
public:
    // Shares ownership of the real system, which therefore stays alive as long as this wrapper
    // does.
    explicit BrokenEnumeration(std::shared_ptr<PrintSystem> real) : m_real(std::move(real)) {}
    bool is_supported() const override { return true; }
    // Throws before adding a name, so the list builder has to cope with an exception and not just
    // with an empty result.
    void enumerate_printers(std::vector<std::string>&) override { throw std::runtime_error("sınama"); }
    // Still answers from the real spooler, so the expected entry carries the default printer that
    // is set at that moment.
    std::optional<std::string> default_printer() override { return m_real->default_printer(); }

private:
    std::shared_ptr<PrintSystem> m_real;
};

}  // namespace

int main()
{
    const std::shared_ptr<PrintSystem> system = make_platform_print_system();
    check(system->is_supported(), "the Windows print system is supported");

    // The CUPS queues as the spooler reports them.
    std::vector<std::string> names = system_names(*system);
    // A second enumeration that bypasses PrintSystem, converted to UTF-8 so the two can be
    // compared element by element.
    std::vector<std::string> raw;
    for (const std::wstring& n : enum_printer_names())
        raw.push_back(win32::to_utf8(n));
    check(names == raw, "enumerated names equal EnumPrintersW's, in its order");
    check(count_of(names, CUPS_DEFAULT_QUEUE) == 1, std::string("queue listed: ") + CUPS_DEFAULT_QUEUE);
    check(count_of(names, CUPS_SECOND_QUEUE) == 1, std::string("queue listed: ") + CUPS_SECOND_QUEUE);
    // Comparing optionals makes a missing default fail here without a separate has_value() test.
    check(system->default_printer() == std::optional<std::string>(CUPS_DEFAULT_QUEUE),
          "the CUPS default is the default printer, unchanged");
    std::vector<PrinterEntry> list = build_printer_list(*system);
    check(list == expected_list(names), "list: virtual entry, then every enumerated printer");
    check(no_default_entry(list), "an enumerated default printer gets no entry of its own");

    // A Windows printer whose name has spaces and Turkish letters, made the default.
    check(add_printer_like(SPACED_PRINTER, CUPS_DEFAULT_QUEUE), "added printer with spaces in its name");
    // The later default-printer checks and the broken enumeration below both depend on this
    // change.
    check(set_default_printer(SPACED_PRINTER), "made it the default printer");
    // Read again after the add; the earlier `names` lacks the new printer and would give a wrong
    // expected list.
    names = system_names(*system);
    check(count_of(names, SPACED_PRINTER) == 1, std::string("listed once, unchanged: ") + SPACED_PRINTER);
    check(system->default_printer() == std::optional<std::string>(SPACED_PRINTER), "default printer name unchanged");
    list = build_printer_list(*system);
    check(list == expected_list(names) && no_default_entry(list), "list with the new default, no default entry");

    // The UTF-8 name goes back through UTF-16 to the spooler and to GDI.
    try {
        const auto printer = system->open_printer(SPACED_PRINTER);
        const auto devmode = system->read_devmode(printer);
        check(devmode.has_value(), "the printer has a DEVMODE");
        // A missing DEVMODE has already been counted as a failure above; passing null lets the
        // remaining steps still run.
        const auto dc = system->create_dc(SPACED_PRINTER, devmode ? &*devmode : nullptr);
        const auto m = system->device_metrics(dc);
        std::printf("metrics: HORZRES %d VERTRES %d LOGPIXELSX %d LOGPIXELSY %d\n", m.printable_w, m.printable_h,
                    m.dpi_x, m.dpi_y);
        check(m.printable_w > 0 && m.printable_h > 0 && m.dpi_x > 0 && m.dpi_y > 0, "device metrics read");
        system->close_printer(printer);
        system->delete_dc(dc);
        // Reached only when none of the calls above threw, so it records the whole sequence as one
        // passed check.
        check(true, "opened, created a DC, closed and deleted by the UTF-8 name");
    } catch (const std::exception& e) {
        // An exception becomes a counted failure, and the program goes on to the removal of the
        // printer below.
        check(false, std::string("open by name: ") + e.what());
    }

    // Enumeration failing: the default printer gets its own entry, second.
    BrokenEnumeration broken(system);
    list = build_printer_list(broken);
    // The label is decorated with a prefix and the default marker, but the id stays the bare name,
    // since that is what opens the printer.
    const std::vector<PrinterEntry> with_default{
        {VIRTUAL_PDF_LABEL, VIRTUAL_PDF_ID},
        {std::string("\xF0\x9F\x96\xA8\xEF\xB8\x8F ") + SPACED_PRINTER + " (Varsayılan)", SPACED_PRINTER}};
    check(list == with_default, "failed enumeration: virtual entry and the default printer's entry");

    // Comes after the broken-enumeration check, which still needs this printer as the default.
    check(delete_printer(SPACED_PRINTER), "removed the added printer");
    names = system_names(*system);
    check(count_of(names, SPACED_PRINTER) == 0, "no longer listed");

    std::printf("%d failure(s)\n", failures());
    return failures() == 0 ? 0 : 1;
}
