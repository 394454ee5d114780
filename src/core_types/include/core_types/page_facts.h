#pragma once

#include <optional>
#include <string>

namespace velmaris {

// What a template's match rule looks at: the first page of a PDF.
struct PageFacts {
    double width_pt = 0.0;   // as shown (page rotation applied), in points
    double height_pt = 0.0;
    // The page's text, UTF-8; empty when the page has no text layer (a scan) or it could
    // not be read.
    std::string text;
};

}  // namespace velmaris
