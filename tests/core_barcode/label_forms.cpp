/*
 * Makes the enhanced forms of a plain label on demand, and turns a PDF page or a list of codes
 * into values a test can compare. pixels() reads through label(), so several areas of one form
 * cost a single enhancement.
 */
#include "label_forms.h"

#include <algorithm>
#include <vector>

#include "pdf_fixture.h"

namespace velmaris::test {

const LabelImage& LabelForms::label(const LabelForm& form)
{
    // Sharpening is bit 0 and the threshold bit 1, so both together give key 3.
    const int key = (form.sharpen ? 1 : 0) | (form.threshold ? 2 : 0);
    auto it = m_made.find(key);
    if (it == m_made.end())
        it = m_made.emplace(key, PDFProcessor::enhance_barcode(m_plain, m_threshold, form.sharpen, form.threshold))
                 .first;
    return it->second;
}

FormPixels LabelForms::pixels()
{
    // The function holds `this`: the LabelForms must outlive it and stay where it is.
    return [this](const LabelForm& form, const cv::Rect& area) { return label(form)(area); };
}

LabelImage plain_page(const std::string& pdf_path)
{
    PDFProcessor processor(600);
    return test::process_pdf_file(processor, pdf_path, {RelativeRect{}}, 180, false, false).at(0);
}

std::string code_names(const BarcodeList& codes)
{
    std::vector<std::string> names;
    for (const Barcode& b : codes)
        names.push_back(std::string(symbology_name(b.symbology)) + ":" + b.text);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? "-" : out;
}

}  // namespace velmaris::test
