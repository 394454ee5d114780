// velmaris-rescan-bench: the real window's scan of a watch folder whose PDFs were all
// processed before (automatic mode, the ledger of processed files holds each of them).
//
//   velmaris-rescan-bench [--files N] [--corpus DIR]
//
// Prints the time from the window's construction to the end of its start-up scan (each file
// hashed once to check it is the version the ledger holds), and of a rescan in the same
// session, as after the settings dialog closes (size and time only). Runs offscreen with a
// HOME of its own. Figures only; nothing is asserted.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core_logger/logger.h"
#include "core_store/processed_ledger.h"
#include "main/main_window.h"
#include "ui_dashboard/dashboard_widget.h"

namespace fs = std::filesystem;
using namespace velmaris;

namespace {

std::string json_str(const std::string& s) { return "\"" + s + "\""; }

void write_text(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

double wait_idle_ms(MainWindow& w)
{
    QElapsedTimer t;
    t.start();
    while (!w.is_idle())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    int files = 1000;
    std::string corpus = VELMARIS_DEFAULT_CORPUS_DIR "/carrier-labels";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--files" && i + 1 < argc)
            files = std::atoi(argv[++i]);
        else if (a == "--corpus" && i + 1 < argc)
            corpus = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--corpus DIR]\n", argv[0]);
            return 2;
        }
    }
    const fs::path home = fs::temp_directory_path() / ("velmaris-rescan-bench-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    std::vector<fs::path> samples;
    std::error_code ec;
    for (fs::directory_iterator it(corpus, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".pdf")
            samples.push_back(it->path());
    if (samples.empty()) {
        std::fprintf(stderr, "no sample PDFs in %s\n", corpus.c_str());
        return 1;
    }
    const std::string watch = (home / "watch").string();
    const std::string out = (home / "out").string();
    fs::create_directories(watch);
    fs::create_directories(out);
    std::uintmax_t bytes = 0;

    // The ledger as 1 000 earlier jobs left it.
    ProcessedLedger ledger;
    ledger.open(ledger_file_path(), ProcessedLedger::now_seconds());
    for (int n = 0; n < files; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/etiket_%04d.pdf", n);
        const std::string p = watch + name;
        fs::copy_file(samples[static_cast<std::size_t>(n) % samples.size()], p);
        bytes += fs::file_size(p);
        LedgerEntry e;
        e.source = DashboardWidget::normalize_path(QString::fromStdString(p)).toStdString();
        e.version = *identify_file_version(p);
        e.output_pdf = out + "/CROPPED" + std::string(name).substr(1);
        e.status = "Yazdırıldı (Sanal PDF)";
        e.completed = e.seen = ProcessedLedger::now_seconds();
        ledger.record(e, e.completed);
    }
    ledger.save_if_changed();
    write_text(get_app_data_dir() + "/settings.json",
               "{\"watch_folder\": " + json_str(watch) + ", \"output_folder\": " + json_str(out) +
                   ", \"mode\": \"auto\", \"active_template\": \"Kargo\"}");
    write_text(get_app_data_dir() + "/templates.json", "{\"Kargo\": {\"rectangles\": [{}]}}");

    std::printf("watch folder: %d already-processed PDFs, %.1f MB (copies of %zu samples)\n", files,
                static_cast<double>(bytes) / 1e6, samples.size());
    QElapsedTimer t;
    t.start();
    MainWindow w;
    w.show();
    const double construct_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const double start_scan_ms = wait_idle_ms(w);
    int skipped = 0;
    for (int row = 0; row < w.dashboard->row_count(); ++row)
        skipped += w.dashboard->row_status(row) == QStringLiteral("Yazdırıldı (Sanal PDF)");
    std::printf("start-up: window %.0f ms, then the scan %.0f ms (each file hashed); %d rows, %d left as done\n",
                construct_ms, start_scan_ms, w.dashboard->row_count(), skipped);

    for (int i = 0; i < 3; ++i) {
        t.restart();
        w.reload_config_and_settings();
        const double reload_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const double scan_ms = wait_idle_ms(w);
        std::printf("rescan %d (as after a dialog closes): reload %.0f ms, scan %.0f ms\n", i + 1, reload_ms, scan_ms);
    }
    fs::remove_all(home);
    return 0;
}
