#pragma once

// A label in every form it can be finished in, made the way the job makes it
// (PDFProcessor::enhance_barcode on the plain crop), and the guard run over it.

#include <map>
#include <string>

#include "core_barcode/barcode_guard.h"
#include "core_pdf/pdf_processor.h"

namespace velmaris::test {

class LabelForms {
public:
    LabelForms(LabelImage plain, int threshold_val = 180) : m_plain(std::move(plain)), m_threshold(threshold_val) {}

    const LabelImage& plain() const { return m_plain; }
    // The whole label in `form` (made once, then kept).
    const LabelImage& label(const LabelForm& form);
    // The guard's view of this label: areas cut from the whole labels above.
    FormPixels pixels();

private:
    LabelImage m_plain;
    int m_threshold;
    std::map<int, LabelImage> m_made;
};

// The first page of a PDF as one plain label (the whole page at 600 dpi, not enhanced).
LabelImage plain_page(const std::string& pdf_path);

// "Code 128:TEXT" for each code, sorted, joined by ", "; "-" for none.
std::string code_names(const BarcodeList& codes);

}  // namespace velmaris::test
