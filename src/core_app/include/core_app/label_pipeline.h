#pragma once

// From "a file appeared" to "done", without widgets: the watch of the watch folder (opened
// again on every reload), the folder's scan, the wait for files found still being written,
// the outputs written, the ledger of processed files and the rule that a version of a file
// is done once, the job runner and what closing does to it. It keeps the queue's rows
// (jobs()) and tells the rest by signals; the window shows them and forwards the operator's
// requests. Lives on the GUI thread.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core_app/job_list.h"
#include "core_app/source_path.h"
#include "core_jobs/label_job.h"
#include "core_store/stored_files.h"
#include "core_watchdog/watch_status.h"

namespace velmaris {

struct JobTicket;

// What the status line is to say of the pipeline's own work, as facts; the window words them.
struct PipelineStatus {
    enum class Kind {
        NoWatchFolder,   // none chosen, or not there
        Watching,        // `folder` watched from now on
        AutoProcessing,  // the job of `file_name` started by itself
        PageDone,        // `page` of `total` pages of `file_name` done
        Watch,           // what the watch tells of itself: `watch`
    };
    Kind kind = Kind::Watch;
    QString folder = {};
    QString file_name = {};
    int page = 0, total = 0;
    WatchStatus watch = {};

    bool operator==(const PipelineStatus&) const = default;
};

class LabelPipeline : public QObject {
    Q_OBJECT
public:
    explicit LabelPipeline(QObject* parent = nullptr);
    // The runner first, before anything its events could reach goes away.
    ~LabelPipeline() override;

    JobList& jobs() { return m_jobs; }
    const JobList& jobs() const { return m_jobs; }
    const SettingsRecord& settings() const { return m_settings; }
    WorkMode mode() const { return m_mode; }
    const TemplatesTable& templates() const { return m_templates; }

    // Opens the ledger of processed files; once, before the first reload.
    void open_ledger();
    // Reads both files again, hands their values to the jobs that start from now on, and
    // watches (and scans) the watch folder afresh.
    void reload(const std::string& settings_file, const std::string& templates_file);

    // A complete PDF reported by the watcher (or found by a scan).
    void file_detected(const SourcePath& path);
    // The operator added a file (its row is there already).
    void file_added(const SourcePath& path);
    // The operator asked for a file to be processed now.
    void process_requested(const SourcePath& path);
    // The operator gave the file's row a template for its jobs (empty: by rule, else the
    // active one); a job of it already waiting takes it too.
    void choose_template(const SourcePath& path, const QString& template_name);

    // No scan is under way and no job waits or runs, and each job event has been handled.
    bool is_idle() const;

    // What closing now would leave undone: the running job and the rows whose files wait
    // for the runner or, still being written, for the scan; in row order.
    struct Pending {
        std::optional<SourcePath> running;
        std::vector<SourcePath> waiting;
    };
    Pending pending() const;

    // Closing: nothing more is scanned, watched or started; waiting files stay where they
    // are; the running job ends at its next page, or finishes the PDF or print job it has
    // begun. The window logs its own close.
    void shut_down();
    bool closing() const { return m_closing; }

signals:
    void status_changed(const PipelineStatus& status);
    // What the status line is to say of a job that ended.
    void job_status_line(const JobStatusLine& line);
    // A job is past its template checks (its page count not known yet).
    void job_busy();
    void job_page_done(int page, int total);
    // The running job ended (its row has its new status by now).
    void job_ended();
    // A message box the window is to open for a job.
    void box_due(const JobBox& box);
    // The log or the ledger cannot be written to the data folder, for `reason`; once a session.
    void data_folder_unwritable(const QString& folder, const QString& reason);

private:
    struct Scan;
    class Watch;

    void start_watch(const QString& watch_folder);
    void drop_watch();
    void on_folder_lost(const QString& reason);
    void on_folder_back();
    void scan_folder(const QString& watch_folder);
    void scan_next_files();
    void check_incomplete_files();
    void queue_detected_file(const SourcePath& path);
    // Automatic mode: the version now at the path was completed before (in this session or
    // an earlier one), so this report of it is a skip; its row shows how it ended.
    bool skip_completed_version(const SourcePath& path);
    void submit_job(const SourcePath& path, bool automatic);
    void set_row(const SourcePath& path, JobState state, const JobStatus& status);
    bool is_own_output(const SourcePath& path);
    bool is_running_job(const SourcePath& path) const;
    // Its job waits no more and its end has not been handled here: begun, or about to be.
    bool job_in_flight(const SourcePath& path) const;
    bool box_shown_before(const JobTicket& ticket, const JobOutcome& outcome);
    void record_completed_job(const JobTicket& ticket, const JobOutcome& outcome);
    void save_ledger();
    void ledger_failed(const std::string& error);
    void ledger_back();
    bool holds_automatic_jobs() const;
    void hold(const SourcePath& path);
    void report_data_folder_problem(const std::string& reason, bool log_failed);

    void on_job_started(const JobTicket& ticket);
    void on_job_processing(const JobTicket& ticket);
    void on_job_page_done(const JobTicket& ticket, int page, int total);
    void on_job_finished(const JobTicket& ticket, const JobOutcome& outcome);

    struct Core;
    std::unique_ptr<Core> m;
    JobList m_jobs;
    SettingsRecord m_settings;
    WorkMode m_mode = WorkMode::Manual;
    TemplatesTable m_templates;
    bool m_closing = false;
};

}  // namespace velmaris
