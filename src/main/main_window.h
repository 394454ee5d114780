#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <memory>

#include "core_store/processed_ledger.h"
#include "core_store/stored_files.h"
#include "core_watchdog/completion_tracker.h"

class QLabel;
class QProgressBar;
class QTimer;
class QStatusBar;
class QVBoxLayout;

namespace velmaris {

class DashboardWidget;
class JobRunner;
struct JobBox;
struct JobOutcome;
struct JobTicket;
class PDFProcessor;
class PDFWatchdogWorker;
class PrinterManager;

// Publisher link in the status bar; one place to change it.
inline constexpr const char* PUBLISHER_URL = "https://velmaris.example.org";

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    void update_status_message(const QString& message);
    void migrate_legacy_config_files();

    void reload_config_and_settings();
    void scan_existing_pdfs_in_watch_folder(const QString& watch_folder);
    void on_pdf_detected_by_watchdog(const QString& file_path);
    // The watch folder went away while watched / is watched again (then scanned).
    void on_watch_folder_lost(const QString& reason);
    void on_watch_folder_back();
    void on_pdf_manually_added(const QString& file_path, int row);
    void on_process_pdf_requested(const QString& file_path, int row);
    void process_and_print_pdf(const QString& file_path, int row_index);
    void open_settings_dialog();
    void open_template_dialog();

    // The place of the last close ("window.json" in the data folder), moved into the screen
    // as it is now; without one, the default size where the screen has room for it.
    void restore_window_place();
    void save_window_place();

    // No scan is under way, no job waits or runs, and no job's box is due or open.
    bool is_idle() const;

    // Where app_icon.ico and legacy configuration files are looked up; the executable's
    // folder unless a test sets another one before constructing the window.
    static QString program_folder_override;

    QString settings_file;
    QString templates_file;
    QStatusBar* status_bar = nullptr;
    QLabel* lbl_status = nullptr;
    QLabel* lbl_website = nullptr;
    // What to do first, shown above the queue until a template exists.
    QLabel* lbl_first_step = nullptr;
    // Shown while a job reads its pages.
    QProgressBar* bar_job_progress = nullptr;

    // Shared with the job runner, whose thread uses them.
    std::shared_ptr<PDFProcessor> pdf_processor;
    std::shared_ptr<PrinterManager> printer_manager;
    QPointer<PDFWatchdogWorker> watchdog_worker;
    SettingsRecord settings;
    TemplatesTable templates_data;
    DashboardWidget* dashboard = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void init_ui();
    void drop_watchdog_worker();
    // Hands a file to the job runner; `automatic` jobs show "Otomatik İşleniyor: ..." at their start.
    void submit_job(const QString& file_path, bool automatic);
    void set_job_row_status(const QString& normalized_path, const QString& status);
    bool is_own_output(const QString& file_path);
    bool is_running_job(const QString& file_path) const;
    void queue_detected_file(const QString& file_path);
    void check_incomplete_files();
    void scan_next_files();
    void forget_removed_rows(int first, int last);
    // The ledger of processed files: opened at start-up, written after each completed job.
    void open_ledger();
    void record_completed_job(const JobTicket& ticket, const JobOutcome& outcome);
    void save_ledger();
    // The close question, naming the jobs that would not be done.
    QString close_question_text() const;

    // Job events, on the GUI thread.
    void on_job_started(const JobTicket& ticket);
    void on_job_processing(const JobTicket& ticket);
    void on_job_page_done(const JobTicket& ticket, int page, int total);
    void on_job_finished(const JobTicket& ticket, const JobOutcome& outcome);
    // Opens the due job boxes one after another, never two at once.
    void show_due_boxes();

    QVBoxLayout* m_central_layout = nullptr;
    std::unique_ptr<JobRunner> m_runner;
    // Runner events posted to the window and not yet handled.
    std::atomic<int> m_events_in_flight{0};
    QString m_running_job;  // normalised path of the job being run, empty when none
    std::deque<std::shared_ptr<JobBox>> m_due_boxes;
    bool m_box_open = false;
    bool m_holding_boxes = false;  // the close question is open
    bool m_closing = false;
    // Output PDFs this program is writing or wrote in this session (the ledger keeps those of
    // completed jobs across sessions); when the output folder is the watch folder they must
    // not come back as input (CROPPED_CROPPED_... without end).
    QSet<QString> m_written_outputs;
    // Which version of which file was completed, and what it produced.
    ProcessedLedger m_ledger;
    bool m_ledger_write_failing = false;  // the failure has been logged once
    // Files the folder scan found still being written (auto mode), by normalised path:
    // processed once complete, by the same rule as the watcher's.
    CompletionTracker m_incomplete;
    QTimer* m_incomplete_timer = nullptr;
    // The folder scan queues its files a few at a time, so the window stays live however
    // many files the folder holds.
    struct ScanState;
    std::unique_ptr<ScanState> m_scan;
    // The watch folder's listing waits for its watch to open; a reload makes any older
    // watch's report stale.
    bool m_listing_due = false;
    quint64 m_watch_generation = 0;
    QTimer* m_scan_timer = nullptr;
};

}  // namespace velmaris
