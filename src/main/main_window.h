#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "core_store/stored_files.h"

class QLabel;
class QTimer;
class QStatusBar;
class QVBoxLayout;

namespace velmaris {

class DashboardWidget;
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
    void on_pdf_manually_added(const QString& file_path, int row);
    void on_process_pdf_requested(const QString& file_path, int row);
    void process_and_print_pdf(const QString& file_path, int row_index);
    void open_settings_dialog();
    void open_template_dialog();

    // Jobs nest inside the event loops of message boxes; beyond this depth a detected or
    // requested job waits in order and runs when the boxes above it have been closed.
    static constexpr int MAX_NESTED_JOBS = 3;

    // Where app_icon.ico and legacy configuration files are looked up; the executable's
    // folder unless a test sets another one before constructing the window.
    static QString program_folder_override;

    QString settings_file;
    QString templates_file;
    QStatusBar* status_bar = nullptr;
    QLabel* lbl_status = nullptr;
    QLabel* lbl_website = nullptr;

    std::unique_ptr<PDFProcessor> pdf_processor;
    std::unique_ptr<PrinterManager> printer_manager;
    QPointer<PDFWatchdogWorker> watchdog_worker;
    SettingsRecord settings;
    TemplatesTable templates_data;
    DashboardWidget* dashboard = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void init_ui();
    void drop_watchdog_worker();
    void run_or_defer_job(const QString& file_path);
    bool defer_if_nested_too_deep(const QString& file_path);
    void run_deferred_jobs();
    void set_job_row_status(const QString& normalized_path, const QString& status);
    bool is_own_output(const QString& file_path) const;
    void queue_detected_file(const QString& file_path);
    void check_incomplete_files();

    QVBoxLayout* m_central_layout = nullptr;
    int m_job_depth = 0;
    bool m_running_deferred = false;
    QStringList m_deferred_jobs;
    // Output PDFs this program wrote; when the output folder is the watch folder they must
    // not come back as input (CROPPED_CROPPED_... without end).
    QSet<QString> m_written_outputs;
    // Files the folder scan found still being written (auto mode): processed once complete.
    struct PendingFile;
    QHash<QString, std::shared_ptr<PendingFile>> m_incomplete;
    QTimer* m_incomplete_timer = nullptr;
};

}  // namespace velmaris
