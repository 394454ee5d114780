/*
 * Runs queued jobs one at a time on a single worker thread and reports their progress through
 * events. A submitted ticket waits until its not_before time; the worker then takes it with the
 * current settings and templates, calls the job function with hooks, and queues the file again
 * when the outcome is RunAgain. Callers and worker meet in one shared State under its mutex, while
 * events go out under a separate one. Shutdown clears the queue, asks the running job to stop, and
 * waits for it without limit once its output has begun.
 */
#include "core_jobs/job_runner.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "memory_release.h"
#include "thread_priority.h"

namespace velmaris {

// Owned jointly by the runner and its thread, so a detached worker can still use it after the
// runner is destroyed.
struct JobRunner::State {
    JobFunction job;
    Events events;

    // Guards the queue, the running ticket, the flags, the ids and the configuration. Events are
    // delivered without it, so a handler may call back into submit() or is_waiting() without a
    // deadlock.
    mutable std::mutex mutex;
    std::condition_variable work_cv;
    std::condition_variable done_cv;
    std::deque<JobTicket> queue;
    std::optional<JobTicket> running;
    bool reading = false;      // the running job has not begun its output yet
    bool shutting_down = false;
    bool abandoned = false;    // shutdown stopped waiting for the running job
    std::uint64_t next_id = 1;
    std::shared_ptr<const SettingsRecord> settings = std::make_shared<SettingsRecord>();
    std::shared_ptr<const TemplatesTable> templates = std::make_shared<TemplatesTable>();
    std::atomic<bool> stop{false};
    // The running job alone is to stop (its row was removed); the queue goes on.
    std::atomic<bool> stop_running{false};

    // Held while an event is delivered, so that none is delivered once shutdown() has closed it.
    std::mutex events_mutex;
    bool events_open = true;

    // The open check and the call share one lock, so shutdown() waits for a handler in progress
    // before it closes the events.
    template <class F>
    void deliver(F&& call)
    {
        std::lock_guard lock(events_mutex);
        if (events_open)
            call();
    }
};

JobRunner::JobRunner(JobFunction job, Events events) : m_state(std::make_shared<State>())
{
    m_state->job = std::move(job);
    m_state->events = std::move(events);
    detail::bound_allocator_arenas();
    // Started last, once the job and events are in place. It gets the state and not the runner
    // itself, which a detached thread may outlive.
    m_thread = std::thread(&JobRunner::worker_loop, m_state);
}

JobRunner::~JobRunner()
{
    shutdown();
}

// The copies are made before the lock, which then covers only two pointer swaps. A job already
// running keeps the settings and table it started with.
void JobRunner::set_config(const SettingsRecord& settings, const TemplatesTable& templates)
{
    auto s = std::make_shared<const SettingsRecord>(settings);
    auto t = std::make_shared<const TemplatesTable>(templates);
    std::lock_guard lock(m_state->mutex);
    m_state->settings = std::move(s);
    m_state->templates = std::move(t);
}

// Returns the ticket's id, or 0 when shutting down or when the key already waits; ids start at 1,
// so 0 is free for this. The running job is not compared, so its file can be queued once more
// behind it.
std::uint64_t JobRunner::submit(JobTicket ticket)
{
    State& s = *m_state;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(s.mutex);
        if (s.shutting_down)
            return 0;
        const bool waiting = std::any_of(s.queue.begin(), s.queue.end(),
                                         [&](const JobTicket& t) { return t.key == ticket.key; });
        if (waiting)
            return 0;
        id = s.next_id++;
        ticket.id = id;
        s.queue.push_back(std::move(ticket));
    }
    s.work_cv.notify_one();
    return id;
}

// A key can be both running and waiting, so both are handled. Erasing one ticket is enough, since
// submit() and the rerun path keep at most one per key in the queue.
bool JobRunner::cancel(const std::string& key)
{
    std::lock_guard lock(m_state->mutex);
    auto& q = m_state->queue;
    const auto it = std::find_if(q.begin(), q.end(), [&](const JobTicket& t) { return t.key == key; });
    const bool running = m_state->running && m_state->running->key == key;
    // Set under the mutex, which the worker also holds when it clears the flag for the next
    // ticket, so the request cannot hit a different job.
    if (running)
        m_state->stop_running = true;
    if (it == q.end())
        return running;
    q.erase(it);
    return true;
}

bool JobRunner::is_waiting(const std::string& key) const
{
    std::lock_guard lock(m_state->mutex);
    const auto& q = m_state->queue;
    return std::any_of(q.begin(), q.end(), [&](const JobTicket& t) { return t.key == key; });
}

// Reaches waiting tickets only; a running job has already been handed its template name.
bool JobRunner::set_template(const std::string& key, const std::string& template_name)
{
    std::lock_guard lock(m_state->mutex);
    auto& q = m_state->queue;
    const auto it = std::find_if(q.begin(), q.end(), [&](const JobTicket& t) { return t.key == key; });
    if (it == q.end())
        return false;
    it->template_name = template_name;
    return true;
}

std::optional<std::string> JobRunner::running_key() const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->running)
        return std::nullopt;
    return m_state->running->key;
}

std::size_t JobRunner::waiting_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->queue.size();
}

bool JobRunner::idle() const
{
    std::lock_guard lock(m_state->mutex);
    return !m_state->running && m_state->queue.empty();
}

// Returns true when no job is left running. A later call finds the thread no longer joinable and
// leaves it alone.
bool JobRunner::shutdown(std::chrono::milliseconds render_wait)
{
    State& s = *m_state;
    bool finished = true;
    {
        std::unique_lock lock(s.mutex);
        if (!s.shutting_down) {
            s.shutting_down = true;
            s.queue.clear();
            s.stop = true;
            s.work_cv.notify_all();
        }
        const auto deadline = std::chrono::steady_clock::now() + render_wait;
        for (;;) {
            if (!s.running || s.abandoned)
                break;
            // Output has begun, and leaving now could cut off a PDF or print job, so render_wait
            // no longer applies.
            if (!s.reading) {
                s.done_cv.wait(lock);
                continue;
            }
            // Both conditions are checked again after a timeout: output may have begun during the
            // wait, and then the loop goes round to the unlimited wait.
            if (s.done_cv.wait_until(lock, deadline) == std::cv_status::timeout && s.running && s.reading) {
                s.abandoned = true;
                break;
            }
        }
        finished = !s.running;
    }
    {
        std::lock_guard lock(s.events_mutex);
        s.events_open = false;
    }
    if (m_thread.joinable()) {
        // A thread left inside a page render keeps the state alive and ends on its own.
        if (finished)
            m_thread.join();
        else
            m_thread.detach();
    }
    return finished;
}

void JobRunner::worker_loop(std::shared_ptr<State> state)
{
    State& s = *state;
    // The imaging threads of each job start from here and take this priority with them.
    detail::lower_current_thread_priority();
    for (;;) {
        JobTicket ticket;
        JobRequest request;
        {
            std::unique_lock lock(s.mutex);
            // The first ticket whose time has come, in queue order.
            std::deque<JobTicket>::iterator ready;
            for (;;) {
                if (s.shutting_down)
                    break;
                const auto now = std::chrono::steady_clock::now();
                // A delayed ticket does not hold up those behind it: with A due in 2 seconds and B
                // due now, B runs first and A keeps its place.
                ready = std::find_if(s.queue.begin(), s.queue.end(),
                                     [&](const JobTicket& t) { return t.not_before <= now; });
                if (ready != s.queue.end())
                    break;
                if (s.queue.empty()) {
                    s.work_cv.wait(lock);
                } else {
                    // A copy: the queue may change while the lock is let go.
                    const auto next = std::min_element(s.queue.begin(), s.queue.end(), [](const JobTicket& a, const JobTicket& b) {
                                          return a.not_before < b.not_before;
                                      })->not_before;
                    // Wakes at the earliest due time, or sooner when submit() or shutdown()
                    // notifies; either way the queue is searched afresh.
                    s.work_cv.wait_until(lock, next);
                }
            }
            if (s.shutting_down)
                break;
            ticket = std::move(*ready);
            s.queue.erase(ready);
            // Set in the same locked step that removes the ticket from the queue, so idle() cannot
            // see the job in neither place.
            s.running = ticket;
            s.reading = true;
            s.stop_running = false;
            request.settings = *s.settings;
            if (const TemplateRecord* t = s.templates->find(request.settings.active_template))
                request.job_template = *t;
            request.templates = s.templates;
        }
        request.file_path = ticket.file_path;
        request.chosen_template = ticket.template_name;
        request.reruns = ticket.reruns;
        request.second_try = ticket.second_try;

        s.deliver([&] { if (s.events.started) s.events.started(ticket); });

        JobHooks hooks;
        hooks.processing = [&] { s.deliver([&] { if (s.events.processing) s.events.processing(ticket); }); };
        hooks.page_done = [&](int page, int total) {
            s.deliver([&] { if (s.events.page_done) s.events.page_done(ticket, page, total); });
        };
        // The stop check and the end of reading are one locked step. Either shutdown() sees the
        // output begun and waits for it, or the job sees the stop and writes nothing.
        hooks.output_starting = [&](const std::string& path) {
            {
                std::lock_guard lock(s.mutex);
                if (s.abandoned || s.stop || s.stop_running)
                    return false;
                s.reading = false;
            }
            // An empty path means a print job, which has no output file to report.
            if (!path.empty())
                s.deliver([&] { if (s.events.output_chosen) s.events.output_chosen(ticket, path); });
            return true;
        };
        hooks.stop_requested = [&] { return s.stop.load() || s.stop_running.load(); };

        JobOutcome outcome;
        // An exception leaving the thread function would end the whole process, so it becomes a
        // failed outcome, without a row status.
        try {
            outcome = s.job(request, hooks);
        } catch (const std::exception& e) {
            outcome.result = JobOutcome::Result::Failed;
            outcome.error_text = e.what();
        } catch (...) {
            outcome.result = JobOutcome::Result::Failed;
            outcome.error_text = "Bilinmeyen hata";
        }

        if (outcome.result == JobOutcome::Result::RunAgain) {
            // Behind the others; a ticket for the file that is already waiting serves as well.
            std::lock_guard lock(s.mutex);
            const bool waiting = std::any_of(s.queue.begin(), s.queue.end(),
                                             [&](const JobTicket& t) { return t.key == ticket.key; });
            // Not queued again when the row was removed during the run or the runner is closing.
            if (!s.shutting_down && !waiting && !s.stop_running) {
                JobTicket again = ticket;
                again.id = s.next_id++;
                // A change under the job counts towards the rerun limit; other reasons set
                // second_try instead. With reruns at 1, a changed file comes back with 2 and a
                // second_try that is left as it was.
                again.reruns += outcome.changed_under_job ? 1 : 0;
                again.second_try = again.second_try || !outcome.changed_under_job;
                again.not_before = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(std::max(0, outcome.run_again_after_ms));
                // No notify is needed: the only thread that waits on work_cv is this one, and it
                // searches the queue again after this job.
                s.queue.push_back(std::move(again));
            }
        }
        // Sent while the job still counts as running and after any rerun is queued. A handler can
        // therefore see the rerun through is_waiting(), and a shutdown() waiting for this job
        // closes the events only afterwards.
        s.deliver([&] { if (s.events.finished) s.events.finished(ticket, outcome); });
        // Without this the idle process keeps growing from one job to the next.
        request = JobRequest{};
        outcome = JobOutcome{};
        detail::release_memory_after_job();
        {
            std::lock_guard lock(s.mutex);
            s.running.reset();
            s.reading = false;
        }
        s.done_cv.notify_all();
    }
    s.done_cv.notify_all();
}

}  // namespace velmaris
