#pragma once

#include <functional>

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core_app/job_list.h"
#include "core_jobs/job_status.h"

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

    // A waiting row shows "Bekliyor" unless a status text is given.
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

signals:
    void request_process_file(const QString& path, int row);
    void pdf_manually_added(const QString& path, int row);
    void open_settings_requested();
    void open_template_mgr_requested();

private:
    void init_ui();
    QWidget* make_action_cell(const QString& normalized_path);
    // Buttons for the rows in view (and a few beyond), none for the others.
    void update_action_cells();
    bool eventFilter(QObject* watched, QEvent* event) override;

    JobList* m_jobs = nullptr;
    JobQueueModel* m_model = nullptr;
    QHash<SourcePath, QPointer<QWidget>> m_cells;
    int m_cells_last = -1;         // the last row the cells were made up to
    bool m_cells_bounded = false;  // the view ends that range before the last row
};

}  // namespace velmaris
