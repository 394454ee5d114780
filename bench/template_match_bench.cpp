// velmaris-match-bench: what choosing a template by its match rule adds to a job. A job with
// rules reads its PDF's first page once (size, and its text when a rule has a text) and then
// judges the rules; a job without rules does neither. Prints the figures a PDF, median of runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core_pdf/page_facts.h"
#include "core_store/template_match.h"
#include "core_types/utf8_path.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double median_ms(int runs, F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Five carriers' rules, the last of them by text alone: every rule is judged for a PDF that
// matches none of them.
velmaris::TemplatesTable carrier_rules()
{
    velmaris::TemplatesTable table;
    const char* texts[] = {"DHL", "UPS", "Yurtiçi Kargo", "Aras Kargo", "PostNL"};
    for (int i = 0; i < 5; ++i) {
        velmaris::TemplateRecord record;
        record.rectangles.push_back({});
        velmaris::TemplateMatch match;
        if (i < 4) {
            match.page_width_pt = 288.0 + i;
            match.page_height_pt = 432.0;
        }
        match.text = texts[i];
        record.match = match;
        table.put("Kargo " + std::to_string(i + 1), record);
    }
    return table;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : VELMARIS_DEFAULT_CORPUS_DIR "/carrier-labels";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    std::vector<std::string> pdfs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(velmaris::path_from_utf8(dir), ec))
        if (entry.path().extension() == ".pdf")
            pdfs.push_back(velmaris::path_to_utf8(entry.path()));
    std::sort(pdfs.begin(), pdfs.end());
    if (pdfs.empty()) {
        std::fprintf(stderr, "PDF yok: %s\n", dir.c_str());
        return 1;
    }
    const velmaris::TemplatesTable table = carrier_rules();
    std::printf("%-48s %10s %10s %10s %8s\n", "pdf", "size ms", "text ms", "rules ms", "chars");
    double total_size = 0, total_text = 0, total_rules = 0, worst_text = 0;
    int counted = 0;
    for (const std::string& pdf : pdfs) {
        velmaris::PageFacts facts;
        try {
            facts = velmaris::read_first_page_facts(pdf, true);
        } catch (const std::exception& e) {
            std::printf("%-48s unreadable: %s\n", velmaris::path_to_utf8(velmaris::path_from_utf8(pdf).filename()).c_str(), e.what());
            continue;
        }
        const double size_ms = median_ms(runs, [&] { (void)velmaris::read_first_page_facts(pdf, false); });
        const double text_ms = median_ms(runs, [&] { (void)velmaris::read_first_page_facts(pdf, true); });
        const double rules_ms = median_ms(runs * 10, [&] { (void)velmaris::choose_template(table, "Varsayılan", facts); });
        std::printf("%-48s %10.3f %10.3f %10.4f %8zu\n", velmaris::path_to_utf8(velmaris::path_from_utf8(pdf).filename()).c_str(), size_ms,
                    text_ms, rules_ms, facts.text.size());
        total_size += size_ms;
        total_text += text_ms;
        total_rules += rules_ms;
        worst_text = std::max(worst_text, text_ms);
        ++counted;
    }
    if (counted)
        std::printf("mean over %d PDFs: size only %.3f ms, size and text %.3f ms (worst %.3f ms), rules %.4f ms\n",
                    counted, total_size / counted, total_text / counted, worst_text, total_rules / counted);
    return 0;
}
