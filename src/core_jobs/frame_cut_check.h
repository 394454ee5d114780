#pragma once

#include <string>
#include <vector>

#include "core_types/relative_rect.h"

namespace velmaris {

// Logs each code that a frame of the template cuts through on the file's first page (the
// frames lie alike on every page) and tells whether there was one: the job then ends with a
// barcode warning. A page that cannot be drawn again is not reported here; the labels were made.
// `lines` gets each line logged.
bool log_frame_cuts(const std::string& file_path, const RelativeRectList& rects, const std::string& file_name,
                    std::vector<std::string>* lines = nullptr);

}  // namespace velmaris
