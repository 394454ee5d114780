#include "fixtures.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace velmaris::test {

std::string corpus_dir()
{
    if (const char* env = std::getenv("VELMARIS_CORPUS_DIR"); env && *env)
        return env;
    return VELMARIS_DEFAULT_CORPUS_DIR;
}

std::vector<std::string> corpus_files(const std::string& sub)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path dir = fs::path(corpus_dir()) / sub;
    if (!fs::is_directory(dir, ec))
        return files;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (entry.is_regular_file() && ext == ".pdf")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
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
