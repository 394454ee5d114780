#pragma once

#include <functional>
#include <string>

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core_app/job_list.h"
#include "core_jobs/job_status.h"

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QPushButton;
class QTableView;

namespace velmaris {

class JobQueueModel;

// The main window's working area: the command row with the queue count and the job queue,
// a view of a job list (the pipeline's, or one of its own). Rows are found by their file's
// SourcePath; column 0 holds the normalised path under Qt::UserRole (as core_types/qt_path.h
// holds it). Indexes handed out stay valid only until the next removal. The row buttons
// exist for the rows in view.
class DashboardWidget : public QWidget {
    Q_OBJECT
public:
    explicit DashboardWidget(QWidget* parent = nullptr);
    DashboardWidget(JobList* jobs, QWidget* parent);

    // A waiting row shows "Bekliyor" unless a status text is given, which is shown as it is.
    int add_file_to_queue(const QString& file_path, JobState state = JobState::Waiting, const QString& status = {});
    void update_status(int row, JobState state, const QString& status);
    void update_queue_count();
    JobList& jobs() { return *m_jobs; }

    // SourcePath's normalised path (letter case kept).
    static QString normalize_path(const QString& path);
    // The row of this file; -1 when no row holds it.
    int find_row_by_path(const QString& path) const;
    // Status text of a row; "" for an index outside the table.
    QString row_status(int row) const;
    int row_count() const;

    // The file dialog of the manual add (returns the chosen paths; empty = cancel).
    // Tests replace it.
    std::function<QStringList(QWidget*)> choose_pdf_files;
    // Opens a PDF or a folder (UTF-8 path) as a double click in the file manager would;
    // false when the system could not. Tests replace it.
    std::function<bool(const std::string&)> open_output;

    // The watch folder (only files in it are deleted from disk unless the operator asks)
    // and the output folder (what a printed row's output opens); empty when not chosen.
    void set_folders(const QString& watch_folder, const QString& output_folder);
    // Rows whose files are gone are marked so; the rows in view are looked at on a timer.
    void check_files_in_view();
    // The selected rows' paths, in row order.
    QStringList selected_paths() const;
    // The templates a row can be given in its menu ("Şablon Seç"); none: the menu offers no
    // choice (automatic mode, or no template).
    void set_template_choice(const QStringList& template_names);

    static constexpr int ROW_HEIGHT = 44;

    QPushButton* btn_add_pdf = nullptr;
    QPushButton* btn_clear_queue = nullptr;
    QPushButton* btn_template_mgr = nullptr;
    QPushButton* btn_settings = nullptr;
    QPushButton* btn_logs = nullptr;
    QLabel* lbl_queue_count = nullptr;
    QTableView* table = nullptr;

    void on_add_pdf_clicked();
    void clear_completed_items();
    void on_open_logs_clicked();
    void on_print_single_clicked(const QString& path);
    void on_delete_single_clicked(const QString& path);
    // The row's output: its PDF, or the output folder for a print.
    void open_row_output(const QString& path);
    // Batch work on the selected rows (or the one under the click) and on all waiting rows.
    void print_selected();
    void remove_selected();
    void print_all_waiting();
    // What "➕ Manuel PDF Ekle" does with chosen files, for dropped files and folders.
    void add_dropped_paths(const QStringList& paths);

    QPushButton* btn_print_all = nullptr;

signals:
    void request_process_file(const QString& path, int row);
    void pdf_manually_added(const QString& path, int row);
    void open_settings_requested();
    void open_template_mgr_requested();
    // F5: the watch folder is to be scanned again.
    void rescan_requested();
    // The operator gave the row of this file a template (empty: by rule, else the active one).
    void template_chosen(const QString& path, const QString& template_name);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void init_ui();
    // Asks how to remove these rows (deleting only files in the watch folder unless the
    // operator chooses otherwise) and does it; false when cancelled.
    bool remove_rows(const QList<SourcePath>& paths, const QString& title, bool clearing);
    bool in_watch_folder(const SourcePath& path) const;
    // Asks before a completed row is printed again; true to print.
    bool confirm_reprint(const JobRow& row);
    void update_row_buttons(int row);
    void show_row_menu(const QPoint& at);
    QWidget* make_action_cell(const QString& normalized_path);
    // Buttons for the rows in view (and a few beyond), none for the others.
    void update_action_cells();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString m_watch_folder;
    QStringList m_template_choice;
    QString m_output_folder;
    JobList* m_jobs = nullptr;
    JobQueueModel* m_model = nullptr;
    QHash<SourcePath, QPointer<QWidget>> m_cells;
    int m_cells_last = -1;         // the last row the cells were made up to
    bool m_cells_bounded = false;  // the view ends that range before the last row
};

}  // namespace velmaris
