#pragma once

#include <QMainWindow>
#include <QString>
#include <deque>
#include <memory>

#include "core_store/stored_files.h"

class QLabel;
class QProgressBar;
class QTimer;
class QStatusBar;
class QVBoxLayout;

namespace velmaris {

class DashboardWidget;
class LabelPipeline;
struct JobBox;

// Publisher link in the status bar; one place to change it.
inline constexpr const char* PUBLISHER_URL = "https://velmaris.example.org";

// A view over the pipeline (core_app): the queue's rows, the status line and the job's
// progress, the job boxes one at a time, the dialogs and the close question; the operator's
// requests go to the pipeline.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    void update_status_message(const QString& message);
    void migrate_legacy_config_files();

    void reload_config_and_settings();
    void on_pdf_detected_by_watchdog(const QString& file_path);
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
    QLabel* lbl_data_folder = nullptr;  // the data folder cannot be written
    QLabel* lbl_website = nullptr;
    // What to do first, shown above the queue until a template exists.
    QLabel* lbl_first_step = nullptr;
    // Shown while a job reads its pages.
    QProgressBar* bar_job_progress = nullptr;

private:
    std::unique_ptr<LabelPipeline> m_pipeline;

public:
    // The values read last, as the jobs starting now take them.
    const SettingsRecord& settings;
    DashboardWidget* dashboard = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void init_ui();
    void on_job_ended();
    // Opens the due job boxes one after another, never two at once.
    void show_due_boxes();
    // The close question, naming the jobs that would not be done.
    QString close_question_text() const;

    QVBoxLayout* m_central_layout = nullptr;
    std::deque<std::shared_ptr<JobBox>> m_due_boxes;
    bool m_box_open = false;
    bool m_holding_boxes = false;  // the close question is open
};

}  // namespace velmaris
