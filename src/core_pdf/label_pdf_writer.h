#pragma once

// The cropped-label PDF: one page per label, each page as large as the label was.

#include <filesystem>
#include <string>

#include "core_pdf/label_set.h"
#include "core_types/settings_choices.h"

namespace velmaris::detail {

// Writes the labels to `output_pdf_path`, a page per label of (pixels * 72 / dpi) points.
// Compressed stores JPEG 85 made from the decoded labels, Lossless the PNG data as it
// stands. Missing folders are made; the file appears only once it is complete.
// A directory at the output path is never replaced. Throws std::runtime_error on failure;
// a failure to write names the output ("Dosya yazılamadı: {path}: {detail}").
void write_label_pdf(int dpi, const LabelSet& labels, PdfQuality pdf_quality,
                     const std::string& output_pdf_path);

// write_label_pdf that never replaces what is there: the file gets `output_pdf_path` or,
// where that is taken, the first free numbered name (numbered_output_path). Gives the path
// written; a failure names the name it tried.
std::string write_new_label_pdf(int dpi, const LabelSet& labels, PdfQuality pdf_quality,
                                const std::string& output_pdf_path);

// The hidden file the output is written to before it takes the output's name: short and
// fixed for each output name, whatever the name's length, so a file left by a killed save
// is found and removed at the next write of the same output.
std::filesystem::path temp_path_for(const std::filesystem::path& output);

}  // namespace velmaris::detail
