// velmaris-ledger-bench: figures for the ledger of processed files.
//
//   velmaris-ledger-bench [--workdir DIR] [--jobs N] [--files N] [--corpus DIR]
//
// Prints: the ledger's size and write time after N jobs (10 000 by default), the time to
// record one more job into a full ledger and write it, the time to open it; and for a
// folder of N already-processed PDFs (1 000 by default, copies of the carrier-label
// samples), the time of the first rescan of a session (every file hashed) and of a later
// one (size and time only). Figures only; nothing is asserted.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core_store/processed_ledger.h"

using namespace velmaris;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Builds the n-th made-up entry from n alone, apart from the time. Sources differ between numbers
// while the digest stays the same; job 7 gets 48411 and 1797999999130 as the first two version
// values.
LedgerEntry job(int n, std::int64_t at)
{
    // Paths as long as a Windows workstation's usually are.
    char name[96];
    std::snprintf(name, sizeof name, "kargo_etiketi_%06d_2026-12-21.pdf", n);
    LedgerEntry e;
    e.source = std::string("C:\\Users\\Operator\\Desktop\\Etiketler\\Gelen\\") + name;
    e.version = FileVersion{48404 + static_cast<std::uint64_t>(n), 1797999999123 + n,
                            "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};
    // Even numbers wrote a PDF, odd ones went to a printer, so the ledger mixes both shapes of
    // entry: job 4 has an output path and no printer, job 5 the reverse.
    if (n % 2 == 0) {
        e.output_pdf = std::string("C:\\Users\\Operator\\Desktop\\Etiketler\\Cikti\\CROPPED_") + name;
        e.status = "Yazdırıldı (Sanal PDF)";
    } else {
        e.printer = "ZDesigner GK420d";
        e.status = "Yazdırıldı (ZDesigner GK420d)";
    }
    e.completed = at;
    e.seen = at;
    return e;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string workdir = (fs::temp_directory_path() / "velmaris-ledger-bench").string();
    std::string corpus = VELMARIS_DEFAULT_CORPUS_DIR "/carrier-labels";
    int jobs = 10000;
    int files = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as a flag; a
        // flag that comes last gets an empty string.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--workdir")
            workdir = value();
        else if (a == "--jobs")
            jobs = std::atoi(value().c_str());
        else if (a == "--files")
            files = std::atoi(value().c_str());
        else if (a == "--corpus")
            corpus = value();
        else {
            std::fprintf(stderr, "usage: %s [--workdir DIR] [--jobs N] [--files N] [--corpus DIR]\n", argv[0]);
            return 2;
        }
    }
    // Everything in the work folder is deleted here and again at the end, so --workdir must name a
    // folder kept for the benchmark alone. The copying below also needs the empty start: copy_file
    // throws when its target exists.
    fs::remove_all(workdir);
    fs::create_directories(workdir);
    const std::int64_t now = ProcessedLedger::now_seconds();

    // ---- a ledger after many jobs
    {
        const std::string path = workdir + "/" + LEDGER_FILE_NAME;
        ProcessedLedger ledger;
        ledger.open(path, now);
        auto t = Clock::now();
        // Oldest first, one second apart: with 10000 jobs the first is stamped now - 10000 and the
        // last now - 1, which leaves now itself for the extra job further down.
        for (int n = 0; n < jobs; ++n)
            ledger.record(job(n, now - jobs + n), now);
        const double record_ms = ms_since(t);
        t = Clock::now();
        const std::string error = ledger.save_if_changed();
        const double write_ms = ms_since(t);
        if (!error.empty())
            std::printf("write failed: %s\n", error.c_str());
        std::printf("ledger after %d jobs: %zu entries, %ju bytes (%.1f bytes per entry)\n", jobs,
                    ledger.entries().size(), static_cast<std::uintmax_t>(fs::file_size(path)),
                    static_cast<double>(fs::file_size(path)) / static_cast<double>(ledger.entries().size()));
        t = Clock::now();
        // Makes the text once more on its own, outside the timed write, to estimate its share of
        // that figure.
        const std::size_t text_size = ledger_to_json_text(ledger.entries()).size();
        const double text_ms = ms_since(t);
        std::printf("  recording %d jobs in memory: %.1f ms; writing the file: %.1f ms (of which making the text: %.1f ms, %zu bytes)\n",
                    jobs, record_ms, write_ms, text_ms, text_size);

        t = Clock::now();
        // The loop stopped at jobs - 1, so this number gives a source not recorded before.
        ledger.record(job(jobs, now), now);
        ledger.save_if_changed();
        std::printf("  one more job into the full ledger (ages out the oldest), written: %.1f ms\n", ms_since(t));

        t = Clock::now();
        ProcessedLedger again;
        again.open(path, now);
        std::printf("  opening it (read, parse, index): %.1f ms, %zu entries\n", ms_since(t), again.entries().size());
    }

    // ---- rescan of a folder of already-processed PDFs
    std::vector<fs::path> samples;
    std::error_code ec;
    // The error_code forms do not throw: a missing corpus folder just leaves samples empty, and
    // the run then ends early with status 0.
    for (fs::directory_iterator it(corpus, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".pdf")
            samples.push_back(it->path());
    if (samples.empty()) {
        std::printf("no sample PDFs in %s: rescan figures skipped\n", corpus.c_str());
        return 0;
    }
    const std::string folder = workdir + "/watch";
    fs::create_directories(folder);
    std::uintmax_t total_bytes = 0;
    std::vector<std::string> paths;
    for (int n = 0; n < files; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/etiket_%04d.pdf", n);
        const std::string p = folder + name;
        // Cycles through the samples: with 3 of them, copy 4 is made from sample 1. Contents
        // repeat, paths do not.
        fs::copy_file(samples[static_cast<std::size_t>(n) % samples.size()], p);
        total_bytes += fs::file_size(p);
        paths.push_back(p);
    }
    const std::string path = workdir + "/rescan_" + LEDGER_FILE_NAME;
    {
        // Lives only in this block. The rescans use another object opened from the saved file, so
        // the first of them gains nothing from versions worked out here.
        ProcessedLedger ledger;
        ledger.open(path, now);
        for (const std::string& p : paths) {
            LedgerEntry e;
            // Spelled as folder, slash and name, the same form in which the directory iteration in
            // rescan looks it up.
            e.source = p;
            e.version = *identify_file_version(p);
            e.output_pdf = workdir + "/out/CROPPED_" + fs::path(p).filename().string();
            e.status = "Yazdırıldı (Sanal PDF)";
            e.completed = e.seen = now;
            ledger.record(e, now);
        }
        ledger.save_if_changed();
    }
    ProcessedLedger ledger;
    auto t = Clock::now();
    ledger.open(path, now);
    const double open_ms = ms_since(t);
    // Returns the number of files a scan would skip and the milliseconds taken. The ledger is
    // captured by reference, so what one call leaves in it serves the next. The outputs recorded
    // above lie under out, not in the scanned folder, so a count equal to files means each copy
    // was recognised.
    auto rescan = [&] {
        int skipped = 0;
        const auto start = Clock::now();
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string p = e.path().string();
            if (!ledger.is_output(p, now) && ledger.find_completed(p, now))
                ++skipped;
        }
        return std::make_pair(skipped, ms_since(start));
    };
    // The order matters: the second call is the cheap case only because the first has already gone
    // through the same ledger object.
    const auto first = rescan();
    const auto second = rescan();
    std::printf("rescan of %d already-processed PDFs (%.1f MB, copies of %zu samples):\n", files,
                static_cast<double>(total_bytes) / 1e6, samples.size());
    std::printf("  open ledger: %.1f ms; first rescan of the session (each file hashed): %.1f ms, %d skipped\n",
                open_ms, first.second, first.first);
    std::printf("  later rescans (size and time only): %.1f ms, %d skipped\n", second.second, second.first);
    fs::remove_all(workdir);
    return 0;
}
