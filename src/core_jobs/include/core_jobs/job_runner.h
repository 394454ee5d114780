#pragma once

// Runs jobs one at a time, in the order they were handed in, on a thread of its own.
// Each job takes the settings and the template held at its own start (set_config).
// A job that ends with RunAgain is queued again at the back and runs once its file has
// been left alone for the time the outcome asks; the jobs behind it go on meanwhile.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core_jobs/label_job.h"
#include "core_store/stored_files.h"

namespace velmaris {

// A job waiting for its turn. `key` tells two tickets for the same file apart from others
// (the normalised path); `file_path` is what the job opens.
struct JobTicket {
    std::uint64_t id = 0;  // given by submit
    std::string key;
    std::string file_path;
    bool automatic = false;  // started by a detection or a manual addition in automatic mode
    std::string template_name = {};  // the operator's choice for this file; empty: by rule, else the active one
    // Filled in by the runner when it queues a file again (JobOutcome::Result::RunAgain).
    int reruns = 0;          // runs before this one that found the file changed under them
    bool second_try = false;  // a run before this one could not read the file while it changed
    std::chrono::steady_clock::time_point not_before{};
};

class JobRunner {
public:
    // What the runner tells; each is called on the runner's thread, never after shutdown()
    // has returned, and never while the runner's own lock is held.
    struct Events {
        std::function<void(const JobTicket&)> started;     // the job left the queue
        std::function<void(const JobTicket&)> processing;  // past the template checks
        std::function<void(const JobTicket&, int page, int total)> page_done;
        std::function<void(const JobTicket&, const std::string& path)> output_chosen;
        std::function<void(const JobTicket&, const JobOutcome&)> finished;
    };

    // The job that runs a ticket's request (the real LabelJob, or a test's stand-in).
    using JobFunction = std::function<JobOutcome(const JobRequest&, const JobHooks&)>;

    JobRunner(JobFunction job, Events events);
    ~JobRunner();  // shutdown()
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // The values the next jobs start with.
    void set_config(const SettingsRecord& settings, const TemplatesTable& templates);

    // Queues a ticket behind the others and returns its id; 0 when a ticket with the same
    // key is already waiting (it keeps its place) or the runner has shut down.
    std::uint64_t submit(JobTicket ticket);
    // Drops a waiting ticket with this key, and asks the running job of this key to stop at
    // its next page as shutdown does (it ends Stopped, the queue goes on); false when there
    // is neither.
    bool cancel(const std::string& key);
    bool is_waiting(const std::string& key) const;
    // The waiting ticket of this key takes this template choice; false when none waits.
    bool set_template(const std::string& key, const std::string& template_name);
    // Key of the job being run, if any.
    std::optional<std::string> running_key() const;
    std::size_t waiting_count() const;
    // Nothing running and nothing waiting.
    bool idle() const;

    // Ends the runner: waiting tickets are dropped, the running job is asked to stop at its
    // next page boundary. Waits for it, at most `render_wait` while it is still reading
    // pages; a job that is writing its PDF or sending its print job is always waited for.
    // Returns false when the job had to be left running (it will report nothing).
    bool shutdown(std::chrono::milliseconds render_wait = std::chrono::milliseconds(3000));

private:
    struct State;
    static void worker_loop(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace velmaris
