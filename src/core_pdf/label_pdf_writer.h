#pragma once

// The cropped-label PDF: one page per label, each page as large as the label was.

#include <string>

#include "core_pdf/label_set.h"

namespace velmaris::detail {

// Writes the labels to `output_pdf_path`, a page per label of (pixels * 72 / dpi) points.
// "compressed" stores JPEG 85 made from the decoded labels, anything else the PNG data
// as it stands. Missing folders are made; the file appears only once it is complete.
// Throws std::runtime_error on failure.
void write_label_pdf(int dpi, const LabelSet& labels, const std::string& pdf_quality,
                     const std::string& output_pdf_path);

}  // namespace velmaris::detail
