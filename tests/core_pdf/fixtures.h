#pragma once

// Helpers of the imaging tests; the fixture PDFs and corpora come from the test-support
// library (pdf_fixture.h).

#include <functional>
#include <string>
#include <vector>

#include "core_pdf/pdf_processor.h"
#include "pdf_fixture.h"

namespace velmaris::test {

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
