#pragma once

// What a template's match rule asks of a PDF: its first page's size, and its text.

#include <string>

#include "core_types/page_facts.h"

namespace velmaris {

// The first page's size in points as shown (rotation applied) and, with `with_text`, its text.
// A text that cannot be read (a page that takes too long, a damaged content stream) leaves the
// text empty: the page is then judged by its size. Throws std::runtime_error with the Turkish
// message of the failure when the file cannot be opened or has no pages.
PageFacts read_first_page_facts(const std::string& pdf_path, bool with_text);

}  // namespace velmaris
