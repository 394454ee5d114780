#include "core_app/label_pipeline.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "core_jobs/job_runner.h"
#include "core_jobs/job_text.h"
#include "core_logger/logger.h"
#include "core_pdf/output_name.h"
#include "core_pdf/pdf_processor.h"
#include "core_printer/printer_manager.h"
#include "core_store/data_files.h"
#include "core_store/processed_ledger.h"
#include "core_types/qt_path.h"
#include "core_types/utf8_path.h"
#include "core_types/utf8_text.h"
#include "core_watchdog/completion_tracker.h"
#include "core_watchdog/file_probe.h"
#include "core_watchdog/pdf_watchdog_worker.h"

namespace velmaris {

namespace {

// The scan queues files for this long per pass of the event loop.
constexpr qint64 SCAN_SLICE_MS = 15;
// How often a ledger that could not be written is tried again.
constexpr int LEDGER_RETRY_MS = 5000;

bool path_exists(const QString& path)
{
    std::error_code ec;
    return std::filesystem::exists(path_from_utf8(path.toStdString()), ec);
}

// Core text for showing: bytes that are not UTF-8 as U+FFFD, as the windows show them.
QString text_of(std::string_view utf8)
{
    const std::string valid = to_valid_utf8(utf8);
    return QString::fromUtf8(valid.data(), static_cast<qsizetype>(valid.size()));
}

std::string to_utf8_text(const QString& text) { return text.toStdString(); }


QString file_name_shown(const std::string& path) { return text_of(file_name_of(path)); }

}  // namespace

struct LabelPipeline::Scan {
    std::vector<SourcePath> paths;  // the PDFs found, in the order the file system listed them
    std::size_t next = 0;
    int count = 0;
    std::string error;  // set when the listing failed part way
};

struct LabelPipeline::Core {
    std::shared_ptr<PDFProcessor> processor = std::make_shared<PDFProcessor>(600);
    std::shared_ptr<PrinterManager> printer = std::make_shared<PrinterManager>();
    std::unique_ptr<JobRunner> runner;
    // Runner events posted to the pipeline and not yet handled.
    std::atomic<int> events_in_flight{0};
    std::optional<SourcePath> running;  // the job being run
    // Jobs the runner has begun whose end this thread has not handled yet. Noted on the
    // runner's thread as a job begins: a report handled ahead of the job's own news (this
    // thread was busy) must still find its job, not start a second one.
    mutable std::mutex begun_mutex;
    std::set<std::string> begun;
    // Reported again while their job ran: looked at once that job has ended.
    QSet<SourcePath> reported_while_running;
    // Output PDFs this program is writing or wrote in this session (the ledger keeps those of
    // completed jobs across sessions); when the output folder is the watch folder they must
    // not come back as input (CROPPED_CROPPED_... without end).
    QSet<SourcePath> written_outputs;
    // Which version of which file was completed, and what it produced.
    ProcessedLedger ledger;
    bool ledger_write_failing = false;  // the failure has been logged once
    std::string ledger_failure;         // its reason, while it lasts
    // While the ledger cannot be written, automatic jobs that a restart would run again
    // (the source is kept) wait here; the save is tried again until it goes through.
    std::vector<SourcePath> held;
    QTimer* ledger_retry_timer = nullptr;
    bool data_folder_reported = false;  // the operator has been told once
    // The failed versions of watched files whose box was shown in this session.
    QSet<QString> failures_boxed;
    // Files the folder scan found still being written (automatic mode): processed once
    // complete, by the same rule as the watcher's.
    CompletionTracker incomplete;
    QTimer* incomplete_timer = nullptr;
    // The folder scan queues its files a few at a time, so the window stays live however
    // many files the folder holds.
    std::unique_ptr<Scan> scan;
    QTimer* scan_timer = nullptr;
    PDFWatchdogWorker* watch = nullptr;
    // The watch folder's listing waits for its watch to open; a reload makes any older
    // watch's report stale.
    bool listing_due = false;
    quint64 watch_generation = 0;
};

LabelPipeline::LabelPipeline(QObject* parent) : QObject(parent), m(std::make_unique<Core>())
{
    // The runner's events reach the pipeline queued, on its own thread.
    const auto post = [this](auto handler) {
        ++m->events_in_flight;
        QMetaObject::invokeMethod(this, [this, handler = std::move(handler)] {
            --m->events_in_flight;
            handler();
        }, Qt::QueuedConnection);
    };
    JobRunner::Events events;
    events.started = [this, post](const JobTicket& t) {
        {
            std::lock_guard lock(m->begun_mutex);
            m->begun.insert(t.key);
        }
        post([this, t] { on_job_started(t); });
    };
    events.processing = [this, post](const JobTicket& t) { post([this, t] { on_job_processing(t); }); };
    events.page_done = [this, post](const JobTicket& t, int page, int total) {
        post([this, t, page, total] { on_job_page_done(t, page, total); });
    };
    events.output_chosen = [this, post](const JobTicket&, const std::string& path) {
        post([this, path = SourcePath::from_native(path)] { m->written_outputs.insert(path); });
    };
    events.finished = [this, post](const JobTicket& t, const JobOutcome& outcome) {
        post([this, t, outcome] { on_job_finished(t, outcome); });
    };
    auto job = std::make_shared<LabelJob>(m->processor, m->printer);
    m->runner = std::make_unique<JobRunner>(
        [job](const JobRequest& request, const JobHooks& hooks) { return job->run(request, hooks); },
        std::move(events));

    m->incomplete_timer = new QTimer(this);
    m->incomplete_timer->setInterval(static_cast<int>(CompletionTracker::LOOK_SECONDS * 1000));
    connect(m->incomplete_timer, &QTimer::timeout, this, &LabelPipeline::check_incomplete_files);
    m->scan_timer = new QTimer(this);
    m->scan_timer->setSingleShot(true);
    m->scan_timer->setInterval(0);
    connect(m->scan_timer, &QTimer::timeout, this, &LabelPipeline::scan_next_files);

    m->ledger_retry_timer = new QTimer(this);
    m->ledger_retry_timer->setInterval(LEDGER_RETRY_MS);
    connect(m->ledger_retry_timer, &QTimer::timeout, this, &LabelPipeline::save_ledger);
    // The logger may fail on any thread; the operator is told on this one.
    set_log_write_failure_handler([this](const std::string& reason) {
        QMetaObject::invokeMethod(this, [this, reason] { report_data_folder_problem(reason, true); }, Qt::QueuedConnection);
    });

    // A row the operator removes takes its waiting job with it.
    connect(&m_jobs, &JobList::about_to_remove, this,
            [this](int row) { m->runner->cancel(m_jobs.at(row).path.native()); });
}

LabelPipeline::~LabelPipeline()
{
    set_log_write_failure_handler(nullptr);
    m->runner->shutdown();
    drop_watch();
}

void LabelPipeline::open_ledger()
{
    const ProcessedLedger::OpenReport report = m->ledger.open(ledger_file_path(), ProcessedLedger::now_seconds());
    if (report.status == ReadStatus::Unreadable) {
        const std::string kept = report.kept_copy.empty()
            ? std::string("kopyası alınamadı")
            : "kopyası saklandı: " + report.kept_copy;
        log_error("İşlenen dosyalar kaydı okunamadı: " + report.error + " (" + kept +
                  "). Boş bir kayıtla devam ediliyor.");
    }
    if (!report.write_error.empty()) {
        log_error("İşlenen dosyalar kaydı yazılamadı: " + report.write_error);
        ledger_failed(report.write_error);
    }
}

void LabelPipeline::reload(const std::string& settings_file, const std::string& templates_file)
{
    const SettingsReadResult sr = read_settings_file(settings_file);
    if (sr.status == ReadStatus::Ok) {
        m_settings = sr.record;
    } else if (sr.status == ReadStatus::Unreadable) {
        log_error("Ayarlar okunamadı: " + sr.error);
        m_settings = SettingsRecord{};
    }
    m_mode = m_settings.mode.value();

    const TemplatesReadResult tr = read_templates_file(templates_file);
    if (tr.status == ReadStatus::Ok) {
        m_templates = tr.table;
    } else if (tr.status == ReadStatus::Unreadable) {
        log_error("Şablonlar okunamadı: " + tr.error);
        m_templates = TemplatesTable{};
    }
    // Jobs that start from now on take these values; a running job keeps its own.
    m->runner->set_config(m_settings, m_templates);

    drop_watch();
    m->scan.reset();
    m->scan_timer->stop();
    ++m->watch_generation;
    m->listing_due = false;

    const QString watch_folder = text_of(m_settings.watch_folder).trimmed();
    if (!watch_folder.isEmpty() && path_exists(watch_folder)) {
        start_watch(watch_folder);
    } else {
        emit status_changed(PipelineStatus{PipelineStatus::Kind::NoWatchFolder});
    }
}

void LabelPipeline::start_watch(const QString& watch_folder)
{
    auto* worker = new PDFWatchdogWorker(watch_folder);
    connect(worker, &PDFWatchdogWorker::pdf_detected, this,
            [this](const QString& path) { file_detected(SourcePath::from_qt(path)); }, Qt::QueuedConnection);
    connect(
        worker, &PDFWatchdogWorker::status_changed, this,
        [this](const WatchStatus& watch) {
            emit status_changed(PipelineStatus{PipelineStatus::Kind::Watch, {}, {}, 0, 0, watch});
        },
        Qt::QueuedConnection);
    connect(worker, &PDFWatchdogWorker::folder_lost, this, &LabelPipeline::on_folder_lost, Qt::QueuedConnection);
    connect(worker, &PDFWatchdogWorker::folder_back, this, &LabelPipeline::on_folder_back, Qt::QueuedConnection);
    // The folder is listed once the watch is open: a file that came between a listing
    // taken first and the watch's opening was never seen.
    const quint64 generation = m->watch_generation;
    m->listing_due = true;
    connect(
        worker, &PDFWatchdogWorker::watch_opened, this,
        [this, generation, watch_folder] {
            if (generation != m->watch_generation || !m->listing_due)
                return;
            m->listing_due = false;
            scan_folder(watch_folder);
        },
        Qt::QueuedConnection);
    m->watch = worker;
    worker->start();
    emit status_changed(PipelineStatus{PipelineStatus::Kind::Watching, watch_folder});
    log_info(to_utf8_text(QStringLiteral("Klasör izleme aktif: %1").arg(watch_folder)));
}

void LabelPipeline::drop_watch()
{
    if (!m->watch)
        return;
    PDFWatchdogWorker* worker = m->watch;
    m->watch = nullptr;
    worker->stop();
    disconnect(worker, nullptr, this, nullptr);
    // A thread that outlived the bounded wait deletes its worker when it ends.
    worker->dispose();
}

void LabelPipeline::on_folder_lost(const QString& reason)
{
    if (!m->watch || m_closing)
        return;
    log_error(to_utf8_text(
        QStringLiteral("İzleme klasörüne ulaşılamıyor: %1 (%2). Klasör geri gelene kadar %3 saniyede bir yeniden deneniyor.")
            .arg(m->watch->watch_folder, reason)
            .arg(FOLDER_RETRY_SECONDS)));
}

void LabelPipeline::on_folder_back()
{
    if (!m->watch || m_closing)
        return;
    const QString folder = m->watch->watch_folder;
    log_info(to_utf8_text(QStringLiteral("Klasör izleme yeniden başladı: %1").arg(folder)));
    // What came in while the folder was away was not seen by the watcher.
    scan_folder(folder);
}

void LabelPipeline::scan_folder(const QString& watch_folder)
{
    // The listing is quick; queuing rows is not, so that happens a slice at a time from the
    // event loop (the window is shown and stays live meanwhile).
    auto scan = std::make_unique<Scan>();
    try {
        namespace fs = std::filesystem;
        std::error_code ec;
        const std::string folder = watch_folder.toStdString();
        fs::directory_iterator it(path_from_utf8(folder), ec);
        if (ec)
            throw std::system_error(ec);
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec)
                throw std::system_error(ec);
            const QString name = qt_path(path_to_utf8(it->path().filename()));
            if (!name.toLower().endsWith(QLatin1String(".pdf")))
                continue;
            const std::string full_path = join_native(folder, native_path(name));
            std::error_code type_ec;
            if (!fs::is_regular_file(path_from_utf8(full_path), type_ec))
                continue;
            scan->paths.push_back(SourcePath::from_native(full_path));
        }
        if (ec)
            throw std::system_error(ec);
    } catch (const std::exception& e) {
        scan->error = e.what();
    }
    m->scan = std::move(scan);
    m->scan_timer->start();
}

void LabelPipeline::scan_next_files()
{
    if (!m->scan)
        return;
    QElapsedTimer slice;
    slice.start();
    Scan& scan = *m->scan;
    while (scan.next < scan.paths.size() && slice.elapsed() < SCAN_SLICE_MS) {
        const SourcePath path = scan.paths[scan.next++];
        if (is_own_output(path))
            continue;
        ++scan.count;
        // The file being processed keeps its row and its job.
        if (job_in_flight(path))
            continue;
        const std::string native = path.native();
        if (skip_completed_version(path))
            continue;
        if (m_mode == WorkMode::Automatic) {
            const FileProbe snap = probe_file(native);
            if (snap.in_use || snap.version.size == 0) {
                // Still being copied: queue it now, process it once it is complete, so a
                // half-written file is never cut (and deleted) as if it were whole.
                queue_detected_file(path);
                m->incomplete.track(native, snap, m->incomplete.now());
                m->incomplete_timer->start();
                continue;
            }
        }
        file_detected(path);
    }
    if (scan.next < scan.paths.size()) {
        m->scan_timer->start();
        return;
    }
    // Entries found again are kept from ageing out.
    save_ledger();
    if (!scan.error.empty())
        log_error("Mevcut PDF dosyaları taranırken hata: " + scan.error);
    else if (scan.count > 0)
        log_info(to_utf8_text(
            QStringLiteral("İzleme klasöründe %1 adet mevcut PDF tespit edilerek kuyruğa eklendi.").arg(scan.count)));
    m->scan.reset();
}

bool LabelPipeline::skip_completed_version(const SourcePath& path)
{
    // Every report goes through here: a rescan, a restart, a repeated or re-examined event of
    // the watcher. A file already waiting for its job keeps its turn.
    // In manual mode too: a completed version is not shown as waiting to be printed again.
    const std::string native = path.native();
    if (m->runner->is_waiting(native))
        return false;
    const LedgerEntry* done = m->ledger.find_completed(native, ProcessedLedger::now_seconds());
    if (!done)
        return false;
    const int row = m_jobs.add(path, JobState::Done, JobStatus{JobStatus::Kind::Recorded, "", done->status});
    m_jobs.set_completed(row, done->output_pdf.empty() ? QString() : qt_path(done->output_pdf), qt_path(done->printer),
                         QDateTime::fromSecsSinceEpoch(done->completed), done->barcode_warning);
    log_info(to_utf8_text(QStringLiteral("Daha önce işlendi, atlanıyor: %1").arg(path.shown_name())));
    return true;
}

bool LabelPipeline::is_own_output(const SourcePath& path)
{
    if (m->written_outputs.contains(path) || m->ledger.is_output(path.native(), ProcessedLedger::now_seconds()))
        return true;
    // Outputs written into the watched folder: what bears their name there is never an
    // input, whether or not the ledger could record it.
    if (m_settings.output_folder.empty() || !has_output_name(file_name_of(path.native())))
        return false;
    const QString output_folder = QFileInfo(qt_path(m_settings.output_folder)).absoluteFilePath();
    return SourcePath::from_qt(QFileInfo(path.path()).absolutePath()) == SourcePath::from_qt(output_folder);
}

bool LabelPipeline::is_running_job(const SourcePath& path) const { return m->running && *m->running == path; }

bool LabelPipeline::job_in_flight(const SourcePath& path) const
{
    if (is_running_job(path))
        return true;
    // Asked in the order a job passes through: waiting, run by the runner, begun until its
    // end is handled here. A job moving on between two questions is then never missed.
    const std::string key = path.native();
    if (m->runner->is_waiting(key))
        return false;
    if (m->runner->running_key() == key)
        return true;
    std::lock_guard lock(m->begun_mutex);
    return m->begun.count(key) > 0;
}

bool LabelPipeline::is_idle() const
{
    // The runner first: every event of a job that it counts as done has been posted by then.
    return !m->scan && !m->listing_due && m->runner->idle() && m->events_in_flight.load() == 0;
}

void LabelPipeline::check_incomplete_files()
{
    // Complete, given up waiting for (a file left empty, or at the upper bound): its job runs.
    std::vector<SourcePath> ready;
    for (const CompletionTracker::Look& look : m->incomplete.look())
        if (look.complete)
            ready.push_back(SourcePath::from_native(look.path));
    if (m->incomplete.empty())
        m->incomplete_timer->stop();
    for (const SourcePath& path : ready) {
        if (m_jobs.find(path) >= 0 && m_mode == WorkMode::Automatic && !skip_completed_version(path))
            submit_job(path, true);
    }
}

void LabelPipeline::file_detected(const SourcePath& path)
{
    if (is_own_output(path) || m_closing)
        return;
    // A report from the watcher (or a new scan) takes over a file the scan left waiting.
    m->incomplete.remove(path.native());
    if (job_in_flight(path)) {
        // Its row stays with the running job. Whether this is a new version is known once
        // that job has ended: a repeat of the same report is then a skip.
        log_info(to_utf8_text(QStringLiteral("Yeni PDF Yakalandı: %1 (Mod: %2)")
                                  .arg(path.shown_name(), text_of(m_settings.mode.text()))));
        if (m_mode == WorkMode::Automatic)
            m->reported_while_running.insert(path);
        return;
    }
    // A version done before is not news, whatever event brought it (a repeated report, a
    // change of its permissions or attributes only).
    if (skip_completed_version(path))
        return;
    queue_detected_file(path);
    if (m_mode == WorkMode::Automatic)
        submit_job(path, true);
}

void LabelPipeline::queue_detected_file(const SourcePath& path)
{
    m_jobs.add(path, JobState::Waiting, JobStatus{JobStatus::Kind::Waiting});
    log_info(to_utf8_text(
        QStringLiteral("Yeni PDF Yakalandı: %1 (Mod: %2)").arg(path.shown_name(), text_of(m_settings.mode.text()))));
}

void LabelPipeline::file_added(const SourcePath& path)
{
    log_info(to_utf8_text(QStringLiteral("Manuel PDF Eklendi: %1").arg(path.shown_name())));
    if (m_mode == WorkMode::Automatic)
        submit_job(path, true);
}

void LabelPipeline::process_requested(const SourcePath& path)
{
    // The job itself runs on the runner's thread, in its turn, with the values held at its
    // start; its outcome comes back in on_job_finished.
    submit_job(path, false);
}

void LabelPipeline::choose_template(const SourcePath& path, const QString& template_name)
{
    const int row = m_jobs.find(path);
    if (row < 0 || m_jobs.at(row).chosen_template == template_name)
        return;
    m_jobs.set_chosen_template(row, template_name);
    m->runner->set_template(path.native(), to_utf8_text(template_name));
    log_info(to_utf8_text(template_name.isEmpty()
                              ? QStringLiteral("Şablon seçimi kaldırıldı: %1").arg(path.shown_name())
                              : QStringLiteral("Şablon elle seçildi: %1 -> '%2'").arg(path.shown_name(), template_name)));
}

void LabelPipeline::submit_job(const SourcePath& path, bool automatic)
{
    if (m_closing)
        return;
    if (automatic && holds_automatic_jobs()) {
        hold(path);
        return;
    }
    JobTicket ticket;
    ticket.key = path.native();
    ticket.file_path = ticket.key;
    ticket.automatic = automatic;
    if (const int row = m_jobs.find(path); row >= 0)
        ticket.template_name = to_utf8_text(m_jobs.at(row).chosen_template);
    if (m->runner->submit(std::move(ticket)) == 0)
        return;  // already waiting for its turn
    if (!is_running_job(path))
        set_row(path, JobState::Waiting, JobStatus{JobStatus::Kind::Waiting});
}

void LabelPipeline::set_row(const SourcePath& path, JobState state, const JobStatus& status)
{
    // Rows above may have been removed while the job ran: find its own row again.
    m_jobs.set_status(m_jobs.find(path), state, status);
}

void LabelPipeline::record_completed_job(const JobTicket& ticket, const JobOutcome& outcome)
{
    const std::int64_t now = ProcessedLedger::now_seconds();
    LedgerEntry entry;
    entry.source = ticket.key;
    // Without a version (the file changed while it was read) the entry keeps only its output.
    if (outcome.source_version)
        entry.version = *outcome.source_version;
    if (!outcome.output_path.empty())
        entry.output_pdf = SourcePath::from_native(outcome.output_path).native();
    else
        entry.printer = outcome.printer;
    // The text rows show, kept as it always was: stored ledgers are read by it.
    entry.status = outcome.row_status ? status_record_text(*outcome.row_status) : std::string();
    entry.barcode_warning = outcome.barcode_warning;
    entry.completed = now;
    entry.seen = now;
    m->ledger.record(std::move(entry), now);
    save_ledger();
}

void LabelPipeline::save_ledger()
{
    const bool writes = m->ledger.changed();
    const std::string error = m->ledger.save_if_changed();
    if (error.empty()) {
        if (m->ledger_write_failing && writes)
            ledger_back();
        return;
    }
    // Once per run of failures: the ledger still works in memory for this session.
    if (!m->ledger_write_failing)
        log_error("İşlenen dosyalar kaydı yazılamadı: " + error);
    ledger_failed(error);
}

void LabelPipeline::ledger_failed(const std::string& error)
{
    const bool first = !m->ledger_write_failing;
    m->ledger_write_failing = true;
    // The writers' messages end in the reason: "... (path): diskte yer kalmadı".
    const std::size_t cut = error.rfind("): ");
    m->ledger_failure = cut == std::string::npos ? error : error.substr(cut + 3);
    m->ledger_retry_timer->start();
    report_data_folder_problem(m->ledger_failure, false);
    if (!first || !holds_automatic_jobs())
        return;
    // Files already waiting for the runner wait here instead.
    for (int row = 0; row < m_jobs.size(); ++row) {
        const SourcePath path = m_jobs.at(row).path;
        if (!path.empty() && !is_running_job(path) && m->runner->is_waiting(path.native())) {
            m->runner->cancel(path.native());
            hold(path);
        }
    }
}

void LabelPipeline::ledger_back()
{
    m->ledger_write_failing = false;
    m->ledger_failure.clear();
    m->ledger_retry_timer->stop();
    log_info("İşlenen dosyalar kaydı yeniden yazılabiliyor; bekletilen dosyalar işleniyor.");
    const std::vector<SourcePath> held = std::move(m->held);
    m->held.clear();
    for (const SourcePath& path : held)
        if (m_jobs.find(path) >= 0)
            submit_job(path, true);
}

bool LabelPipeline::holds_automatic_jobs() const
{
    return m->ledger_write_failing && m_mode == WorkMode::Automatic && !m_settings.delete_after_print;
}

void LabelPipeline::hold(const SourcePath& path)
{
    const QString reason = text_of(m->ledger_failure);
    if (std::find(m->held.begin(), m->held.end(), path) == m->held.end()) {
        m->held.push_back(path);
        log_warning(to_utf8_text(
            QStringLiteral("İşlenen dosyalar kaydı yazılamadığı için bekletiliyor (%1): %2. Kayıt yazılabilince işlenecek; "
                           "aksi halde yeniden başlatmada tekrar yazdırılabilirdi.")
                .arg(reason, path.shown_name())));
    }
    m_jobs.set_status(m_jobs.find(path), JobState::Waiting, JobStatus{JobStatus::Kind::Waiting, "", m->ledger_failure});
}

void LabelPipeline::report_data_folder_problem(const std::string& reason, bool log_failed)
{
    if (m->data_folder_reported || m_closing)
        return;
    m->data_folder_reported = true;
    // A log that cannot be written opens with this line itself once it can be.
    if (!log_failed)
        log_error(data_folder_problem_text(reason));
    emit data_folder_unwritable(text_of(get_app_data_dir()), text_of(reason));
    emit box_due(JobBox{JobBox::Kind::DataFolder, "", reason, {}, get_app_data_dir()});
}

LabelPipeline::Pending LabelPipeline::pending() const
{
    Pending out;
    out.running = m->running;
    for (int row = 0; row < m_jobs.size(); ++row) {
        const SourcePath& path = m_jobs.at(row).path;
        if (path.empty() || is_running_job(path))
            continue;
        const std::string native = path.native();
        if (m->runner->is_waiting(native) || m->incomplete.contains(native))
            out.waiting.push_back(path);
    }
    return out;
}

void LabelPipeline::shut_down()
{
    m_closing = true;
    m->scan.reset();
    m->listing_due = false;
    m->scan_timer->stop();
    m->incomplete.clear();
    m->incomplete_timer->stop();
    if (m->watch)
        m->watch->stop();
    m->runner->shutdown();
}

void LabelPipeline::on_job_started(const JobTicket& ticket)
{
    if (m_closing)
        return;
    m->running = SourcePath::from_native(ticket.key);
    if (ticket.automatic)
        emit status_changed(PipelineStatus{PipelineStatus::Kind::AutoProcessing, {}, file_name_shown(ticket.file_path)});
}

void LabelPipeline::on_job_processing(const JobTicket& ticket)
{
    if (m_closing)
        return;
    set_row(SourcePath::from_native(ticket.key), JobState::Processing, JobStatus{JobStatus::Kind::Processing});
    emit job_busy();
}

void LabelPipeline::on_job_page_done(const JobTicket& ticket, int page, int total)
{
    if (m_closing)
        return;
    emit status_changed(
        PipelineStatus{PipelineStatus::Kind::PageDone, {}, file_name_shown(ticket.file_path), page, total});
    emit job_page_done(page, total);
}

void LabelPipeline::on_job_finished(const JobTicket& ticket, const JobOutcome& outcome)
{
    {
        std::lock_guard lock(m->begun_mutex);
        m->begun.erase(ticket.key);
    }
    if (m_closing)
        return;
    m->running.reset();
    const SourcePath path = SourcePath::from_native(ticket.key);
    const bool reported_again = m->reported_while_running.remove(path);
    if (outcome.result == JobOutcome::Result::Stopped) {
        emit job_ended();
        return;
    }
    if (outcome.result == JobOutcome::Result::Done)
        record_completed_job(ticket, outcome);
    // A report that came during the job: a new version runs after it, the same one is done.
    if (reported_again && m_mode == WorkMode::Automatic && !skip_completed_version(path))
        submit_job(path, true);
    if (outcome.row_status)
        set_row(path, state_of(*outcome.row_status), *outcome.row_status);
    if (outcome.result == JobOutcome::Result::Done)
        m_jobs.set_completed(m_jobs.find(path), outcome.output_path.empty() ? QString() : qt_path(outcome.output_path),
                             text_of(outcome.printer), QDateTime::currentDateTime(), outcome.barcode_warning);
    if (!outcome.error_text.empty())
        m_jobs.set_detail(m_jobs.find(path), text_of(outcome.error_text));
    if (!outcome.template_name.empty())
        m_jobs.set_template(m_jobs.find(path), text_of(outcome.template_name));
    if (outcome.status_line)
        emit job_status_line(*outcome.status_line);
    // The same file waits again (a new copy came in meanwhile).
    if (m->runner->is_waiting(ticket.key))
        set_row(path, JobState::Waiting, JobStatus{JobStatus::Kind::Waiting});
    emit job_ended();
    if (outcome.box && !box_shown_before(ticket, outcome))
        emit box_due(*outcome.box);
}

bool LabelPipeline::box_shown_before(const JobTicket& ticket, const JobOutcome& outcome)
{
    // The operator's own "Yazdır" always answers with its box; a watched file's failure is
    // told once a version, however often a rescan finds it again.
    if (!ticket.automatic || outcome.result == JobOutcome::Result::Done)
        return false;
    const std::optional<FileVersion> version =
        outcome.source_version ? outcome.source_version : stat_file_version(ticket.key);
    QString key = qt_path(ticket.key);
    if (version)
        key += QStringLiteral("|%1|%2").arg(version->size).arg(version->mtime_ms);
    if (m->failures_boxed.contains(key))
        return true;
    m->failures_boxed.insert(key);
    return false;
}

}  // namespace velmaris
