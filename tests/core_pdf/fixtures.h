#pragma once

// Test helpers: fixture PDFs (written by the unit's own fixture writer) and the corpus.

#include <functional>
#include <string>
#include <vector>

#include "core_pdf/pdf_fixtures.h"
#include "core_pdf/pdf_processor.h"

namespace velmaris::test {

using FixtureRaster = fixtures::Raster;
using FixturePage = fixtures::Page;
inline void write_fixture_pdf(const std::string& path, const std::vector<FixturePage>& pages,
                              const char* user_password = nullptr)
{
    fixtures::write_pdf(path, pages, user_password);
}
using fixtures::label_sheet_page;

std::string corpus_dir();  // VELMARIS_CORPUS_DIR, else the shared corpus beside the repo
std::vector<std::string> corpus_files(const std::string& sub);  // sorted *.pdf

// Same size, type and every byte.
bool same_pixels(const cv::Mat& a, const cv::Mat& b);

// What one extraction gave: its images, or its failure's message.
struct Outcome {
    bool failed = false;
    std::string message;
    std::vector<LabelImage> images;
};
Outcome run(const std::function<std::vector<LabelImage>()>& fn);

}  // namespace velmaris::test
