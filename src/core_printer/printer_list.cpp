/*
 * Builds the list of output targets, starting with the virtual PDF entry, which is there even when
 * the print system is unsupported or fails. Spooler names are filtered and appended in order, then
 * the default printer is added if the enumeration did not bring it.
 */
#include "core_printer/printer_list.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>

#include "core_printer/print_system.h"

namespace velmaris {

namespace {

// Printer emoji, variation selector, one space.
constexpr const char* DEFAULT_PREFIX = "\xF0\x9F\x96\xA8\xEF\xB8\x8F ";
constexpr const char* DEFAULT_SUFFIX = " (Varsayılan)";

// Empty names and repeats are dropped, the first occurrence keeping its place: A, B, A gives A, B.
// Name and id are the same for these entries.
void append_enumerated(std::vector<PrinterEntry>& list, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const PrinterEntry& e) { return e.display_name == name; });
        if (!listed)
            list.push_back({name, name});
    }
}

void enumerate_into(PrintSystem& system, std::vector<PrinterEntry>& list)
{
    std::vector<std::string> names;
    try {
        system.enumerate_printers(names);
    } catch (...) {
        append_enumerated(list, names);  // what came before the failure stays
        throw;
    }
    append_enumerated(list, names);
}

}  // namespace

std::vector<PrinterEntry> build_printer_list(PrintSystem& system)
{
    std::vector<PrinterEntry> list{{VIRTUAL_PDF_LABEL, VIRTUAL_PDF_ID}};
    if (!system.is_supported())
        return list;

    try {
        enumerate_into(system, list);
    } catch (const std::exception& e) {
        std::cout << "Yazıcı listesi alınırken hata: " << e.what() << std::endl;
    } catch (...) {
        std::cout << "Yazıcı listesi alınırken hata: bilinmeyen hata" << std::endl;
    }

    std::optional<std::string> default_name;
    try {
        default_name = system.default_printer();
    } catch (...) {
        default_name.reset();  // no default printer is no failure worth a word
    }
    if (default_name && !default_name->empty()) {
        // Compared by id, since the shown name may be decorated. A default already listed keeps
        // its place and plain name; otherwise it goes to index 1, right behind the virtual entry.
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const PrinterEntry& e) { return e.printer_id == *default_name; });
        if (!listed)
            list.insert(list.begin() + 1, {DEFAULT_PREFIX + *default_name + DEFAULT_SUFFIX, *default_name});
    }
    return list;
}

}  // namespace velmaris
