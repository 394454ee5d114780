/*
 * Keeps the queue's rows in a vector, with a hash from path to row beside it so that a file is
 * found without a search. Adding a path that already has a row updates that row instead of making
 * a second one. Each change is announced by a signal once it is in place; inserting and removing
 * also announce themselves beforehand, while the rows are still as they were. A caller sets a
 * job's end state first and its warning or detail after, because set_status clears both.
 */
#include "core_app/job_list.h"

namespace velmaris {

namespace {

std::optional<JobState> colour_of(JobState state, std::optional<JobState> had)
{
    // A row added as Processing has no earlier colour to keep, so it stays without one until its
    // next state.
    return state == JobState::Processing ? had : std::optional<JobState>(state);
}

}  // namespace

JobList::JobList(QObject* parent) : QObject(parent) {}

void JobList::index_rows() const
{
    if (!m_index_stale)
        return;
    m_index.clear();
    // Going from the last row up lets the first one win should two rows share a path, since insert
    // replaces the value.
    for (int row = size() - 1; row >= 0; --row)
        m_index.insert(m_rows[static_cast<std::size_t>(row)].path, row);
    m_index_stale = false;
}

int JobList::find(const SourcePath& path) const
{
    index_rows();
    return m_index.value(path, -1);
}

int JobList::add(const SourcePath& path, JobState state, const JobStatus& status)
{
    // find() also rebuilds a stale index, so the single insert below is enough to keep it
    // complete.
    if (const int existing = find(path); existing >= 0) {
        set_status(existing, state, status);
        return existing;
    }
    const int row = size();
    emit about_to_insert(row);
    JobRow added;
    added.path = path;
    added.added = QDateTime::currentDateTime();
    added.state = state;
    added.status = status;
    added.coloured_as = colour_of(state, std::nullopt);
    m_rows.push_back(std::move(added));
    m_index.insert(path, row);
    emit inserted(row);
    return row;
}

void JobList::set_status(int row, JobState state, const JobStatus& status)
{
    if (row < 0 || row >= size())
        return;
    JobRow& r = m_rows[static_cast<std::size_t>(row)];
    r.state = state;
    r.status = status;
    r.status_changed = true;
    r.coloured_as = colour_of(state, r.coloured_as);
    // Going to Processing leaves the last job's warning and detail in place; they go at the next
    // other state.
    if (state != JobState::Processing) {
        r.warning = false;
        r.detail.clear();
    }
    emit changed(row);
}

void JobList::set_completed(int row, const QString& output_pdf, const QString& printer, const QDateTime& when,
                            bool warning)
{
    if (row < 0 || row >= size())
        return;
    JobRow& r = m_rows[static_cast<std::size_t>(row)];
    r.output_pdf = output_pdf;
    r.printer = printer;
    r.completed = when;
    r.warning = warning;
    emit changed(row);
}

void JobList::set_detail(int row, const QString& detail)
{
    if (row < 0 || row >= size())
        return;
    m_rows[static_cast<std::size_t>(row)].detail = detail;
    emit changed(row);
}

void JobList::set_file_missing(int row, bool missing)
{
    if (row < 0 || row >= size() || m_rows[static_cast<std::size_t>(row)].file_missing == missing)
        return;
    m_rows[static_cast<std::size_t>(row)].file_missing = missing;
    emit changed(row);
}

void JobList::set_template(int row, const QString& template_name)
{
    if (row < 0 || row >= size())
        return;
    m_rows[static_cast<std::size_t>(row)].template_name = template_name;
    emit changed(row);
}

void JobList::set_chosen_template(int row, const QString& template_name)
{
    if (row < 0 || row >= size())
        return;
    m_rows[static_cast<std::size_t>(row)].chosen_template = template_name;
    emit changed(row);
}

void JobList::remove(int row)
{
    if (row < 0 || row >= size())
        return;
    emit about_to_remove(row);
    // Copied because the erase destroys the row, and the index entry is removed by this path.
    const SourcePath path = m_rows[static_cast<std::size_t>(row)].path;
    m_rows.erase(m_rows.begin() + row);
    // The rows after it moved up: their indexes are found again when next asked.
    if (row == size())
        m_index.remove(path);
    else
        m_index_stale = true;
    emit removed(row);
}

}  // namespace velmaris
