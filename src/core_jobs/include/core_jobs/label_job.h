#pragma once

// One job: the template checks, the label images of every page, the cropped-label PDF or
// the print job, the deletion of the source, and the outcome the window shows. It logs
// its own lines. Widget-free: it runs on the job runner's thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_jobs/job_status.h"
#include "core_types/file_version.h"
#include "core_store/stored_files.h"

namespace velmaris {

class PDFProcessor;
class PrinterManager;

struct JobRequest {
    std::string file_path;                      // UTF-8, as queued
    SettingsRecord settings;                    // as read at the job's start
    std::optional<TemplateRecord> job_template; // settings.active_template, if the table has it
    // The table as read at the job's start: a template whose match rule fits the PDF's first
    // page is used instead of the active one. Null: the active template, as it stands.
    std::shared_ptr<const TemplatesTable> templates;
    // The operator's choice for this file: used whatever the rules and the active template say.
    std::string chosen_template;
    // Earlier runs of this file that found it changed under them; this run first waits
    // until the file has been left alone for a while.
    int reruns = 0;
    // An earlier run could not read the file while it was still being changed; this is its
    // one more try.
    bool second_try = false;
};

// What the status line is to tell of a job's end, as facts; the window words it.
struct JobStatusLine {
    enum class Kind {
        PdfSaved,        // the cropped-label PDF `output_path` written
        SentToPrinter,   // the labels sent to `printer`
        BarcodeWarning,  // `reason`: the line naming the first code that may not scan (empty: none does)
        SourceKept,      // printed, but the source could not be deleted: `reason`
        Failed,          // `reason`: the failure
    };
    Kind kind = Kind::Failed;
    std::string file_name = {};
    std::string output_path = {};
    std::string printer = {};
    std::string reason = {};

    bool operator==(const JobStatusLine&) const = default;
};

// A message box due for the job, as facts; the window words it. Boxes that fall due together
// are shown as one list of files and reasons.
struct JobBox {
    enum class Kind {
        TemplateRejected,  // `reason`: why the template cannot be used
        Failed,            // `reason`: the failure
        BarcodeWarning,    // a done job's warning, not a failure: `warnings` name each code
        DataFolder,        // the log or the ledger cannot be written to `folder`: `reason`, the system's words
    };
    Kind kind = Kind::Failed;
    std::string file_name = {};
    std::string reason = {};
    std::vector<std::string> warnings = {};
    std::string folder = {};

    bool operator==(const JobBox&) const = default;
};

struct JobOutcome {
    enum class Result {
        Done,              // written or printed
        TemplateRejected,  // a template check failed; nothing was read
        Failed,            // extraction or output failed
        Stopped,           // asked to stop; nothing written, nothing sent, nothing logged
        RunAgain,          // no result yet: the file was changing; the runner queues it again
    };
    Result result = Result::Failed;
    std::optional<JobStatus> row_status;     // empty: the row is left as it is
    std::optional<JobStatusLine> status_line;  // empty: the status line is left as it is
    std::optional<JobBox> box;
    std::string output_path;                 // the cropped-label PDF written, if any
    std::string printer;                     // the printer the labels were sent to, if any
    std::string template_name;               // the template the job used (or was refused for)
    // The version of the source the job read (taken as the read begins, else after it, while
    // the file is still the one read); without a hash when it could not be hashed; empty when
    // the job did not get as far as reading it. What the ledger of processed files records.
    std::optional<FileVersion> source_version;
    std::string error_text;                  // the failure's message (Failed)
    bool barcode_warning = false;            // a label's code is kept by no form of it (Done)
    bool source_deleted = false;
    // RunAgain: why, and how long the file must have been left alone before the next run.
    bool changed_under_job = false;          // else: it could not be read while being written
    int run_again_after_ms = 0;
};

// What a job tells while it runs; every member may be empty. Called on the job's thread.
struct JobHooks {
    // The template checks passed; reading begins.
    std::function<void()> processing;
    // (0, total) when the page count is known, then each page done in order.
    std::function<void(int page, int total)> page_done;
    // Before the PDF is written (its path) or the print job is sent (empty); false ends
    // the job without output (Result::Stopped).
    std::function<bool(const std::string& output_path)> output_starting;
    // Asked between pages; a yes ends the job without output (Result::Stopped).
    std::function<bool()> stop_requested;
};

// Runs that may find the file changed under them before one fails for it.
inline constexpr int MAX_JOB_RERUNS = 3;

class LabelJob {
public:
    LabelJob(std::shared_ptr<const PDFProcessor> processor, std::shared_ptr<PrinterManager> printer);

    // Never throws.
    JobOutcome run(const JobRequest& request, const JobHooks& hooks = {}) const;

private:
    JobOutcome run_with(const JobRequest& request, const JobHooks& hooks, const std::string& template_name,
                        const std::optional<TemplateRecord>& job_template) const;

    std::shared_ptr<const PDFProcessor> m_processor;
    std::shared_ptr<PrinterManager> m_printer;
};

}  // namespace velmaris
