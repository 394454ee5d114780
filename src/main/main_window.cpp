#include "main_window.h"

#include <QAbstractItemModel>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core_jobs/job_runner.h"
#include "core_jobs/job_status.h"
#include "core_jobs/job_text.h"
#include "core_jobs/label_job.h"
#include "core_logger/logger.h"
#include "core_pdf/pdf_processor.h"
#include "core_printer/printer_manager.h"
#include "core_store/data_files.h"
#include "core_store/window_place.h"
#include "core_types/qt_path.h"
#include "core_types/utf8_path.h"
#include "core_watchdog/file_probe.h"
#include "core_watchdog/pdf_watchdog_worker.h"
#include "legacy_config.h"
#include "ui_common/message_boxes.h"
#include "ui_common/qt_text.h"
#include "ui_common/window_fit.h"
#include "ui_dashboard/dashboard_widget.h"
#include "ui_settings/settings_dialog.h"
#include "ui_template/template_dialog.h"
#include "version/version.h"

namespace velmaris {

QString MainWindow::program_folder_override;

struct MainWindow::ScanState {
    QStringList paths;  // the PDFs found, in the order the file system listed them
    int next = 0;
    int count = 0;
    std::string error;  // set when the listing failed part way
};

namespace {

// The scan queues files for this long per pass of the event loop.
constexpr qint64 SCAN_SLICE_MS = 15;

QString program_file(const QString& name)
{
    const QString folder = MainWindow::program_folder_override.isEmpty()
        ? QCoreApplication::applicationDirPath()
        : MainWindow::program_folder_override;
    return QDir(folder).filePath(name);
}


bool path_exists(const QString& path)
{
    std::error_code ec;
    return std::filesystem::exists(path_from_utf8(to_utf8(path)), ec);
}

// For the log and the close question; a name that is not UTF-8 shows U+FFFD.
QString name_of(const QString& path) { return to_qstring(file_name_of(native_path(path))); }

}  // namespace

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("Velmaris v%1 - Otomatik PDF Etiket Kırpma & Yazdırma Sistemi")
                       .arg(QString::fromUtf8(VERSION)));
    const QString icon_path = program_file(QStringLiteral("app_icon.ico"));
    if (QFile::exists(icon_path))
        setWindowIcon(QIcon(icon_path));

    pdf_processor = std::make_shared<PDFProcessor>(600);
    printer_manager = std::make_shared<PrinterManager>();
    watchdog_worker = nullptr;

    // The runner's events reach the window queued, on the GUI thread.
    const auto post = [this](auto handler) {
        ++m_events_in_flight;
        QMetaObject::invokeMethod(this, [this, handler = std::move(handler)] {
            --m_events_in_flight;
            handler();
        }, Qt::QueuedConnection);
    };
    JobRunner::Events events;
    events.started = [this, post](const JobTicket& t) { post([this, t] { on_job_started(t); }); };
    events.processing = [this, post](const JobTicket& t) { post([this, t] { on_job_processing(t); }); };
    events.page_done = [this, post](const JobTicket& t, int page, int total) {
        post([this, t, page, total] { on_job_page_done(t, page, total); });
    };
    events.output_chosen = [this, post](const JobTicket&, const std::string& path) {
        post([this, path = qt_path(path)] { m_written_outputs.insert(DashboardWidget::normalize_path(path)); });
    };
    events.finished = [this, post](const JobTicket& t, const JobOutcome& outcome) {
        post([this, t, outcome] { on_job_finished(t, outcome); });
    };
    auto job = std::make_shared<LabelJob>(pdf_processor, printer_manager);
    m_runner = std::make_unique<JobRunner>(
        [job](const JobRequest& request, const JobHooks& hooks) { return job->run(request, hooks); },
        std::move(events));

    const QString data_dir = to_qstring(get_app_data_dir());
    settings_file = to_qstring(settings_file_path());
    templates_file = to_qstring(templates_file_path());

    settings = SettingsRecord{};
    templates_data = TemplatesTable{};

    migrate_legacy_config_files();

    log_start_line(to_utf8(QStringLiteral("Velmaris v%1 Başlatıldı (Veri Klasörü: %2).").arg(QString::fromUtf8(VERSION), data_dir)));

    init_ui();
    restore_window_place();
    open_ledger();

    m_incomplete_timer = new QTimer(this);
    m_incomplete_timer->setInterval(static_cast<int>(CompletionTracker::LOOK_SECONDS * 1000));
    connect(m_incomplete_timer, &QTimer::timeout, this, &MainWindow::check_incomplete_files);
    m_scan_timer = new QTimer(this);
    m_scan_timer->setSingleShot(true);
    m_scan_timer->setInterval(0);
    connect(m_scan_timer, &QTimer::timeout, this, &MainWindow::scan_next_files);

    reload_config_and_settings();

    const std::string problem = logger_startup_problem();
    if (!problem.empty())
        update_status_message(to_qstring(problem) + QStringLiteral(" (Kayıtlar yalnızca konsola yazılıyor.)"));
}

MainWindow::~MainWindow()
{
    // Before anything the runner's events could reach goes away.
    m_runner->shutdown();
    drop_watchdog_worker();
}

void MainWindow::init_ui()
{
    auto* central = new QWidget(this);
    m_central_layout = new QVBoxLayout(central);
    m_central_layout->setContentsMargins(6, 6, 6, 6);
    // Without a template every job fails: the first start says what to do before anything else.
    lbl_first_step = new QLabel(QStringLiteral("Önce 📐 Şablon Yöneticisi ile bir şablon çizin"), central);
    lbl_first_step->setObjectName(QStringLiteral("firstStepLabel"));
    lbl_first_step->setStyleSheet(QStringLiteral(
        "background-color: #fff8e1; color: #8a5a00; border: 1px solid #f0d48a; border-radius: 3px;"
        " padding: 6px 10px; font-size: 12px; font-weight: 600;"));
    lbl_first_step->hide();
    m_central_layout->addWidget(lbl_first_step);
    dashboard = new DashboardWidget(this);
    m_central_layout->addWidget(dashboard);
    setCentralWidget(central);

    status_bar = new QStatusBar(this);
    status_bar->setFixedHeight(30);
    setStatusBar(status_bar);

    lbl_status = new QLabel(QStringLiteral("Velmaris v%1 Sistem Hazır.").arg(QString::fromUtf8(VERSION)), this);
    lbl_status->setTextFormat(Qt::PlainText);  // file names and error texts
    lbl_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_status->setStyleSheet(QStringLiteral("color: #404040; font-size: 11px; font-weight: 500;"));
    status_bar->addWidget(lbl_status, 1);

    bar_job_progress = new QProgressBar(this);
    bar_job_progress->setFixedWidth(180);
    bar_job_progress->setMaximumHeight(16);
    bar_job_progress->setTextVisible(false);
    bar_job_progress->hide();
    status_bar->addWidget(bar_job_progress);

    const QString url = QString::fromUtf8(PUBLISHER_URL);
    QString shown = url;
    shown.remove(QStringLiteral("https://"));
    lbl_website = new QLabel(this);
    lbl_website->setTextFormat(Qt::RichText);
    lbl_website->setText(QStringLiteral(
        "<a href=\"%1\" style=\"color: #0067c0; font-weight: bold; font-size: 11px; text-decoration: none;\">%2</a>")
                             .arg(url.toHtmlEscaped(), shown.toHtmlEscaped()));
    lbl_website->setOpenExternalLinks(true);
    lbl_website->setCursor(Qt::PointingHandCursor);
    lbl_website->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_website->setContentsMargins(0, 0, 10, 0);
    status_bar->addPermanentWidget(lbl_website);

    connect(dashboard, &DashboardWidget::request_process_file, this, &MainWindow::on_process_pdf_requested,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::pdf_manually_added, this, &MainWindow::on_pdf_manually_added,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::open_settings_requested, this, &MainWindow::open_settings_dialog,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::open_template_mgr_requested, this, &MainWindow::open_template_dialog,
            Qt::DirectConnection);
    // A row the operator removes takes its waiting job with it.
    connect(dashboard->table->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { forget_removed_rows(first, last); });
}

void MainWindow::update_status_message(const QString& message)
{
    lbl_status->setText(to_qstring(one_line_text(to_utf8(message))));
}

void MainWindow::restore_window_place()
{
    const WindowPlaceReadResult read = read_window_place_file(window_place_file_path());
    if (read.status == ReadStatus::Unreadable)
        log_warning("Pencere konumu okunamadı: " + read.error);
    if (read.status != ReadStatus::Ok) {
        fit_window_to_screen(this, QSize(980, 620));
        return;
    }
    const WindowPlace& p = read.place;
    const QRect stored(static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.width), static_cast<int>(p.height));
    // The screen it stood on, or the primary one when that screen is gone or smaller now.
    const QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect();
    area.adjust(WINDOW_FRAME_WIDTH / 2, WINDOW_FRAME_HEIGHT - WINDOW_FRAME_WIDTH / 2, -WINDOW_FRAME_WIDTH / 2,
                -WINDOW_FRAME_WIDTH / 2);
    setGeometry(fitted_rect(stored, minimumSizeHint(), area));
    if (p.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::save_window_place()
{
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    if (normal.isEmpty())
        return;
    WindowPlace place;
    place.x = normal.x();
    place.y = normal.y();
    place.width = normal.width();
    place.height = normal.height();
    place.maximized = isMaximized();
    try {
        write_window_place_file(window_place_file_path(), place);
    } catch (const std::exception& e) {
        log_warning(std::string("Pencere konumu kaydedilemedi: ") + e.what());
    }
}

void MainWindow::migrate_legacy_config_files()
{
    struct Item { const char* name; const QString* target; const char* label; };
    const Item items[] = {
        {SETTINGS_FILE_NAME, &settings_file, "settings"},
        {TEMPLATES_FILE_NAME, &templates_file, "templates"},
    };
    for (const Item& item : items) {
        const std::string error = copy_legacy_file(to_utf8(program_file(QString::fromLatin1(item.name))), to_utf8(*item.target));
        if (!error.empty()) {
            std::printf("Legacy %s taşıma hatası: %s\n", item.label, error.c_str());
            std::fflush(stdout);
        }
    }
}

void MainWindow::drop_watchdog_worker()
{
    if (!watchdog_worker)
        return;
    PDFWatchdogWorker* worker = watchdog_worker;
    watchdog_worker = nullptr;
    worker->stop();
    disconnect(worker, nullptr, this, nullptr);
    // A thread that outlived the bounded wait deletes its worker when it ends.
    worker->dispose();
}

void MainWindow::reload_config_and_settings()
{
    const SettingsReadResult sr = read_settings_file(to_utf8(settings_file));
    if (sr.status == ReadStatus::Ok) {
        settings = sr.record;
    } else if (sr.status == ReadStatus::Unreadable) {
        log_error("Ayarlar okunamadı: " + sr.error);
        settings = SettingsRecord{};
    }

    const TemplatesReadResult tr = read_templates_file(to_utf8(templates_file));
    if (tr.status == ReadStatus::Ok) {
        templates_data = tr.table;
    } else if (tr.status == ReadStatus::Unreadable) {
        log_error("Şablonlar okunamadı: " + tr.error);
        templates_data = TemplatesTable{};
    }
    // Jobs that start from now on take these values; a running job keeps its own.
    m_runner->set_config(settings, templates_data);
    lbl_first_step->setVisible(templates_data.names().empty());

    const QString watch_folder = to_qstring(settings.watch_folder).trimmed();

    drop_watchdog_worker();
    m_scan.reset();
    m_scan_timer->stop();
    ++m_watch_generation;
    m_listing_due = false;

    if (!watch_folder.isEmpty() && path_exists(watch_folder)) {
        auto* worker = new PDFWatchdogWorker(watch_folder);
        connect(worker, &PDFWatchdogWorker::pdf_detected, this, &MainWindow::on_pdf_detected_by_watchdog,
                Qt::QueuedConnection);
        connect(worker, &PDFWatchdogWorker::status_changed, this, &MainWindow::update_status_message,
                Qt::QueuedConnection);
        connect(worker, &PDFWatchdogWorker::folder_lost, this, &MainWindow::on_watch_folder_lost,
                Qt::QueuedConnection);
        connect(worker, &PDFWatchdogWorker::folder_back, this, &MainWindow::on_watch_folder_back,
                Qt::QueuedConnection);
        // The folder is listed once the watch is open: a file that came between a listing
        // taken first and the watch's opening was never seen.
        const quint64 generation = m_watch_generation;
        m_listing_due = true;
        connect(
            worker, &PDFWatchdogWorker::watch_opened, this,
            [this, generation, watch_folder] {
                if (generation != m_watch_generation || !m_listing_due)
                    return;
                m_listing_due = false;
                scan_existing_pdfs_in_watch_folder(watch_folder);
            },
            Qt::QueuedConnection);
        watchdog_worker = worker;
        worker->start();
        update_status_message(QStringLiteral("Klasör izleniyor: %1").arg(watch_folder));
        log_info(to_utf8(QStringLiteral("Klasör izleme aktif: %1").arg(watch_folder)));
    } else {
        update_status_message(
            QStringLiteral("İzleme klasörü belirtilmedi veya klasör bulunamadı (⚙️ Ayarlar'dan seçin)."));
    }
}

void MainWindow::on_watch_folder_lost(const QString& reason)
{
    if (!watchdog_worker || m_closing)
        return;
    log_error(to_utf8(QStringLiteral("İzleme klasörüne ulaşılamıyor: %1 (%2). Klasör geri gelene kadar %3 saniyede bir yeniden deneniyor.")
                          .arg(watchdog_worker->watch_folder, reason)
                          .arg(FOLDER_RETRY_SECONDS)));
}

void MainWindow::on_watch_folder_back()
{
    if (!watchdog_worker || m_closing)
        return;
    const QString folder = watchdog_worker->watch_folder;
    log_info(to_utf8(QStringLiteral("Klasör izleme yeniden başladı: %1").arg(folder)));
    // What came in while the folder was away was not seen by the watcher.
    scan_existing_pdfs_in_watch_folder(folder);
}

void MainWindow::scan_existing_pdfs_in_watch_folder(const QString& watch_folder)
{
    // The listing is quick; queuing rows is not, so that happens a slice at a time from the
    // event loop (the window is shown and stays live meanwhile).
    auto scan = std::make_unique<ScanState>();
    try {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::directory_iterator it(path_from_utf8(to_utf8(watch_folder)), ec);
        if (ec)
            throw std::system_error(ec);
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec)
                throw std::system_error(ec);
            const QString name = qt_path(path_to_utf8(it->path().filename()));
            if (!name.toLower().endsWith(QLatin1String(".pdf")))
                continue;
            const QString full_path = qt_path(join_native(to_utf8(watch_folder), native_path(name)));
            std::error_code type_ec;
            if (!fs::is_regular_file(path_from_utf8(native_path(full_path)), type_ec))
                continue;
            scan->paths << full_path;
        }
        if (ec)
            throw std::system_error(ec);
    } catch (const std::exception& e) {
        scan->error = e.what();
    }
    m_scan = std::move(scan);
    m_scan_timer->start();
}

void MainWindow::scan_next_files()
{
    if (!m_scan)
        return;
    QElapsedTimer slice;
    slice.start();
    ScanState& scan = *m_scan;
    while (scan.next < scan.paths.size() && slice.elapsed() < SCAN_SLICE_MS) {
        const QString full_path = scan.paths[scan.next++];
        if (is_own_output(full_path))
            continue;
        ++scan.count;
        // The file being processed keeps its row and its job.
        if (is_running_job(full_path))
            continue;
        const QString key = DashboardWidget::normalize_path(full_path);
        if (settings.mode == "auto" && !m_runner->is_waiting(native_path(key))) {
            // This version was done before (in this session or an earlier one): a rescan or
            // a restart must not print it again.
            if (const LedgerEntry* done = m_ledger.find_completed(native_path(key), ProcessedLedger::now_seconds())) {
                dashboard->add_file_to_queue(full_path, to_qstring(done->status));
                log_info(to_utf8(QStringLiteral("Daha önce işlendi, atlanıyor: %1").arg(name_of(full_path))));
                continue;
            }
        }
        const FileSnapshot snap = probe_file(native_path(full_path));
        if (settings.mode == "auto" && (snap.in_use || snap.size == 0)) {
            // Still being copied: queue it now, process it once it is complete, so a
            // half-written file is never cut (and deleted) as if it were whole.
            queue_detected_file(full_path);
            m_incomplete.track(native_path(key), snap, m_incomplete.now());
            m_incomplete_timer->start();
            continue;
        }
        on_pdf_detected_by_watchdog(full_path);
    }
    if (scan.next < scan.paths.size()) {
        m_scan_timer->start();
        return;
    }
    // Entries found again are kept from ageing out.
    save_ledger();
    if (!scan.error.empty())
        log_error("Mevcut PDF dosyaları taranırken hata: " + scan.error);
    else if (scan.count > 0)
        log_info(to_utf8(QStringLiteral("İzleme klasöründe %1 adet mevcut PDF tespit edilerek kuyruğa eklendi.").arg(scan.count)));
    m_scan.reset();
}

bool MainWindow::is_own_output(const QString& file_path)
{
    const QString key = DashboardWidget::normalize_path(file_path);
    return m_written_outputs.contains(key) || m_ledger.is_output(native_path(key), ProcessedLedger::now_seconds());
}

bool MainWindow::is_running_job(const QString& file_path) const
{
    return !m_running_job.isEmpty() && m_running_job == DashboardWidget::normalize_path(file_path);
}

bool MainWindow::is_idle() const
{
    // The runner first: every event of a job that it counts as done has been posted by then.
    return !m_scan && !m_listing_due && m_runner->idle() && m_events_in_flight.load() == 0 && m_due_boxes.empty() &&
           !m_box_open;
}

void MainWindow::check_incomplete_files()
{
    // Complete, given up waiting for (a file left empty, or at the upper bound): its job runs.
    QStringList ready;
    for (const CompletionTracker::Look& look : m_incomplete.look())
        if (look.complete)
            ready << qt_path(look.path);
    if (m_incomplete.empty())
        m_incomplete_timer->stop();
    for (const QString& path : ready) {
        if (dashboard->find_row_by_path(path) >= 0 && settings.mode == "auto")
            submit_job(path, true);
    }
}

void MainWindow::on_pdf_detected_by_watchdog(const QString& file_path)
{
    if (is_own_output(file_path) || m_closing)
        return;
    // A report from the watcher (or a new scan) takes over a file the scan left waiting.
    m_incomplete.remove(native_path(DashboardWidget::normalize_path(file_path)));
    if (is_running_job(file_path)) {
        // A new file under the name being processed: its row stays with the running job,
        // and it is processed again after it.
        log_info(to_utf8(QStringLiteral("Yeni PDF Yakalandı: %1 (Mod: %2)").arg(name_of(file_path), to_qstring(settings.mode))));
    } else {
        queue_detected_file(file_path);
    }
    if (settings.mode == "auto")
        submit_job(file_path, true);
}

void MainWindow::queue_detected_file(const QString& file_path)
{
    dashboard->add_file_to_queue(file_path, QString::fromUtf8(STATUS_WAITING));
    log_info(to_utf8(QStringLiteral("Yeni PDF Yakalandı: %1 (Mod: %2)").arg(name_of(file_path), to_qstring(settings.mode))));
}

void MainWindow::on_pdf_manually_added(const QString& file_path, int /*row*/)
{
    const QString mode = to_qstring(settings.mode);
    log_info(to_utf8(QStringLiteral("Manuel PDF Eklendi: %1").arg(name_of(file_path))));
    if (mode == QLatin1String("auto"))
        submit_job(file_path, true);
}

void MainWindow::on_process_pdf_requested(const QString& file_path, int row)
{
    process_and_print_pdf(file_path, row);
}

void MainWindow::process_and_print_pdf(const QString& file_path, int /*row_index*/)
{
    // The job itself runs on the runner's thread, in its turn, with the values held at its
    // start; its outcome comes back in on_job_finished.
    submit_job(file_path, false);
}

void MainWindow::submit_job(const QString& file_path, bool automatic)
{
    if (m_closing)
        return;
    const QString key = DashboardWidget::normalize_path(file_path);
    JobTicket ticket;
    ticket.key = native_path(key);
    ticket.file_path = native_path(file_path);
    ticket.automatic = automatic;
    if (m_runner->submit(std::move(ticket)) == 0)
        return;  // already waiting for its turn
    if (key != m_running_job)
        set_job_row_status(key, QString::fromUtf8(STATUS_WAITING));
}

void MainWindow::forget_removed_rows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        if (const QTableWidgetItem* item = dashboard->table->item(row, 0))
            m_runner->cancel(native_path(item->data(Qt::UserRole).toString()));
    }
}

void MainWindow::open_ledger()
{
    const ProcessedLedger::OpenReport report = m_ledger.open(ledger_file_path(), ProcessedLedger::now_seconds());
    if (report.status == ReadStatus::Unreadable) {
        const std::string kept = report.kept_copy.empty()
            ? std::string("kopyası alınamadı")
            : "kopyası saklandı: " + report.kept_copy;
        log_error("İşlenen dosyalar kaydı okunamadı: " + report.error + " (" + kept +
                  "). Boş bir kayıtla devam ediliyor.");
    }
    if (!report.write_error.empty()) {
        log_error("İşlenen dosyalar kaydı yazılamadı: " + report.write_error);
        m_ledger_write_failing = true;
    }
}

void MainWindow::record_completed_job(const JobTicket& ticket, const JobOutcome& outcome)
{
    const std::int64_t now = ProcessedLedger::now_seconds();
    LedgerEntry entry;
    entry.source = ticket.key;
    // Without a version (the file changed while it was read) the entry keeps only its output.
    if (outcome.source_version)
        entry.version = *outcome.source_version;
    if (!outcome.output_path.empty())
        entry.output_pdf = native_path(DashboardWidget::normalize_path(qt_path(outcome.output_path)));
    else
        entry.printer = outcome.printer;
    entry.status = outcome.row_status;
    entry.completed = now;
    entry.seen = now;
    m_ledger.record(std::move(entry), now);
    save_ledger();
}

void MainWindow::save_ledger()
{
    const std::string error = m_ledger.save_if_changed();
    if (error.empty()) {
        m_ledger_write_failing = false;
        return;
    }
    // Once per run of failures: the ledger still works in memory for this session.
    if (!m_ledger_write_failing)
        log_error("İşlenen dosyalar kaydı yazılamadı: " + error);
    m_ledger_write_failing = true;
}

QString MainWindow::close_question_text() const
{
    const QString question = QStringLiteral("Velmaris uygulamasını kapatmak istediğinize emin misiniz?");
    // The running job first, then the rows whose files wait for the runner or, still being
    // written, for the scan.
    QStringList names;
    if (!m_running_job.isEmpty())
        names << name_of(m_running_job) + QStringLiteral(" (işleniyor)");
    for (int row = 0; row < dashboard->table->rowCount(); ++row) {
        const QTableWidgetItem* item = dashboard->table->item(row, 0);
        const QString key = item ? item->data(Qt::UserRole).toString() : QString();
        if (key.isEmpty() || key == m_running_job)
            continue;
        if (m_runner->is_waiting(native_path(key)) || m_incomplete.contains(native_path(key)))
            names << name_of(key);
    }
    if (names.isEmpty())
        return question;
    constexpr int SHOWN = 10;
    QString text = QStringLiteral("%1 iş bekliyor.\n").arg(names.size());
    for (int i = 0; i < names.size() && i < SHOWN; ++i)
        text += QStringLiteral("• %1\n").arg(names[i]);
    if (names.size() > SHOWN)
        text += QStringLiteral("... ve %1 iş daha\n").arg(names.size() - SHOWN);
    text += QStringLiteral("Kapatılırsa bu işler yapılmaz; dosyalar yerinde kalır.\n");
    return text + question;
}

void MainWindow::set_job_row_status(const QString& normalized_path, const QString& status)
{
    // Rows above may have been removed while the job ran: find its own row again.
    const int row = dashboard->find_row_by_path(normalized_path);
    if (row >= 0)
        dashboard->update_status(row, status);
}

void MainWindow::on_job_started(const JobTicket& ticket)
{
    if (m_closing)
        return;
    m_running_job = qt_path(ticket.key);
    if (ticket.automatic)
        update_status_message(QStringLiteral("Otomatik İşleniyor: %1").arg(to_qstring(file_name_of(ticket.file_path))));
}

void MainWindow::on_job_processing(const JobTicket& ticket)
{
    if (m_closing)
        return;
    set_job_row_status(qt_path(ticket.key), QString::fromUtf8(STATUS_PROCESSING));
    bar_job_progress->setRange(0, 0);  // busy until the page count is known
    bar_job_progress->show();
}

void MainWindow::on_job_page_done(const JobTicket& ticket, int page, int total)
{
    if (m_closing)
        return;
    update_status_message(QStringLiteral("İşleniyor: %1 - sayfa %2/%3")
                              .arg(to_qstring(file_name_of(ticket.file_path))).arg(page).arg(total));
    bar_job_progress->setRange(0, total);
    bar_job_progress->setValue(page);
}

void MainWindow::on_job_finished(const JobTicket& ticket, const JobOutcome& outcome)
{
    if (m_closing)
        return;
    m_running_job.clear();
    bar_job_progress->hide();
    const QString key = qt_path(ticket.key);
    if (outcome.result == JobOutcome::Result::Stopped)
        return;
    if (outcome.result == JobOutcome::Result::Done)
        record_completed_job(ticket, outcome);
    if (!outcome.row_status.empty())
        set_job_row_status(key, to_qstring(outcome.row_status));
    if (outcome.status_line)
        update_status_message(to_qstring(*outcome.status_line));
    // The same file waits again (a new copy came in meanwhile).
    if (m_runner->is_waiting(ticket.key))
        set_job_row_status(key, QString::fromUtf8(STATUS_WAITING));
    if (outcome.box) {
        m_due_boxes.push_back(std::make_shared<JobBox>(*outcome.box));
        show_due_boxes();
    }
}

void MainWindow::show_due_boxes()
{
    // Each box runs its own event loop; jobs go on meanwhile and later boxes wait here.
    while (!m_box_open && !m_holding_boxes && !m_closing && !m_due_boxes.empty()) {
        const std::shared_ptr<JobBox> box = m_due_boxes.front();
        m_due_boxes.pop_front();
        m_box_open = true;
        if (box->kind == JobBox::Kind::Warning)
            show_turkish_warning(this, to_qstring(box->title), to_qstring(box->text));
        else
            show_turkish_critical(this, to_qstring(box->title), to_qstring(box->text));
        m_box_open = false;
    }
}

void MainWindow::open_settings_dialog()
{
    {
        SettingsDialog dialog(settings_file, templates_file, this);
        dialog.exec();
    }
    reload_config_and_settings();
}

void MainWindow::open_template_dialog()
{
    {
        TemplateDialog dialog(templates_file, this);
        dialog.exec();
    }
    reload_config_and_settings();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // No job box opens over the question.
    m_holding_boxes = true;
    const bool yes = ask_turkish_question(this, QStringLiteral("Uygulamayı Kapat"), close_question_text());
    m_holding_boxes = false;
    if (!yes) {
        event->ignore();
        QTimer::singleShot(0, this, &MainWindow::show_due_boxes);
        return;
    }
    m_closing = true;
    m_scan.reset();
    m_listing_due = false;
    m_scan_timer->stop();
    m_incomplete.clear();
    m_incomplete_timer->stop();
    if (watchdog_worker)
        watchdog_worker->stop();
    // Waiting files stay where they are; the running job ends at its next page, or finishes
    // the PDF or print job it has begun.
    m_runner->shutdown();
    m_due_boxes.clear();
    save_window_place();
    log_info("Velmaris Uygulaması Kapatıldı.");
    event->accept();
}

}  // namespace velmaris
