/*
 * Serves the job list to the queue table, working out each cell from its JobRow when the view asks
 * for it, so no copy of the rows is kept here. The constructor ties the list's signals to the
 * model's own notifications, which keeps the view in step as rows come, go or change. A request
 * for a cell goes by column first and then by role. Status wording comes from job_texts, while the
 * helpers here decide when a vanished file overrides the wording or the colour.
 */
#include "job_queue_model.h"

#include <QBrush>
#include <QColor>

#include "core_app/job_list.h"
#include "core_types/utf8_text.h"
#include "ui_common/qt_text.h"
#include "ui_dashboard/job_texts.h"

namespace velmaris {

namespace {

// Sizes the caption array and bounds the range that a changed row reports, so a new column also
// needs a caption and a case in data().
constexpr int COLUMNS = 4;

// Names and statuses are shown on one line: a line break in a file name is shown escaped.
QString one_line(const QString& text) { return to_qstring(one_line_text(to_utf8(text))); }

struct Shade {
    const char* background;
    const char* text;
};

// The status cell's colours by the row's state; a running job keeps those it had. A done
// row whose code may not scan has its own colour, amber, neither done nor failed.
const Shade* shade_of(const JobRow& row)
{
    // Static because the function hands out their addresses, which must outlive the call.
    static constexpr Shade waiting{"#fff8e1", "#b78103"};
    static constexpr Shade done{"#e8f5e9", "#2e7d32"};
    static constexpr Shade failed{"#ffebee", "#c62828"};
    static constexpr Shade warned{"#ffe0b2", "#b34700"};
    static constexpr Shade missing{"#eeeeee", "#8a8a8a"};
    // Grey wins over the row's own colour, even for a done row, but a running job is exempt and
    // falls through to the colour it had.
    if (row.file_missing && row.state != JobState::Processing)
        return &missing;
    // No recorded colour gives nullptr, which data() turns into an empty answer, so the view
    // paints its default.
    if (!row.coloured_as)
        return nullptr;
    switch (*row.coloured_as) {
    case JobState::Waiting:
        return &waiting;
    case JobState::Done:
        return row.warning ? &warned : &done;
    case JobState::Failed:
        return &failed;
    case JobState::Processing:
        break;
    }
    return nullptr;
}

QString template_shown(const JobRow& row)
{
    return row.chosen_template.isEmpty() ? row.template_name : row.chosen_template;
}

// A row that waits or failed for a file that is gone cannot be printed: it says so.
bool shows_missing(const JobRow& row)
{
    // A done row keeps its printed status although its file is gone; just its colours turn grey.
    return row.file_missing && (row.state == JobState::Waiting || row.state == JobState::Failed);
}

QString status_shown(const JobRow& row)
{
    // Shown in place of the status while the file is gone.
    return shows_missing(row) ? QStringLiteral("Dosya yok") : row_status_text(row.status);
}

// The whole status (a failure's whole reason), where the file is and what it became.
QString status_tip(const JobRow& row)
{
    // Nothing to tell beyond the cell itself: the empty result means no tooltip.
    if (!row.status_changed && !row.file_missing && row.detail.isEmpty() && row.output_pdf.isEmpty() &&
        row.printer.isEmpty())
        return {};
    // The order matters: a failure's detail comes before the missing file. A waiting row without
    // detail whose file is gone reads "Dosya yok (Bekliyor)", so the status that the cell hides
    // can still be read here.
    QString tip = !row.detail.isEmpty()    ? QStringLiteral("Hata: ") + row.detail
                : shows_missing(row)          ? status_shown(row) + QStringLiteral(" (") + row_status_text(row.status) + QStringLiteral(")")
                : row.status_changed          ? row_status_tip(row.status)
                                              : row_status_text(row.status);
    tip += QStringLiteral("\nKaynak: ") + row.path.shown();
    if (!row.output_pdf.isEmpty())
        tip += QStringLiteral("\nÇıktı: ") + row.output_pdf;
    else if (!row.printer.isEmpty())
        tip += QStringLiteral("\nYazıcı: ") + row.printer;
    return tip;
}

}  // namespace

JobQueueModel::JobQueueModel(JobList& jobs, QObject* parent) : QAbstractTableModel(parent), m_jobs(jobs)
{
    // Qt wants the begin call before the row count changes and the end call after it, so the list
    // has to emit each pair around its change, one row at a time.
    connect(&jobs, &JobList::about_to_insert, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(&jobs, &JobList::inserted, this, [this](int) { endInsertRows(); });
    connect(&jobs, &JobList::about_to_remove, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(&jobs, &JobList::removed, this, [this](int) { endRemoveRows(); });
    // Without a list of roles, dataChanged stands for all of them, so text, tooltip and colours
    // are fetched again.
    connect(&jobs, &JobList::changed, this,
            [this](int row) { emit dataChanged(index(row, 0), index(row, COLUMNS - 1)); });
}

// A flat table: a valid parent is a cell, and cells have no children.
int JobQueueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_jobs.size(); }

int JobQueueModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMNS; }

QVariant JobQueueModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before a removal can point past the end; it gets an empty answer before
    // at() is reached.
    if (!index.isValid() || index.row() >= m_jobs.size())
        return {};
    const JobRow& row = m_jobs.at(index.row());
    switch (index.column()) {
    case 0:
        if (role == Qt::DisplayRole)
            return one_line(row.path.shown_name());
        if (role == Qt::ToolTipRole) {
            if (!row.chosen_template.isEmpty())
                return row.path.shown() + QStringLiteral("\nŞablon: ") + row.chosen_template + QStringLiteral(" (elle seçildi)");
            return row.template_name.isEmpty() ? row.path.shown()
                                               : row.path.shown() + QStringLiteral("\nŞablon: ") + row.template_name;
        }
        // Rows are looked up by this value, so it skips the escaping that one_line gives the
        // displayed name.
        if (role == PATH_ROLE)
            return row.path.path();
        // Unlike the status cell's grey, this one has no exemption for a running job.
        if (role == Qt::ForegroundRole && row.file_missing)
            return QBrush(QColor(QStringLiteral("#8a8a8a")));
        if (role == TEMPLATE_ROLE)
            return template_shown(row);
        if (role == TEMPLATE_CHOSEN_ROLE)
            return !row.chosen_template.isEmpty();
        break;
    case 1:
        if (role == Qt::DisplayRole)
            return row.added.toString(QStringLiteral("HH:mm:ss - dd.MM.yyyy"));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        break;
    case 2:
        if (role == Qt::DisplayRole)
            return one_line(status_shown(row));
        if (role == Qt::ToolTipRole) {
            const QString tip = status_tip(row);
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        // Both colour roles come from one Shade, so text and background change together.
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
            const Shade* shade = shade_of(row);
            if (!shade)
                return {};
            return QBrush(QColor(QString::fromLatin1(role == Qt::BackgroundRole ? shade->background : shade->text)));
        }
        break;
    // The button column has no data of its own; its widgets are laid over the cells by the
    // dashboard.
    default:
        break;
    }
    return {};
}

QVariant JobQueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        static const QString captions[COLUMNS] = {QStringLiteral("Dosya Adı"), QStringLiteral("Tarih"),
                                                  QStringLiteral("Durum"), QStringLiteral("İşlemler")};
        if (section >= 0 && section < COLUMNS)
            return captions[section];
    }
    // Vertical headers and the other roles get Qt's defaults, such as row numbers counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace velmaris
