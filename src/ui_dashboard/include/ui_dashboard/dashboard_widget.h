#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "core_jobs/job_status.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace velmaris {

// The main window's working area: the command row with the queue count and the job queue.
// Rows are found by the normalised path kept in column 0 (held as core_types/qt_path.h
// holds it, and shown through shown_path); indexes handed out stay valid only until the
// next removal.
class DashboardWidget : public QWidget {
    Q_OBJECT
public:
    explicit DashboardWidget(QWidget* parent = nullptr);

    int add_file_to_queue(const QString& file_path, const QString& status = QString::fromUtf8(STATUS_WAITING));
    void update_status(int row, const QString& status);
    void update_queue_count();

    // Lexical: "." / ".." and repeated separators collapsed, the platform's separators,
    // letter case kept; the file system is not consulted.
    static QString normalize_path(const QString& path);
    // First row whose stored path equals normalized_path exactly; -1 when no row holds it.
    int find_row_by_path(const QString& normalized_path) const;
    // Status text of a row; "" for an index outside the table.
    QString row_status(int row) const;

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
    QTableWidget* table = nullptr;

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
    static void style_status_item(QTableWidgetItem* item, const QString& status);
};

}  // namespace velmaris
