// velmaris-queue-bench: the real window with a large queue.
//
//   velmaris-queue-bench [--files N] [--jobs M]
//
// 1. M one-page jobs (default 1 000) written as cropped-label PDFs, then the completed rows
//    cleared: the resident set before, after the jobs and after the clearing (first, while
//    the process holds nothing else).
// 2. N PDFs (default 5 000) lie in the watch folder in manual mode: the time from the window's
//    construction until it is shown with every row in the table, then the time a scroll
//    through the whole table takes, repainting each step.
// Runs offscreen with a HOME of its own. Figures only; nothing is asserted.
//
// Measured on the 15-core build machine under a load average near 20, 1 000 jobs and
// 5 000 rows: with the queue in QTableWidget items (a widget and a style sheet per row),
// rows after 25.9-27.5 s, 7.5-8.2 ms a page scrolled, 85.3 MB idle after clearing the rows
// against 44.3 MB after the first job; with the model and buttons for the rows in view,
// rows after 1.8-1.9 s, 4.5-7.1 ms a page, 47.7 MB against 43.8 MB.

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core_logger/logger.h"
#include "main/main_window.h"
#include "pdf_fixture.h"
#include "ui_dashboard/dashboard_widget.h"

namespace fs = std::filesystem;
using namespace velmaris;

namespace {

double resident_mb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

QString count_text(int n) { return QStringLiteral("Kuyruktaki İş Sayısı: %1").arg(n); }

double ms_since(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

void settle(MainWindow& w)
{
    while (!w.is_idle())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

// Answers every question box with yes and closes every other box.
void answer_boxes();

// Closes the window, answering its close question.
void close_window(MainWindow& w)
{
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, &answer_boxes);
    answerer.start(20);
    w.close();
}

void answer_boxes()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
            QAbstractButton* yes = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Evet") || box->buttonRole(b) == QMessageBox::YesRole)
                    yes = b;
            if (yes)
                yes->click();
            else
                box->accept();
        }
}

}  // namespace

int main(int argc, char** argv)
{
    int files = 5000;
    int jobs = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--files" && i + 1 < argc)
            files = std::atoi(argv[++i]);
        else if (a == "--jobs" && i + 1 < argc)
            jobs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--jobs M]\n", argv[0]);
            return 2;
        }
    }
    const fs::path home = fs::temp_directory_path() / ("velmaris-queue-bench-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const std::string watch = (home / "watch").string();
    const std::string out = (home / "out").string();
    const std::string picked = (home / "picked").string();
    fs::create_directories(watch);
    fs::create_directories(out);
    fs::create_directories(picked);
    const std::string sample = (home / "sample.pdf").string();
    test::write_simple_pdf(sample, 1);
    write_text(get_app_data_dir() + "/settings.json",
               "{\"watch_folder\": \"" + watch + "\", \"output_folder\": \"" + out +
                   "\", \"mode\": \"manual\", \"active_template\": \"Kargo\", \"delete_after_print\": false}");
    write_text(get_app_data_dir() + "/templates.json",
               "{\"Kargo\": {\"rectangles\": [{\"x\": 0.1, \"y\": 0.1, \"width\": 0.5, \"height\": 0.5}]}}");

    {
        MainWindow w;
        w.show();
        settle(w);
        const double start_mb = resident_mb();
        double first_mb = start_mb;  // after the first job: the imaging's one-off costs
        QElapsedTimer t;
        t.start();
        for (int n = 0; n < jobs; ++n) {
            char name[64];
            std::snprintf(name, sizeof name, "/tek_%05d.pdf", n);
            const std::string p = picked + name;
            fs::copy_file(sample, p);
            w.dashboard->choose_pdf_files = [p](QWidget*) { return QStringList{QString::fromStdString(p)}; };
            w.dashboard->btn_add_pdf->click();
            w.on_process_pdf_requested(QString::fromStdString(p), n);
            if (n == 0) {
                settle(w);
                first_mb = resident_mb();
            }
            if (n % 50 == 49)
                settle(w);
        }
        settle(w);
        const double jobs_mb = resident_mb();
        const double jobs_ms = ms_since(t);
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, &answer_boxes);
        answerer.start(20);
        w.dashboard->btn_clear_queue->click();
        answerer.stop();
        settle(w);
        const double cleared_mb = resident_mb();
        std::printf("%d one-page jobs in %.0f ms; resident: %.1f MB at the start, %.1f MB after the first job, "
                    "%.1f MB after all, %.1f MB once the rows are cleared (%+.1f MB against the start, %+.1f MB "
                    "against the first job; %s)\n",
                    jobs, jobs_ms, start_mb, first_mb, jobs_mb, cleared_mb, cleared_mb - start_mb, cleared_mb - first_mb,
                    qPrintable(w.dashboard->lbl_queue_count->text()));
        close_window(w);
    }
    for (int n = 0; n < files; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/etiket_%05d.pdf", n);
        fs::copy_file(sample, watch + name);
    }
    {
        QElapsedTimer t;
        t.start();
        MainWindow w;
        w.show();
        const double shown_ms = ms_since(t);
        while (w.dashboard->lbl_queue_count->text() != count_text(files) && t.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double rows_ms = ms_since(t);
        std::fflush(stdout);
        std::printf("%d PDFs in the watch folder, manual mode: window shown after %.0f ms, every row in the table after %.0f ms\n",
                    files, shown_ms, rows_ms);

        // A scroll through the whole table a page at a time, each step painted.
        QScrollBar* bar = w.findChild<QAbstractItemView*>()->verticalScrollBar();
        int steps = 0;
        t.restart();
        for (int v = 0; v <= bar->maximum(); v += bar->pageStep(), ++steps) {
            bar->setValue(v);
            w.repaint();
        }
        std::printf("scroll: %d pages painted in %.0f ms (%.2f ms a page)\n", steps, ms_since(t),
                    steps ? ms_since(t) / steps : 0.0);
        close_window(w);
    }
    fs::remove_all(home);
    return 0;
}
