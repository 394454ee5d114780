// velmaris-burst-bench: a burst of one-page PDFs dropped into the watch folder at once, in
// automatic mode with PDF output, through the pipeline the window runs (watcher, wait for
// complete files, runner, ledger).
//
//   velmaris-burst-bench [--files N] [--page W H]   (default 2 000 files, 200 x 300 pt pages)
//
// The files are written beside the folder first and moved in together. Prints the time until
// every file was reported and until every output is written, and files a second. Runs with a
// HOME of its own. Figures only; nothing is asserted.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core_app/label_pipeline.h"
#include "core_logger/logger.h"
#include "pdf_fixture.h"

namespace fs = std::filesystem;
using namespace velmaris;

namespace {

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

}  // namespace

int main(int argc, char** argv)
{
    int files = 2000;
    double width = 200, height = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--files" && i + 1 < argc) {
            files = std::atoi(argv[++i]);
        } else if (a == "--page" && i + 2 < argc) {
            width = std::atof(argv[++i]);
            height = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--files N] [--page W H]\n", argv[0]);
            return 2;
        }
    }
    const fs::path home = fs::temp_directory_path() / ("velmaris-burst-bench-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    QCoreApplication app(argc, argv);

    const std::string watch = (home / "watch").string(), out = (home / "out").string(),
                      staged = (home / "staged").string();
    for (const std::string& d : {watch, out, staged})
        fs::create_directories(d);
    const std::string sample = (home / "sample.pdf").string();
    test::write_simple_pdf(sample, 1, width, height);
    write_text(get_app_data_dir() + "/settings.json",
               "{\"watch_folder\": \"" + watch + "\", \"output_folder\": \"" + out +
                   "\", \"mode\": \"auto\", \"active_template\": \"Kargo\", \"delete_after_print\": false}");
    write_text(get_app_data_dir() + "/templates.json",
               "{\"Kargo\": {\"rectangles\": [{\"x\": 0.1, \"y\": 0.1, \"width\": 0.5, \"height\": 0.5}]}}");
    for (int n = 0; n < files; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/etiket_%05d.pdf", n);
        fs::copy_file(sample, staged + name);
    }

    {
        LabelPipeline pipeline;
        bool listening = false;
        QObject::connect(&pipeline, &LabelPipeline::status_changed, [&](const PipelineStatus& status) {
            listening = listening || (status.kind == PipelineStatus::Kind::Watch &&
                                      status.watch.kind == WatchStatus::Kind::Listening);
        });
        pipeline.open_ledger();
        pipeline.reload(get_app_data_dir() + "/settings.json", get_app_data_dir() + "/templates.json");
        while (!listening || !pipeline.is_idle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        QElapsedTimer t;
        t.start();
        for (const auto& e : fs::directory_iterator(staged))
            fs::rename(e.path(), fs::path(watch) / e.path().filename());
        const double moved = seconds(t);
        double all_reported = -1;
        int done = 0;
        while (done < files || !pipeline.is_idle()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
            if (all_reported < 0 && pipeline.jobs().size() >= files)
                all_reported = seconds(t);
            done = 0;
            for (const auto& e : fs::directory_iterator(out))
                done += e.path().extension() == ".pdf";
            if (seconds(t) > 3600)
                break;
        }
        const double total = seconds(t);
        std::printf("files                 %d one-page PDFs (%.0f x %.0f pt), moved in within %.3f s\n", files, width,
                    height, moved);
        std::printf("all rows there after  %.2f s\n", all_reported);
        std::printf("all outputs after     %.2f s  (%d written)\n", total, done);
        std::printf("files a second        %.1f\n", done / total);
        pipeline.shut_down();
    }
    fs::remove_all(home);
    return 0;
}
