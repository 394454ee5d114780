#pragma once

// The output targets the operator can choose from: the virtual PDF folder first, then the
// spooler's printers. Free of OpenCV and Qt, so the Windows test programs build it too.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

class PrintSystem;

inline constexpr const char* VIRTUAL_PDF_ID = "VIRTUAL_PDF";
inline constexpr const char* VIRTUAL_PDF_LABEL = "📁 Sanal PDF Klasörü (Yeni PDF Kaydet)";

// The stored target writes the cropped-label PDF: the virtual entry, or none chosen.
inline bool writes_label_pdf(std::string_view printer_id) { return printer_id.empty() || printer_id == VIRTUAL_PDF_ID; }

struct PrinterEntry {
    std::string display_name;
    std::string printer_id;
    bool operator==(const PrinterEntry&) const = default;
};

// The list from what `system` reports. Never fails: an enumeration failure is written to
// standard output and the entries found so far are kept; a default-printer failure is ignored.
std::vector<PrinterEntry> build_printer_list(PrintSystem& system);

}  // namespace velmaris
