#pragma once

// The queue's rows, in the order they came: one per source file. The pipeline and the
// operator's requests change it; the window's table shows it (ui_dashboard's model).

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "core_app/source_path.h"
#include "core_jobs/job_status.h"

namespace velmaris {

struct JobRow {
    SourcePath path;
    QDateTime added;
    JobState state = JobState::Waiting;
    JobStatus status;
    bool status_changed = false;  // its status changed since the row came: its tip tells it
    // The last state that gives the row its colour: a running job keeps the colour it had.
    std::optional<JobState> coloured_as;
    // Done, but a label's code may not scan as printed: the row is shown as a warning.
    bool warning = false;
    // What the last completed job made of it (the PDF written, or the printer) and when;
    // empty until one completed, in this session or before (the ledger).
    QString output_pdf;
    QString printer;
    QDateTime completed;
    // The file is no longer where the row says (moved or deleted outside the program).
    bool file_missing = false;
    // The failure's whole text when the status shows only its start.
    QString detail;
    QString template_name;  // the template its last job used; empty before the first
    // The operator's choice for this row's jobs; empty: by rule, else the active template.
    QString chosen_template;
};

class JobList : public QObject {
    Q_OBJECT
public:
    explicit JobList(QObject* parent = nullptr);

    int size() const { return static_cast<int>(m_rows.size()); }
    const JobRow& at(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    // The row of this file; -1 when none holds it.
    int find(const SourcePath& path) const;
    // A new row at the end, or the file's own row given this status; returns its index.
    int add(const SourcePath& path, JobState state, const JobStatus& status);
    // Out-of-range rows are left alone.
    void set_status(int row, JobState state, const JobStatus& status);
    // The row's last completed job: its output and time, and whether it warned.
    void set_completed(int row, const QString& output_pdf, const QString& printer, const QDateTime& when,
                       bool warning);
    void set_file_missing(int row, bool missing);
    void set_detail(int row, const QString& detail);
    void set_template(int row, const QString& template_name);
    void set_chosen_template(int row, const QString& template_name);
    void remove(int row);

signals:
    void about_to_insert(int row);
    void inserted(int row);
    void changed(int row);
    // The row is still there while this is emitted.
    void about_to_remove(int row);
    void removed(int row);

private:
    void index_rows() const;

    std::vector<JobRow> m_rows;
    // Row of each file; rebuilt after a removal, when it is next needed.
    mutable QHash<SourcePath, int> m_index;
    mutable bool m_index_stale = false;
};

}  // namespace velmaris
