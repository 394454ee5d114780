#pragma once

#include <string>
#include <vector>

namespace velmaris::test {

// A small valid PDF: `pages` pages of width x height points, each with a black box
// covering its left half, written by hand so the tests need nothing else.
std::string make_pdf_bytes(int pages, double width_pt = 200, double height_pt = 300);
void write_pdf(const std::string& path, int pages = 1, double width_pt = 200, double height_pt = 300);

}  // namespace velmaris::test
