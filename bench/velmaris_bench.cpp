// velmaris-bench: figures for label extraction and the cropped-label PDF.
//
//   velmaris-bench [INPUT.pdf] [--rects "x,y,w,h;x,y,w,h"] [--quality high|compressed]
//                  [--threshold N] [--no-sharpen] [--no-threshold] [--big BIG.pdf]
//                  [--workdir DIR] [--skip-plain] [--quick] [--once [--workers N]]
//                  [--blank PAGES [--spool-mb MB]]
//
// Without INPUT it writes its own fixtures into the work folder and measures both: A4 pages
// with two carrier-label regions each holding an image (20 pages, and 100 for the memory per
// label), and 20 vector A4 pages with a label on the top half and an invoice on the bottom. Prints, in one run: the core count, the
// page-at-a-time path with its per-label time split, the job (extract + write) with N
// workers, with 1 and with every page rendered whole, the raster-list API, `mutool draw -q
// -r 600` on the same file in bands of 256 rows and whole, the job's ratios to the banded
// render, KB per label, page faults and context switches a label, processor time (user +
// sys) of each phase, the load average, and
// the peak memory above idle for 40 and 200 labels. --blank PAGES times the job on a document of
// that many blank A4 pages instead: the peak while the labels are made and while they are
// written, and the label data the job kept in its temporary file (--spool-mb: kept in
// memory up to MB instead of the program's own threshold). --once runs one job on INPUT
// and prints nothing (for a profiler), with N rendering threads if given.
// Figures only; nothing is asserted.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "core_jobs/memory_release.h"
#include "core_pdf/label_entry.h"
#include "core_pdf/label_pdf_writer.h"
#include "core_pdf/page_engine.h"
#include "core_pdf/pdf_processor.h"
#include "core_pdf/worker_pool.h"
#include "code_fixtures.h"
#include "pdf_fixture.h"

using namespace velmaris;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- memory, from the OS

long status_kb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// Resets the peak so that each phase gets its own (Linux: clear_refs 5 resets VmHWM).
long reset_peak_and_get_rss_kb()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kb("VmRSS");
}

// Page faults (minor: memory mapped afresh and touched) and context switches of the whole
// process so far.
struct Switches {
    long faults = 0, switches = 0;
};
Switches switches_so_far()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {u.ru_minflt, u.ru_nvcsw + u.ru_nivcsw};
}

// User + system time of the whole process so far.
double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct Phase {
    double seconds = 0;
    double cpu = 0;  // user + sys of all threads
    long idle_kb = 0, peak_kb = 0;
    std::uintmax_t output_bytes = 0;
    Switches counted;  // during the phase
    double above_idle_mb() const { return (peak_kb - idle_kb) / 1024.0; }
};

Phase measure(const std::function<void()>& fn, const std::string& output)
{
    Phase p;
    // Idle as the program's job runner leaves it after each job: what the last phase freed is
    // given back first, or its pages would be reused and left out of this phase's peak.
    detail::release_memory_after_job();
    p.idle_kb = reset_peak_and_get_rss_kb();
    const auto t = Clock::now();
    const double c = cpu_seconds();
    const Switches before = switches_so_far();
    fn();
    p.seconds = seconds_since(t);
    p.cpu = cpu_seconds() - c;
    const Switches after = switches_so_far();
    p.counted = {after.faults - before.faults, after.switches - before.switches};
    p.peak_kb = status_kb("VmHWM");
    std::error_code ec;
    p.output_bytes = output.empty() ? 0 : fs::file_size(output, ec);
    return p;
}

// ---- fixture

test::FixturePage carrier_sheet_page(const test::FixtureRaster& label, int seed)
{
    test::FixturePage page;
    test::FixtureRaster img = label;
    // Each page gets its own image object, as in a real batch (a stamp in the corner).
    for (int i = 0; i < 32 && i < img.width; ++i)
        img.rgb[std::size_t(i) * 3] = static_cast<std::uint8_t>((seed >> (i % 16)) & 1 ? 0 : 255);
    page.images.push_back(std::move(img));
    std::string& c = page.content;
    char buf[256];
    unsigned rng = static_cast<unsigned>(seed) * 2654435761u + 1u;
    auto next = [&] { rng = rng * 1103515245u + 12345u; return (rng >> 16) & 0x7fff; };
    for (int half = 0; half < 2; ++half) {
        const double y0 = half == 0 ? 421.0 : 0.0;
        std::snprintf(buf, sizeof buf, "2 w 30 %.2f 535 395 re S\n", y0 + 12);
        c += buf;
        std::snprintf(buf, sizeof buf, "q 380 0 0 161 38 %.2f cm /Im0 Do Q\n", y0 + 240);
        c += buf;
        c += "0 g ";
        double x = 60;
        bool black = true;
        while (x < 530) {
            const double w = 0.8 * (1 + next() % 4);
            if (black) {
                std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f 120 re ", x, y0 + 40, w);
                c += buf;
            }
            black = !black;
            x += w;
        }
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 30; ++j)
                if (next() & 1) {
                    std::snprintf(buf, sizeof buf, "%.2f %.2f 3 3 re ", 430.0 + 3 * i, y0 + 250.0 + 3 * j);
                    c += buf;
                }
        c += "f\n";
        for (int line = 0; line < 3; ++line) {
            std::snprintf(buf, sizeof buf, "BT /F1 %d Tf 60 %.2f Td (SENDUNG %d-%d  00340434161234567890) Tj ET\n",
                          10 + line * 3, y0 + 170 + line * 22.0, seed, half);
            c += buf;
        }
    }
    return page;
}

void make_fixture(const std::string& path, int pages)
{
    const std::string label_pdf = test::corpus_dir() + "/carrier-labels/dhl__dhl_privat.pdf";
    test::FixtureRaster label;
    if (fs::exists(label_pdf)) {
        label = test::render_page_rgb(label_pdf, 300);
    } else {
        label.width = 400;
        label.height = 170;
        label.rgb.assign(std::size_t(400) * 170 * 3, 200);
    }
    std::vector<test::FixturePage> list;
    for (int i = 0; i < pages; ++i)
        list.push_back(carrier_sheet_page(label, i + 1));
    test::write_fixture_pdf(path, list);
}

// A vector carrier sheet: on the top half a label drawn as paths and text (frame, rules,
// addresses, a Code 128 and a DataMatrix), on the bottom half an invoice (a table of text,
// no code). No image, as most carriers' labels come.
test::FixturePage vector_sheet_page(int seed)
{
    test::FixturePage page;
    std::string& c = page.content;
    char buf[256];
    const double top = 421.0;
    c += "2 w 30 433 535 395 re S\n1 w 30 760 m 565 760 l S 30 560 m 565 560 l S 300 760 m 300 828 l S\n";
    static const char* lines[] = {"Gonderici: Velmaris Lojistik A.S.", "Organize Sanayi Bolgesi 4. Cadde No 12",
                                  "Alici: Ayse Yilmaz", "Ataturk Mahallesi Lale Sokak No 7 Daire 3",
                                  "34000 Istanbul / Turkiye", "Tel 0212 555 01 02"};
    for (int i = 0; i < 6; ++i) {
        std::snprintf(buf, sizeof buf, "BT /F1 %d Tf 44 %.2f Td (%s) Tj ET\n", i >= 2 && i <= 4 ? 14 : 9,
                      top + 392 - 20.0 * i - (i >= 2 ? 20 : 0), lines[i]);
        c += buf;
    }
    std::snprintf(buf, sizeof buf, "BT /F1 22 Tf 320 %.2f Td (PAKET %03d) Tj ET\n", top + 370, seed);
    c += buf;
    test::CodeSpec linear;
    linear.symbology = Symbology::code128;
    linear.text = "JJD0000" + std::to_string(1000000 + seed * 7919);
    linear.module_px = 6;
    test::code_content(linear, 60.37, top + 125, c);
    std::snprintf(buf, sizeof buf, "BT /F1 11 Tf 60 %.2f Td (%s) Tj ET\n", top + 50, linear.text.c_str());
    c += buf;
    test::CodeSpec matrix;
    matrix.symbology = Symbology::datamatrix;
    matrix.text = "VLM" + std::to_string(seed) + "-TR-34000-ISTANBUL-" + linear.text;
    matrix.module_px = 10;
    test::code_content(matrix, 430.37, top + 125, c);
    // The invoice: a title, a ruled table of 24 rows, totals.
    c += "BT /F1 16 Tf 44 390 Td (FATURA) Tj ET\n0.5 w 40 60 515 300 re S\n";
    for (int r = 0; r <= 24; ++r) {
        std::snprintf(buf, sizeof buf, "40 %.2f m 555 %.2f l S ", 360 - 12.0 * r, 360 - 12.0 * r);
        c += buf;
    }
    c += "300 60 m 300 360 l S 380 60 m 380 360 l S 460 60 m 460 360 l S\n";
    for (int r = 0; r < 24; ++r) {
        std::snprintf(buf, sizeof buf,
                      "BT /F1 8 Tf 44 %.2f Td (Urun %d-%02d  aciklama satiri) Tj 262 0 Td (%d) Tj 80 0 Td (%d,90) Tj "
                      "80 0 Td (%d,90) Tj ET\n",
                      351 - 12.0 * r, seed, r, 1 + r % 4, 10 + r * 3, (1 + r % 4) * (10 + r * 3));
        c += buf;
    }
    std::snprintf(buf, sizeof buf, "BT /F1 10 Tf 380 40 Td (Toplam: %d,00 TL) Tj ET\n", 1200 + seed);
    c += buf;
    return page;
}

void make_vector_fixture(const std::string& path, int pages)
{
    std::vector<test::FixturePage> list;
    for (int i = 0; i < pages; ++i)
        list.push_back(vector_sheet_page(i + 1));
    test::write_fixture_pdf(path, list);
}

RelativeRectList parse_rects(const std::string& text)
{
    RelativeRectList rects;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ';')) {
        RelativeRect r;
        if (std::sscanf(item.c_str(), "%lf,%lf,%lf,%lf", &r.x, &r.y, &r.width, &r.height) == 4)
            rects.push_back(r);
    }
    return rects;
}

int page_count(const std::string& path) { return test::pdf_page_count(path); }

struct Settings {
    RelativeRectList rects = {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}};
    std::string quality = "high";
    int threshold = 180;
    bool sharpen = true;
    bool enable_threshold = true;
};

// The page-at-a-time path, with the time of each step.
void plain_path(const PDFProcessor& processor, const std::string& input, const Settings& s, const std::string& out,
                double& render, double& crop_enhance, double& encode, double& write, std::size_t& labels)
{
    mu::Context context;
    fz_context* ctx = context.get();
    mu::Document doc = mu::open_pdf(ctx, input);
    const int pages = mu::count_pages(ctx, doc.get());
    std::vector<LabelImage> images;
    for (int i = 0; i < pages; ++i) {
        auto t = Clock::now();
        mu::Page page = mu::load_page(ctx, doc.get(), i);
        const LabelImage full = test::render_page_image(processor, ctx, page.get(), i);
        render += seconds_since(t);
        t = Clock::now();
        for (const RelativeRect& r : s.rects)
            images.push_back(PDFProcessor::enhance_barcode(PDFProcessor::crop_region_relative(full, r), s.threshold,
                                                           s.sharpen, s.enable_threshold));
        crop_enhance += seconds_since(t);
    }
    auto t = Clock::now();
    const LabelSet entries(detail::encode_images(images, 1));
    encode += seconds_since(t);
    t = Clock::now();
    detail::write_label_pdf(processor.dpi, entries, PdfQuality::Lossless, out);
    write += seconds_since(t);
    labels = images.size();
}

// Bytes of label data the last job kept in its temporary file rather than in memory.
std::uint64_t last_spooled_bytes = 0;

void note_spool(const LabelSet& labels)
{
    last_spooled_bytes = 0;
    for (const auto& e : labels.entries())
        if (e->spool) {
            last_spooled_bytes = e->spool->file_bytes();
            break;
        }
}

void job(const PDFProcessor& processor, const std::string& input, const Settings& s, const std::string& out,
         int workers, bool guard = true, bool whole_pages = false)
{
    if (workers == 0 && !whole_pages) {
        const LabelSet labels = processor.extract_labels(input, s.rects, s.threshold, s.sharpen, s.enable_threshold);
        processor.save_labels_to_pdf(labels, out, choice_from_text<PdfQuality>(s.quality));
        note_spool(labels);
        return;
    }
    detail::EngineOptions options;
    options.threshold_val = s.threshold;
    options.sharpen = s.sharpen;
    options.enable_threshold = s.enable_threshold;
    options.workers = std::max(0, workers);
    options.guard = guard;
    options.whole_pages = whole_pages;
    const LabelSet labels(detail::run_engine(processor.dpi, processor.zoom, input, s.rects, options));
    processor.save_labels_to_pdf(labels, out, choice_from_text<PdfQuality>(s.quality));
    note_spool(labels);
}

void print_phase(const char* name, const Phase& p, std::size_t labels)
{
    std::printf("%-44s %8.3f s  cpu %6.2f s  peak %7.1f MB above idle", name, p.seconds, p.cpu, p.above_idle_mb());
    if (p.output_bytes && labels)
        std::printf("  output %7.1f KB/label", p.output_bytes / 1024.0 / double(labels));
    // A label's buffers mapped afresh show here (kept from label to label, they do not).
    if (labels)
        std::printf("  faults %5.0f/label  switches %4.0f/label", double(p.counted.faults) / double(labels),
                    double(p.counted.switches) / double(labels));
    std::printf("\n");
}

struct Fixture {
    std::string name;
    std::string input;
    std::string big;  // a longer document of the same pages (the memory per label), or none
};

struct Ratios {
    double job = 0, one = 0;  // job time / banded mutool's, default workers and 1 worker
    double cpu = 0, peak_mb = 0;
    double guard_share = -1e9, guard_ms = 0;
};

Ratios bench_file(const Fixture& fixture, const Settings& s, bool skip_plain, bool quick, const std::string& workdir)
{
    const std::string& input = fixture.input;
    const std::string& big = fixture.big;
    Ratios ratios;
    const int pages = page_count(input);
    const std::size_t labels = std::size_t(pages) * s.rects.size();
    const std::string out = workdir + "/CROPPED_bench.pdf";
    PDFProcessor processor(600);

    std::printf("velmaris-bench: %s\n", fixture.name.c_str());
    {
        const detail::EngineOptions defaults;
        std::printf("cores: %u (job workers: at most %d; raster budget %zu MB)\n",
                    std::thread::hardware_concurrency(), detail::default_worker_count(),
                    defaults.memory_budget >> 20);
    }
    std::printf("input: %s  pages: %d  rectangles: %zu  labels: %zu  quality: %s  threshold: %s  sharpen: %s\n",
                input.c_str(), pages, s.rects.size(), labels, s.quality.c_str(),
                s.enable_threshold ? std::to_string(s.threshold).c_str() : "off", s.sharpen ? "on" : "off");
    std::printf("load average at start: %s\n\n", load_average().c_str());

    // Warm-up: page-ins of code and fonts, so the first phase is not charged for them.
    job(processor, input, s, out, 0);

    if (quick) {
        const Phase fast = measure([&] { job(processor, input, s, out, 0); }, out);
        print_phase("job: extract_labels + save_labels_to_pdf", fast, labels);
        const Phase one = measure([&] { job(processor, input, s, out, 1); }, out);
        print_phase("job with 1 worker", one, labels);
        const Phase extract = measure([&] { processor.extract_labels(input, s.rects, s.threshold, s.sharpen, s.enable_threshold); }, "");
        print_phase("extract_labels alone", extract, labels);
        const auto t = Clock::now();
        const int rc = std::system(("mutool draw -q -r 600 -B 256 '" + input + "' >/dev/null 2>&1").c_str());
        const double banded = seconds_since(t);
        if (rc == 0) {
            std::printf("mutool -B 256 %.3f s; job / banded mutool: %.2f, %.2f with 1 worker\n", banded,
                        fast.seconds / banded, one.seconds / banded);
            ratios = {fast.seconds / banded, one.seconds / banded, fast.cpu, fast.above_idle_mb()};
        }
        return ratios;
    }
    if (!skip_plain) {
        double render = 0, crop = 0, encode = 0, write = 0;
        std::size_t n = 0;
        const Phase p = measure([&] { plain_path(processor, input, s, out, render, crop, encode, write, n); }, out);
        print_phase("page at a time, one thread (reference)", p, n);
        std::printf("    per label: render %.1f ms | crop+enhance %.1f ms | encode+write %.1f ms "
                    "(encode %.1f, write %.1f) | total %.1f ms\n",
                    1e3 * render / n, 1e3 * crop / n, 1e3 * (encode + write) / n, 1e3 * encode / n,
                    1e3 * write / n, 1e3 * p.seconds / n);
    }

    const Phase fast = measure([&] { job(processor, input, s, out, 0); }, out);
    print_phase("job: extract_labels + save_labels_to_pdf", fast, labels);
    // The legibility guard's share: the same job with and without it, alternately, the
    // fastest of three each (the machine may be shared), and the processor time of all
    // threads (what the guard adds when no core is idle).
    {
        double with = 1e9, without = 1e9, cpu_with = 1e9, cpu_without = 1e9, peak_with = 0, peak_without = 0;
        for (int i = 0; i < 3; ++i) {
            for (bool guard : {false, true}) {
                const std::clock_t c0 = std::clock();
                const Phase ph = measure([&] { job(processor, input, s, out, -1, guard); }, out);
                const double c = double(std::clock() - c0) / CLOCKS_PER_SEC;
                (guard ? with : without) = std::min(guard ? with : without, ph.seconds);
                (guard ? cpu_with : cpu_without) = std::min(guard ? cpu_with : cpu_without, c);
                (guard ? peak_with : peak_without) = std::max(guard ? peak_with : peak_without, ph.above_idle_mb());
            }
        }
        std::printf("%-44s %8.3f s  (processor time %.2f s, largest peak %.1f MB above idle)\n",
                    "job without the legibility guard (best of 3)", without, cpu_without, peak_without);
        std::printf("%-44s %8.3f s  (processor time %.2f s, largest peak %.1f MB above idle)\n",
                    "job with the legibility guard (best of 3)", with, cpu_with, peak_with);
        std::printf("    guard: %+.1f %% job time, %+.1f %% processor time (%.1f ms a label)\n",
                    100.0 * (with - without) / without, 100.0 * (cpu_with - cpu_without) / cpu_without,
                    1e3 * (cpu_with - cpu_without) / double(labels));
        ratios.guard_share = 100.0 * (with - without) / without;
        ratios.guard_ms = 1e3 * (cpu_with - cpu_without) / double(labels);
        const LabelSet guarded(detail::run_engine(processor.dpi, processor.zoom, input, s.rects, [&] {
            detail::EngineOptions o;
            o.threshold_val = s.threshold;
            o.sharpen = s.sharpen;
            o.enable_threshold = s.enable_threshold;
            return o;
        }()));
        int kept = 0, remade = 0, unreadable = 0;
        for (std::size_t i = 0; i < guarded.size(); ++i) {
            const GuardOutcome g = guarded.guard_outcome(i);
            kept += g == GuardOutcome::kept;
            remade += g == GuardOutcome::sharpening_off || g == GuardOutcome::threshold_off;
            unreadable += g == GuardOutcome::unreadable;
        }
        std::printf("    guard verdicts: %d labels with codes kept, %d made in another form, %d unreadable\n", kept,
                    remade, unreadable);
    }
    const Phase one = measure([&] { job(processor, input, s, out, 1); }, out);
    print_phase("job with 1 worker", one, labels);
    const Phase whole_pages = measure([&] { job(processor, input, s, out, 0, true, true); }, out);
    print_phase("job, every page rendered whole", whole_pages, labels);
    const Phase raster = measure(
        [&] {
            const auto images = test::process_pdf_file(processor, input, s.rects, s.threshold, s.sharpen,
                                                           s.enable_threshold);
            test::save_images_to_pdf(processor, images, out, choice_from_text<PdfQuality>(s.quality));
        },
        out);
    print_phase("labels as rasters, written from them", raster, labels);

    // MuPDF alone on the same file, one thread, pixels discarded: in bands of 256 rows
    // (the mark the job is held to) and with whole-page pixmaps. The job runs again
    // right after the banded render, so that both see the same load.
    auto mutool = [&](const std::string& args, double& seconds) {
        const std::string cmd = "mutool draw -q -r 600 " + args + " '" + input + "' >/dev/null 2>&1";
        const auto t = Clock::now();
        const int rc = std::system(cmd.c_str());
        seconds = seconds_since(t);
        return rc == 0;
    };
    double banded = 0, whole = 0;
    if (mutool("-B 256", banded) && mutool("", whole)) {
        const Phase again = measure([&] { job(processor, input, s, out, 0); }, out);
        print_phase("job again, beside the mutool runs", again, labels);
        const double job_time = std::min(fast.seconds, again.seconds);
        std::printf("%-44s %8.3f s\n", "mutool draw -q -r 600 -B 256 (render only)", banded);
        std::printf("%-44s %8.3f s\n", "mutool draw -q -r 600 (render only)", whole);
        std::printf("job / banded mutool: %.2f with the default workers (job %.3f s), %.2f with 1 worker\n",
                    job_time / banded, job_time, one.seconds / banded);
        ratios.job = job_time / banded;
        ratios.one = one.seconds / banded;
        ratios.cpu = fast.cpu;
        ratios.peak_mb = fast.above_idle_mb();
    } else {
        std::printf("mutool draw could not be run (is mupdf-tools installed?)\n");
    }
    std::printf("KB per label: %.1f\n", fast.output_bytes / 1024.0 / double(labels));
    std::printf("load average at end: %s\n", load_average().c_str());

    if (!big.empty()) {
        const int big_pages = page_count(big);
        const std::size_t big_labels = std::size_t(big_pages) * s.rects.size();
        const Phase b = measure([&] { job(processor, big, s, out, 0); }, out);
        std::printf("\n");
        print_phase(("job on " + std::to_string(big_labels) + " labels").c_str(), b, big_labels);
        std::printf("memory: %.1f MB above idle for %zu labels, %.1f MB for %zu labels: %.2f MB per extra label\n",
                    fast.above_idle_mb(), labels, b.above_idle_mb(), big_labels,
                    (b.above_idle_mb() - fast.above_idle_mb()) / double(big_labels - labels));
    }
    return ratios;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string input, big, workdir;
    Settings s;
    bool skip_plain = false;
    bool quick = false;  // only the job, with 1 worker, and the banded mutool render
    bool once = false;   // one job on INPUT and nothing else (to run under a profiler)
    int once_workers = 0;  // its rendering threads (0: the program's own choice)
    int blank_pages = 0;
    int spool_mb = -1;  // label data kept in memory before the temporary file; -1: the program's own
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--rects")
            s.rects = parse_rects(value());
        else if (a == "--quality")
            s.quality = value();
        else if (a == "--threshold")
            s.threshold = std::atoi(value().c_str());
        else if (a == "--no-sharpen")
            s.sharpen = false;
        else if (a == "--no-threshold")
            s.enable_threshold = false;
        else if (a == "--big")
            big = value();
        else if (a == "--workdir")
            workdir = value();
        else if (a == "--skip-plain")
            skip_plain = true;
        else if (a == "--quick")
            quick = true;
        else if (a == "--once")
            once = true;
        else if (a == "--workers")
            once_workers = std::atoi(value().c_str());
        else if (a == "--blank")
            blank_pages = std::atoi(value().c_str());
        else if (a == "--spool-mb")
            spool_mb = std::atoi(value().c_str());
        else if (a == "-h" || a == "--help") {
            std::printf("usage: %s [INPUT.pdf] [--rects \"x,y,w,h;...\"] [--quality high|compressed] [--threshold N]\n"
                        "          [--no-sharpen] [--no-threshold] [--big BIG.pdf] [--workdir DIR] [--skip-plain]\n",
                        argv[0]);
            return 0;
        } else
            input = a;
    }
    // The allocator as the program's job runner sets it up: label-sized buffers in mappings
    // of their own, given back when freed.
    detail::bound_allocator_arenas();
    try {
        if (workdir.empty())
            workdir = (fs::temp_directory_path() / "velmaris-bench").string();
        fs::create_directories(workdir);
        if (blank_pages > 0) {
            // A long document: memory must stay flat whatever the page count.
            const std::string file = workdir + "/blank-" + std::to_string(blank_pages) + ".pdf";
            if (!fs::exists(file))
                test::write_fixture_pdf(file, std::vector<test::FixturePage>(std::size_t(blank_pages), test::FixturePage{}));
            const PDFProcessor processor(600);
            const std::string out = workdir + "/CROPPED_blank.pdf";
            const std::size_t labels = std::size_t(blank_pages) * s.rects.size();
            detail::EngineOptions options;
            options.threshold_val = s.threshold;
            options.sharpen = s.sharpen;
            options.enable_threshold = s.enable_threshold;
            if (spool_mb >= 0)
                options.spool_threshold = std::size_t(spool_mb) << 20;
            // The peak of each half: while the labels are made, and while they are written.
            Phase extract, write;
            const Phase p = measure(
                [&] {
                    const double c = cpu_seconds();
                    auto t = Clock::now();
                    const LabelSet set(detail::run_engine(processor.dpi, processor.zoom, file, s.rects, options));
                    extract.seconds = seconds_since(t);
                    extract.cpu = cpu_seconds() - c;
                    extract.peak_kb = status_kb("VmHWM");
                    extract.idle_kb = reset_peak_and_get_rss_kb();  // what the labels hold, for now
                    t = Clock::now();
                    processor.save_labels_to_pdf(set, out, choice_from_text<PdfQuality>(s.quality));
                    write.seconds = seconds_since(t);
                    write.peak_kb = status_kb("VmHWM");
                    note_spool(set);
                },
                out);
            Phase job = p;
            job.peak_kb = std::max(extract.peak_kb, write.peak_kb);
            print_phase(("job on " + std::to_string(blank_pages) + " blank A4 pages").c_str(), job, labels);
            const double held_mb = (extract.idle_kb - p.idle_kb) / 1024.0;
            std::printf("    making the labels %.3f s, peak %.1f MB above idle; held after: %.1f MB; "
                        "writing %.3f s, peak %.1f MB above idle\n",
                        extract.seconds, (extract.peak_kb - p.idle_kb) / 1024.0, held_mb, write.seconds,
                        (write.peak_kb - p.idle_kb) / 1024.0);
            std::printf("    label data in the temporary file: %.1f MB (held in memory up to %zu MB)\n",
                        double(last_spooled_bytes) / (1 << 20), options.spool_threshold >> 20);
            std::printf("    load average: %s\n", load_average().c_str());
            return 0;
        }
        if (once && !input.empty()) {
            job(PDFProcessor(600), input, s, workdir + "/CROPPED_bench.pdf", std::max(0, once_workers));
            return 0;
        }
        std::vector<Fixture> fixtures;
        if (input.empty()) {
            // The fixtures are made here, so that a checkout without the corpus has them.
            fixtures.push_back({"image labels", workdir + "/labels-20.pdf", big.empty() ? workdir + "/labels-100.pdf" : big});
            make_fixture(fixtures.back().input, 20);
            if (big.empty())
                make_fixture(fixtures.back().big, 100);
            fixtures.push_back({"vector labels", workdir + "/vector-20.pdf", ""});
            make_vector_fixture(fixtures.back().input, 20);
        } else {
            fixtures.push_back({"input", input, big});
        }
        std::vector<Ratios> ratios;
        for (const Fixture& f : fixtures) {
            if (ratios.size() > 0)
                std::printf("\n");
            ratios.push_back(bench_file(f, s, skip_plain, quick, workdir));
        }
        std::printf("\nsummary (job / banded mutool):\n");
        for (std::size_t i = 0; i < fixtures.size(); ++i) {
            const Ratios& r = ratios[i];
            std::printf("  %-14s %.2f default workers, %.2f 1 worker; processor time %.2f s; peak %.1f MB above idle",
                        fixtures[i].name.c_str(), r.job, r.one, r.cpu, r.peak_mb);
            if (r.guard_share > -1e8)
                std::printf("; guard %+.1f %% job time, %.1f ms a label", r.guard_share, r.guard_ms);
            std::printf("\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmaris-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
