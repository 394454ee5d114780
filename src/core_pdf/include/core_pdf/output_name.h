#pragma once

// Names of the cropped-label PDFs.

#include <string>

namespace velmaris {

// Past this many outputs of one name a save fails rather than search further.
constexpr int max_output_number = 9999;

// The n-th file of one output name: n = 1 is `path` itself, then " (n)" before the
// extension of the file name ("CROPPED_x.pdf", "CROPPED_x (2).pdf", ...).
std::string numbered_output_path(const std::string& path, int n);

// A name the outputs take: "CROPPED_" first and ".pdf" last, in any letter case (the
// Windows file system does not tell them apart). Only a file name, no folder.
bool has_output_name(const std::string& file_name);

}  // namespace velmaris
