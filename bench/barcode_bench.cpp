// velmaris-barcode-bench: what the legibility guard costs a label, step by step.
//
//   velmaris-barcode-bench [PAGE.pdf ...] [--rounds N]
//
// Each page is rendered at 600 dpi and cut into its top and bottom halves (the benchmark
// sheet's two labels); each carrier sample gives its whole first page. For every label the
// guard runs with the default settings, and the search's own steps are timed on one thread:
// the first look at the search copy (and what it sees), the search with it and without it.

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core_barcode/barcode_guard.h"
#include "core_barcode/barcode_reader.h"
#include "core_pdf/label_guard.h"
#include "pdf_fixture.h"

namespace fs = std::filesystem;
using namespace velmaris;

namespace {

// Processor time of every thread (OpenCV spreads its work): on a busy machine it varies far less than the wall clock.
struct Clock {
    using time_point = double;
    static double now()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
};

double ms_since(double t) { return Clock::now() - t; }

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
    // A job's labels are made on several threads at once, each label on one.
    cv::setNumThreads(1);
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

    std::printf("velmaris-barcode-bench: %d rounds, best of each, processor time\n", rounds);
    std::printf("%-44s %6s %8s %8s %10s %10s %10s %10s %6s\n", "label", "Mpx", "look ms", "sees", "search ms",
                "no look ms", "guard ms", "enhance ms", "codes");
    double total_search = 0, total_everything = 0, total_look = 0, total_guard = 0, total_enhance = 0;
    for (const Label& l : labels) {
        double search = 1e9, everything = 1e9, look = 1e9, guard = 1e9, enhance = 1e9;
        std::size_t codes = 0;
        FirstLook seen;
        const cv::Mat copy = search_copy(l.bgr, GuardOptions{}.reduce);
        for (int r = 0; r < rounds; ++r) {
            auto t = Clock::now();
            seen = first_look(copy);
            look = std::min(look, ms_since(t));
            t = Clock::now();
            read_barcodes(l.bgr, GuardOptions{}.reduce, ChannelOrder::bgr, Look::everything);
            everything = std::min(everything, ms_since(t));
            t = Clock::now();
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
        total_search += search, total_everything += everything, total_look += look;
        total_guard += guard_only, total_enhance += enhance;
        const char* sees = seen.bars ? (seen.blocks ? "both" : "bars") : (seen.blocks ? "blocks" : "-");
        std::printf("%-44s %6.1f %8.2f %8s %10.1f %10.1f %10.1f %10.1f %6zu\n", l.name.substr(0, 44).c_str(),
                    l.bgr.total() / 1e6, look, sees, search, everything, guard_only, enhance, codes);
    }
    const double n = double(labels.size());
    std::printf("mean a label: first look %.2f ms, search %.1f ms (%.1f ms without the first look), guard %.1f ms "
                "(%.0f %% of enhancing it, %.1f ms)\n",
                total_look / n, total_search / n, total_everything / n, total_guard / n,
                100.0 * total_guard / std::max(1e-9, total_enhance), total_enhance / n);
    return 0;
}
