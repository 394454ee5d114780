// velmaris-job-bench: idle memory of the process across a run of identical jobs.
//   velmaris-job-bench [--jobs N] [--plain] [file.pdf]
// Each job writes the cropped-label PDF of the file (default: a generated 10-page label
// sheet) into a temporary folder; after each job the resident set is printed once the
// process is idle. --plain runs the jobs one after another on one thread without the job
// runner (and so without its memory release), for comparison.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core_jobs/job_runner.h"
#include "core_jobs/label_job.h"
#include "core_pdf/pdf_processor.h"
#include "core_printer/printer_manager.h"
#include "pdf_fixture.h"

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

}  // namespace

int main(int argc, char** argv)
{
    int jobs = 100;
    bool plain = false;
    std::string pdf;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc)
            jobs = std::atoi(argv[++i]);
        else if (a == "--plain")
            plain = true;
        else
            pdf = a;
    }
    const fs::path dir = fs::temp_directory_path() / ("velmaris-job-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The jobs' log lines go to a data folder of the benchmark's own.
    setenv("HOME", dir.c_str(), 1);
    if (pdf.empty()) {
        std::vector<test::FixturePage> pages;
        for (int p = 0; p < 10; ++p)
            pages.push_back(test::label_sheet_page(p));
        pdf = (dir / "etiketler.pdf").string();
        test::write_fixture_pdf(pdf, pages);
    }

    JobRequest request;
    request.file_path = pdf;
    request.settings.active_template = "Kargo";
    request.settings.output_folder = dir.string();
    TemplateRecord t;
    t.rectangles = {RelativeRect{0.02, 0.02, 0.96, 0.47}, RelativeRect{0.02, 0.51, 0.96, 0.47}};
    request.job_template = t;
    TemplatesTable table;
    table.put("Kargo", t);

    auto job = std::make_shared<LabelJob>(std::make_shared<PDFProcessor>(600), std::make_shared<PrinterManager>());
    std::printf("mode %s, %d jobs of %s\n", plain ? "plain loop" : "job runner", jobs, pdf.c_str());
    std::printf("before the first job: %.1f MB\n", resident_mb());
    double first = 0, last = 0, most = 0;
    const auto note = [&](int i, const JobOutcome& o) {
        if (o.result != JobOutcome::Result::Done) {
            std::printf("job %d failed: %s\n", i, o.error_text.c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // idle
        const double mb = resident_mb();
        if (i == 1)
            first = mb;
        last = mb;
        most = std::max(most, mb);
        if (i <= 5 || i % 10 == 0)
            std::printf("after job %3d: %.1f MB\n", i, mb);
        std::fflush(stdout);
    };

    if (plain) {
        std::thread worker([&] {
            for (int i = 1; i <= jobs; ++i)
                note(i, job->run(request));
        });
        worker.join();
    } else {
        std::mutex m;
        std::condition_variable cv;
        int finished = 0;
        JobOutcome outcome;
        JobRunner::Events events;
        events.finished = [&](const JobTicket&, const JobOutcome& o) {
            std::lock_guard lock(m);
            outcome = o;
            ++finished;
            cv.notify_all();
        };
        JobRunner runner([job](const JobRequest& r, const JobHooks& h) { return job->run(r, h); }, events);
        runner.set_config(request.settings, table);
        for (int i = 1; i <= jobs; ++i) {
            runner.submit(JobTicket{0, pdf, pdf, false});
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return finished == i; });
            const JobOutcome o = outcome;
            lock.unlock();
            while (!runner.idle())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            note(i, o);
        }
    }
    std::printf("idle resident set: after job 1 %.1f MB, after job %d %.1f MB, largest %.1f MB\n", first, jobs, last,
                most);
    fs::remove_all(dir);
    return 0;
}
