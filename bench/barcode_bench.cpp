// velmaris-barcode-bench: what the legibility guard costs a label, step by step.
//
//   velmaris-barcode-bench [PAGE.pdf ...] [--rounds N]
//
// Each page is rendered at 600 dpi and cut into its top and bottom halves (the benchmark
// sheet's two labels); each carrier sample gives its whole first page. For every label the
// guard runs with the default settings, and the search's own steps are timed on one thread.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core_barcode/barcode_guard.h"
#include "core_barcode/barcode_reader.h"
#include "core_barcode/symbology_readers.h"
#include "core_pdf/label_guard.h"
#include "pdf_fixture.h"

namespace fs = std::filesystem;
using namespace velmaris;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Label {
    std::string name;
    cv::Mat bgr;
};

cv::Mat bgr_of(const test::FixtureRaster& r)
{
    const cv::Mat rgb(r.height, r.width, CV_8UC3, const_cast<std::uint8_t*>(r.rgb.data()));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sheets;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "-h" || a == "--help") {
            std::printf("usage: %s [SHEET.pdf ...] [--rounds N]\n", argv[0]);
            return 0;
        } else
            sheets.push_back(a);
    }
    std::vector<Label> labels;
    for (const std::string& s : sheets) {
        const cv::Mat page = bgr_of(test::render_page_rgb(s, 600));
        const int half = page.rows / 2;
        labels.push_back({fs::path(s).filename().string() + " top", page(cv::Rect(0, 0, page.cols, half)).clone()});
        labels.push_back(
            {fs::path(s).filename().string() + " bottom", page(cv::Rect(0, half, page.cols, page.rows - half)).clone()});
    }
    const fs::path carriers = fs::path(test::corpus_dir()) / "carrier-labels";
    if (fs::is_directory(carriers))
        for (const auto& e : fs::directory_iterator(carriers))
            if (e.path().extension() == ".pdf")
                labels.push_back({e.path().filename().string(), bgr_of(test::render_page_rgb(e.path().string(), 600))});
    if (labels.empty()) {
        std::printf("no labels: give a sheet PDF or set VELMARIS_CORPUS_DIR\n");
        return 1;
    }

    std::printf("velmaris-barcode-bench: %d rounds, best of each, one thread\n", rounds);
    std::printf("%-44s %6s %10s %10s %10s %6s\n", "label", "Mpx", "search ms", "guard ms", "enhance ms", "codes");
    double total_search = 0, total_guard = 0, total_enhance = 0;
    for (const Label& l : labels) {
        double search = 1e9, guard = 1e9, enhance = 1e9;
        std::size_t codes = 0;
        for (int r = 0; r < rounds; ++r) {
            auto t = Clock::now();
            codes = read_barcodes(l.bgr, GuardOptions{}.reduce).size();
            search = std::min(search, ms_since(t));
            t = Clock::now();
            const GuardedLabel g = finish_guarded_label(l.bgr, 180, true, true);
            guard = std::min(guard, ms_since(t));
            t = Clock::now();
            const LabelImage plain = PDFProcessor::enhance_barcode(l.bgr, 180, true, true);
            enhance = std::min(enhance, ms_since(t));
        }
        // finish_guarded_label also makes the label: the guard is what it adds.
        const double guard_only = std::max(0.0, guard - enhance);
        total_search += search, total_guard += guard_only, total_enhance += enhance;
        std::printf("%-44s %6.1f %10.1f %10.1f %10.1f %6zu\n", l.name.substr(0, 44).c_str(),
                    l.bgr.total() / 1e6, search, guard_only, enhance, codes);
    }
    // The search's steps on the first label.
    {
        const cv::Mat& img = labels.front().bgr;
        double t_gray = 1e9, t_resize = 1e9, t_zbar = 1e9, t_zxing = 1e9, t_pieces = 1e9;
        for (int r = 0; r < rounds; ++r) {
            auto t = Clock::now();
            cv::Mat gray;
            cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
            t_gray = std::min(t_gray, ms_since(t));
            t = Clock::now();
            cv::Mat small;
            cv::resize(gray, small, cv::Size(gray.cols / 3, gray.rows / 3), 0, 0, cv::INTER_AREA);
            t_resize = std::min(t_resize, ms_since(t));
            t = Clock::now();
            detail::read_linear(small, std::nullopt, 4, 4);
            t_zbar = std::min(t_zbar, ms_since(t));
            t = Clock::now();
            detail::read_matrix(small, std::nullopt);
            t_zxing = std::min(t_zxing, ms_since(t));
            t = Clock::now();
            const BarcodeList all = read_barcodes(img, 3);
            t_pieces = std::min(t_pieces, ms_since(t));
        }
        std::printf("search of %s: gray %.1f ms, reduce %.1f ms, zbar %.1f ms, zxing whole %.1f ms, "
                    "whole search %.1f ms\n",
                    labels.front().name.c_str(), t_gray, t_resize, t_zbar, t_zxing, t_pieces);
    }
    const double n = double(labels.size());
    std::printf("mean a label: search %.1f ms, guard %.1f ms (%.0f %% of enhancing it, %.1f ms)\n", total_search / n,
                total_guard / n, 100.0 * total_guard / std::max(1e-9, total_enhance), total_enhance / n);
    return 0;
}
