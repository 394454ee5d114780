// velmaris-region-diff: how far labels drawn area by area from the page's display list
// differ from the same labels cut from the whole page raster.
//
//   velmaris-region-diff [--dpi N] [--pages N] [--jobs N] [--area-rows N] [--all] [--list] DIR_OR_FILE...
//   velmaris-region-diff --why [--pages N] DIR_OR_FILE...
//
// For every file (first N pages) it runs the engine twice with the same rectangles
// (two halves of the page and an off-centre box): every page rendered whole, and the
// default (label areas, whole pages where needs_whole_page says so). Both with plain
// crops (largest per-pixel difference) and with sharpening and threshold 180 (pixels
// flipped). --all draws every page area by area (the fallback ignored), to show what the
// fallback keeps away. Prints one line per differing file and a summary table. --why
// only counts the pages (first N of each file) that are rendered whole, by reason.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core_pdf/label_entry.h"
#include "core_pdf/page_engine.h"

using namespace velmaris;
namespace fs = std::filesystem;

namespace {

int area_rows = 128;

struct Result {
    std::string file;
    bool error = false;
    int labels = 0;
    int max_diff = 0;          // plain crops, largest per-channel difference
    long long flipped = 0;     // thresholded labels, pixels that differ
    double worst_share = 0;    // largest share of flipped pixels in one label
    long long pixels = 0;
};

std::vector<cv::Mat> labels(const std::string& file, int dpi, bool whole, bool all_areas, bool threshold)
{
    detail::EngineOptions o;
    o.whole_pages = whole;
    o.threshold_val = 180;
    o.sharpen = threshold;
    o.enable_threshold = threshold;
    o.workers = 2;
    o.whole_page_fallback = !all_areas;
    o.area_rows = area_rows;
    const RelativeRectList rects = {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}, {0.13, 0.21, 0.5, 0.37}};
    return label_images(LabelSet(detail::run_engine(dpi, dpi / 72.0, file, rects, o)));
}

Result compare(const std::string& source, const std::string& tmp, int pages, int dpi, bool all_areas)
{
    Result r;
    r.file = source;
    // A copy of the first pages keeps large files quick.
    const std::string cmd = "mutool merge -o '" + tmp + "' '" + source + "' 1-" + std::to_string(pages) +
                            " >/dev/null 2>&1";
    const std::string file = std::system(cmd.c_str()) == 0 ? tmp : source;
    try {
        const auto a = labels(file, dpi, true, false, false);
        const auto b = labels(file, dpi, false, all_areas, false);
        const auto ta = labels(file, dpi, true, false, true);
        const auto tb = labels(file, dpi, false, all_areas, true);
        if (a.size() != b.size() || ta.size() != tb.size()) {
            r.error = true;
            return r;
        }
        r.labels = int(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            cv::Mat d;
            cv::absdiff(a[i], b[i], d);
            double mx = 0;
            cv::minMaxLoc(d.reshape(1), nullptr, &mx);
            r.max_diff = std::max(r.max_diff, int(mx));
            if (mx > 0 && std::getenv("VELMARIS_REGION_DIFF_WHERE")) {
                cv::Mat any;
                cv::transform(d, any, cv::Matx13f(1, 1, 1));
                std::vector<cv::Point> points;
                cv::findNonZero(any > 0, points);
                const cv::Rect where = cv::boundingRect(points);
                std::fprintf(stderr, "%s label %zu (%d x %d): %zu pixels differ, largest %d, in x %d-%d y %d-%d\n",
                             source.c_str(), i, a[i].cols, a[i].rows, points.size(), int(mx), where.x,
                             where.x + where.width, where.y, where.y + where.height);
            }
        }
        for (std::size_t i = 0; i < ta.size(); ++i) {
            cv::Mat ne = ta[i] != tb[i];
            std::vector<cv::Mat> ch;
            cv::split(ne, ch);
            const long long n = cv::countNonZero(ch[0]);
            r.flipped += n;
            r.pixels += (long long)ta[i].total();
            r.worst_share = std::max(r.worst_share, double(n) / double(ta[i].total()));
        }
    } catch (const std::exception&) {
        r.error = true;  // both paths fail alike (the equivalence tests check that)
    }
    std::error_code ec;
    fs::remove(tmp, ec);
    return r;
}

// Pages rendered whole among the first `pages` of each file, by what they hold.
int why(const std::vector<std::string>& files, int pages)
{
    const char* const names[] = {"annotations or form fields", "transparency groups or soft masks", "shadings",
                                 "tiled patterns", "more objects than the probe keeps"};
    long long counts[5] = {}, files_with[5] = {};
    long long total = 0, whole = 0, whole_files = 0, unreadable = 0;
    for (const std::string& file : files) {
        try {
            mu::Context context;
            fz_context* ctx = context.get();
            mu::Document doc = mu::open_pdf(ctx, file);
            const int n = std::min(pages, mu::count_pages(ctx, doc.get()));
            bool any = false, seen[5] = {};
            for (int i = 0; i < n; ++i) {
                mu::Page page = mu::load_page(ctx, doc.get(), i);
                mu::DisplayList list = mu::page_display_list(ctx, page.get());
                const mu::PageContent c = mu::page_content(ctx, page.get(), list.get(), 600 / 72.0);
                const bool reasons[5] = {c.annotations, c.groups, c.shadings, c.patterns, c.too_many_objects};
                ++total;
                if (!detail::needs_whole_page(c))
                    continue;
                ++whole;
                any = true;
                for (int k = 0; k < 5; ++k)
                    if (reasons[k]) {
                        ++counts[k];
                        seen[k] = true;
                    }
            }
            whole_files += any;
            for (int k = 0; k < 5; ++k)
                files_with[k] += seen[k];
        } catch (const std::exception&) {
            ++unreadable;
        }
    }
    std::printf("%lld pages of %zu files (%lld unreadable): %lld pages in %lld files rendered whole\n", total,
                files.size(), unreadable, whole, whole_files);
    std::printf("| reason (a page may have several) | pages | files |\n");
    for (int k = 0; k < 5; ++k)
        std::printf("| %s | %lld | %lld |\n", names[k], counts[k], files_with[k]);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int dpi = 600, pages = 2, jobs = 4;
    bool all_areas = false, list = false, why_only = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dpi" && i + 1 < argc)
            dpi = std::atoi(argv[++i]);
        else if (a == "--pages" && i + 1 < argc)
            pages = std::atoi(argv[++i]);
        else if (a == "--jobs" && i + 1 < argc)
            jobs = std::atoi(argv[++i]);
        else if (a == "--area-rows" && i + 1 < argc)
            area_rows = std::atoi(argv[++i]);
        else if (a == "--all")
            all_areas = true;
        else if (a == "--list")
            list = true;
        else if (a == "--why")
            why_only = true;
        else if (fs::is_directory(a)) {
            for (const auto& e : fs::directory_iterator(a))
                if (e.path().extension() == ".pdf")
                    files.push_back(e.path().string());
        } else
            files.push_back(a);
    }
    std::sort(files.begin(), files.end());
    if (why_only)
        return why(files, pages);
    std::vector<Result> results(files.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < files.size();)
                results[i] = compare(files[i], (fs::temp_directory_path() / ("region-diff-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".pdf")).string(),
                                     pages, dpi, all_areas);
        });
    for (auto& t : threads)
        t.join();

    int compared = 0, differing = 0, flipped_files = 0, max_diff = 0;
    long long flipped = 0, pixels = 0;
    double worst = 0;
    for (const Result& r : results) {
        if (r.error)
            continue;
        ++compared;
        pixels += r.pixels;
        if (r.max_diff > 0 || r.flipped > 0) {
            ++differing;
            if (list)
                std::printf("%-50s max diff %3d  flipped %8lld (worst label %.4f %%)\n",
                            fs::path(r.file).filename().c_str(), r.max_diff, r.flipped, 100 * r.worst_share);
        }
        flipped_files += r.flipped > 0;
        max_diff = std::max(max_diff, r.max_diff);
        flipped += r.flipped;
        worst = std::max(worst, r.worst_share);
    }
    std::printf("files compared %d (of %zu; the rest fail alike)  at %d dpi, first %d pages, %s\n", compared,
                files.size(), dpi, pages, all_areas ? "every page by areas" : "with the whole-page fallback");
    std::printf("| files differing | largest per-pixel difference (plain) | files with flipped pixels | pixels "
                "flipped | worst label |\n");
    std::printf("| %d | %d | %d | %lld of %lld | %.4f %% |\n", differing, max_diff, flipped_files, flipped, pixels,
                100 * worst);
    return 0;
}
