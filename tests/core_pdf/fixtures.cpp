/*
 * Pixel comparison and exception capture for the imaging tests.
 */
#include "fixtures.h"

namespace velmaris::test {

bool same_pixels(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    // The comparison marks differing bytes per channel; reshape(1) is needed because countNonZero
    // takes single-channel input.
    return a.empty() || cv::countNonZero(cv::Mat(a != b).reshape(1)) == 0;
}

Outcome run(const std::function<std::vector<LabelImage>()>& fn)
{
    Outcome o;
    try {
        o.images = fn();
    } catch (const std::exception& e) {
        o.failed = true;
        o.message = e.what();
    }
    return o;
}

}  // namespace velmaris::test
