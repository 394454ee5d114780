#pragma once

// The queue table's model over the job list: name, time, status; the fourth column holds
// the row's buttons (made by the dashboard for the rows in view).

#include <QAbstractTableModel>

namespace velmaris {

class JobList;

class JobQueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit JobQueueModel(JobList& jobs, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Column 0 holds the row's normalised path under this role (as core_types/qt_path.h
    // holds it).
    static constexpr int PATH_ROLE = Qt::UserRole;
    // Column 0: the operator's choice for the row, else the template its last job used ("" before
    // the first).
    static constexpr int TEMPLATE_ROLE = Qt::UserRole + 1;
    // Column 0: true when TEMPLATE_ROLE is the operator's choice.
    static constexpr int TEMPLATE_CHOSEN_ROLE = Qt::UserRole + 2;

private:
    JobList& m_jobs;
};

}  // namespace velmaris
