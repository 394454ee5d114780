// The job runner with stand-in jobs: order, one at a time, values at each job's start, stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_jobs/job_runner.h"

using namespace velmaris;
using namespace std::chrono_literals;

namespace {

// Everything the runner told, in order, guarded for the test thread.
struct Journal {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> lines;

    void add(std::string line)
    {
        {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        }
        // Told after the lock is released, so a woken waiter can take the mutex at once.
        cv.notify_all();
    }
    // A snapshot, so the test can index and compare lines without holding the lock.
    std::vector<std::string> copy()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    // Matches a whole line and looks at the lines already there first, so a line that came before
    // the call is found at once. It therefore cannot tell a second occurrence from the first; use
    // count() for that. Gives false when the limit passes.
    bool wait_for(const std::string& line, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [&] {
            for (const std::string& l : lines)
                if (l == line)
                    return true;
            return false;
        });
    }
    // rfind with position 0 matches only at the start of a line. "start" counts the starts of all
    // jobs, "end bozuk" only the ends of keys that begin with "bozuk".
    std::size_t count(const std::string& prefix)
    {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const std::string& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// Empty for an outcome without a row status; its journal line then ends in a space, as in "end
// uzun ", so tests look for such an end by prefix with count().
std::string tag_of(const JobOutcome& o) { return o.row_status ? o.row_status->reason : std::string(); }

// The callbacks hold a reference to the journal, so it has to outlive their use. The tests declare
// the journal before the runner, which makes the runner go first at the end of the scope.
JobRunner::Events journal_events(Journal& j)
{
    JobRunner::Events e;
    e.started = [&j](const JobTicket& t) { j.add("start " + t.key); };
    e.processing = [&j](const JobTicket& t) { j.add("processing " + t.key); };
    e.page_done = [&j](const JobTicket& t, int page, int total) {
        j.add("page " + t.key + " " + std::to_string(page) + "/" + std::to_string(total));
    };
    e.output_chosen = [&j](const JobTicket& t, const std::string& path) { j.add("output " + t.key + " " + path); };
    e.finished = [&j](const JobTicket& t, const JobOutcome& o) { j.add("end " + t.key + " " + tag_of(o)); };
    return e;
}

JobTicket ticket(const std::string& key) { return JobTicket{0, key, "/in/" + key, false}; }

// A gate the test opens to let a stand-in job go on.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Stays true once set, so a pass() after release() does not block; a second run of the same
    // job goes straight through.
    bool open = false;
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex);
        // The condition is checked under the mutex before and after each wake-up, so neither an
        // early release nor a spurious wake-up does harm.
        cv.wait(lock, [&] { return open; });
    }
};

// The runner hands outcomes on as they are: a test's outcome carries its tag in the status.
JobStatus tagged(const std::string& tag) { return JobStatus{JobStatus::Kind::Failed, "", tag}; }

// The result says Done while the status, of kind Failed, only carries the tag; journal_events
// writes that tag at the end of the "end" line.
JobOutcome done(const std::string& tag)
{
    JobOutcome o;
    o.result = JobOutcome::Result::Done;
    o.row_status = tagged(tag);
    return o;
}

}  // namespace

TEST(JobRunner, RunsJobsOneAtATimeInArrivalOrder)
{
    Journal journal;
    std::atomic<int> inside{0}, most{0};
    JobRunner runner(
        [&](const JobRequest& r, const JobHooks& hooks) {
            // `inside` counts the jobs within this function right now and `most` keeps the highest
            // value seen. It stays at 1 if no two jobs overlap.
            const int now = ++inside;
            most = std::max(most.load(), now);
            hooks.processing();
            // Counts from 0, so a job of two pages tells three page lines. With start, processing
            // and end that makes six lines a job.
            for (int p = 0; p <= 2; ++p)
                hooks.page_done(p, 2);
            // Keeps the job inside for a moment, so that a second job running beside it would be
            // seen in `most`.
            std::this_thread::sleep_for(1ms);
            --inside;
            return done("ok " + r.file_path);
        },
        journal_events(journal));
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(runner.submit(ticket("f" + std::to_string(i))), 0u);
    ASSERT_TRUE(journal.wait_for("end f19 ok /in/f19"));
    EXPECT_TRUE(runner.shutdown());

    EXPECT_EQ(most.load(), 1);
    const std::vector<std::string> lines = journal.copy();
    ASSERT_EQ(lines.size(), 20u * 6);
    for (int i = 0; i < 20; ++i) {
        const std::string k = "f" + std::to_string(i);
        const std::size_t at = std::size_t(i) * 6;
        EXPECT_EQ(lines[at], "start " + k);
        EXPECT_EQ(lines[at + 1], "processing " + k);
        EXPECT_EQ(lines[at + 2], "page " + k + " 0/2");
        EXPECT_EQ(lines[at + 4], "page " + k + " 2/2");
        EXPECT_EQ(lines[at + 5], "end " + k + " ok /in/" + k);
    }
}

TEST(JobRunner, RequestsDuringAJobWaitTheirTurnAndEachJobTakesTheValuesAtItsStart)
{
    Journal journal;
    Gate gate;
    // `seen` is filled by the job while the runner works, so both sides take this lock.
    std::mutex seen_mutex;
    std::vector<std::string> seen;  // key and template threshold each job started with
    JobRunner runner(
        [&](const JobRequest& r, const JobHooks&) {
            {
                std::lock_guard lock(seen_mutex);
                seen.push_back(r.file_path + " " + r.settings.active_template + " " +
                               (r.job_template ? std::to_string(r.job_template->rectangles.size()) : "-"));
            }
            // Holds the first run of "a" so that the queue can be changed behind it. Its second
            // run finds the gate open.
            if (r.file_path == "/in/a")
                gate.pass();
            return done("ok");
        },
        journal_events(journal));

    SettingsRecord first;
    first.active_template = "A";
    TemplatesTable table;
    // "A" has one rectangle and "B" will have two, so the number in `seen` shows which template
    // record a job got, next to the name taken from the settings.
    table.put("A", TemplateRecord{{RelativeRect{}}, {}, {}});
    runner.set_config(first, table);
    EXPECT_NE(runner.submit(ticket("a")), 0u);
    // The new configuration may only come once "a" has begun; otherwise "a" could start with the
    // second set of values.
    ASSERT_TRUE(journal.wait_for("start a"));
    EXPECT_EQ(runner.running_key(), std::optional<std::string>("a"));

    // While "a" runs: a reload, two new files, a repeat of a waiting one, and "a" again.
    SettingsRecord second;
    second.active_template = "B";
    table.put("B", TemplateRecord{{RelativeRect{}, RelativeRect{}}, {}, {}});
    runner.set_config(second, table);
    EXPECT_NE(runner.submit(ticket("b")), 0u);
    EXPECT_NE(runner.submit(ticket("c")), 0u);
    EXPECT_EQ(runner.submit(ticket("b")), 0u);  // already waiting: keeps its place
    EXPECT_NE(runner.submit(ticket("a")), 0u);  // the running file may come again
    EXPECT_TRUE(runner.is_waiting("b"));
    // Waiting are "b", "c" and the second "a"; the refused repeat of "b" added nothing.
    EXPECT_EQ(runner.waiting_count(), 3u);
    EXPECT_TRUE(runner.cancel("c"));
    EXPECT_FALSE(runner.cancel("c"));
    EXPECT_EQ(journal.count("start"), 1u);  // nothing else began meanwhile

    gate.release();
    ASSERT_TRUE(journal.wait_for("end b ok"));
    // The second "a" is still to come after "b". Its "end a ok" line cannot be waited for, since
    // the first run has written the same text, so the test polls until the runner is idle.
    for (int i = 0; i < 5000 && !runner.idle(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(runner.idle());
    runner.shutdown();

    std::lock_guard lock(seen_mutex);
    // The first "a" kept the values of its start, while "b" and the second "a" took the reloaded
    // ones. "c" was cancelled and does not appear.
    EXPECT_EQ(seen, (std::vector<std::string>{"/in/a A 1", "/in/b B 2", "/in/a B 2"}));
    EXPECT_EQ(journal.count("start c"), 0u);
}

TEST(JobRunner, ManyFailingJobsEachRunOnceAndTheGoodOneAfterThem)
{
    Journal journal;
    JobRunner runner(
        [](const JobRequest& r, const JobHooks&) {
            // Thrown straight out of the job: the runner has to turn it into a finished event and
            // go on with the next ticket.
            if (r.file_path.find("bozuk") != std::string::npos)
                throw std::runtime_error("bozuk dosya");
            return done("Yazdırıldı (Sanal PDF)");
        },
        journal_events(journal));
    for (int i = 0; i < 300; ++i)
        runner.submit(ticket("bozuk" + std::to_string(i)));
    runner.submit(ticket("iyi"));
    ASSERT_TRUE(journal.wait_for("end iyi Yazdırıldı (Sanal PDF)"));
    runner.shutdown();
    // 300 failing jobs and one good one. Counting starts and ends apart shows that none was tried
    // twice and that each failure was reported.
    EXPECT_EQ(journal.count("start"), 301u);
    EXPECT_EQ(journal.count("end bozuk"), 300u);
    const std::vector<std::string> lines = journal.copy();
    EXPECT_EQ(lines.back(), "end iyi Yazdırıldı (Sanal PDF)");
}

TEST(JobRunner, ShutdownDropsWaitingJobsAndStopsTheRunningOneAtAPageBoundary)
{
    Journal journal;
    std::atomic<int> pages_rendered{0};
    JobRunner runner(
        [&](const JobRequest&, const JobHooks& hooks) {
            // At 1 ms or more a page the full run would take at least 100 seconds, so a shutdown
            // within 2 seconds means that the job was stopped on the way.
            for (int p = 1; p <= 100000; ++p) {
                if (hooks.stop_requested()) {
                    JobOutcome o;
                    o.result = JobOutcome::Result::Stopped;
                    return o;
                }
                std::this_thread::sleep_for(1ms);  // one page
                ++pages_rendered;
                hooks.page_done(p, 100000);
            }
            // When output_starting gives false the job may not write its output and has to return
            // without doing so.
            if (!hooks.output_starting("/out/x.pdf"))
                return JobOutcome{};
            return done("ok");
        },
        journal_events(journal));
    runner.submit(ticket("uzun"));
    runner.submit(ticket("sonraki"));
    // Waits until the job is well inside its pages, so that shutdown meets a running job and a
    // waiting one.
    ASSERT_TRUE(journal.wait_for("page uzun 3/100000"));

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(runner.shutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    // Taken after shutdown has returned; the same number after another 20 ms shows that no event
    // came late.
    const std::size_t lines = journal.copy().size();
    EXPECT_EQ(journal.count("start sonraki"), 0u);
    EXPECT_EQ(journal.count("output"), 0u);
    EXPECT_EQ(journal.count("end uzun"), 1u);  // delivered before shutdown returned
    EXPECT_EQ(runner.submit(ticket("geç")), 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(journal.copy().size(), lines);  // nothing after shutdown
    EXPECT_LT(pages_rendered.load(), 100000);
}

TEST(JobRunner, ShutdownWaitsForAnOutputBegunButNotForARenderThatNeverEnds)
{
    {
        // The PDF is being written: shutdown waits for it, whatever the render limit.
        Journal journal;
        JobRunner runner(
            [&](const JobRequest&, const JobHooks& hooks) {
                // From here on the job counts as writing, which changes how shutdown treats it.
                if (!hooks.output_starting("/out/a.pdf"))
                    return JobOutcome{};
                std::this_thread::sleep_for(300ms);
                journal.add("written");
                return done("ok");
            },
            journal_events(journal));
        runner.submit(ticket("a"));
        ASSERT_TRUE(journal.wait_for("output a /out/a.pdf"));
        // The limit of 10 ms is far shorter than the 300 ms of writing, yet shutdown has to return
        // true with "written" and the end already in the journal.
        EXPECT_TRUE(runner.shutdown(10ms));
        EXPECT_EQ(journal.count("written"), 1u);
        EXPECT_EQ(journal.count("end a ok"), 1u);
    }
    {
        // A page that renders on and on: shutdown gives up after its limit; the job, when it
        // is done at last, may not begin its output and reports nothing.
        Journal journal;
        // Shared and captured by value, because the job's thread may outlive the runner and must
        // not depend on locals of this block.
        auto release = std::make_shared<Gate>();
        auto refused = std::make_shared<std::atomic<int>>(0);
        auto runner = std::make_unique<JobRunner>(
            [release, refused](const JobRequest&, const JobHooks& hooks) {
                release->pass();
                if (!hooks.output_starting("/out/b.pdf"))
                    ++*refused;
                JobOutcome o;
                o.result = JobOutcome::Result::Stopped;
                return o;
            },
            journal_events(journal));
        runner->submit(ticket("b"));
        ASSERT_TRUE(journal.wait_for("start b"));
        const auto t0 = std::chrono::steady_clock::now();
        // The job is held at the gate and never asks for a stop, so the limit of 100 ms runs out
        // and shutdown gives false.
        EXPECT_FALSE(runner->shutdown(100ms));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
        runner.reset();  // the thread is left to end on its own
        // Opened only after the runner object is gone: the job then asks to begin its output and
        // has to be refused even so.
        release->release();
        // Waits up to a second, as the thread can no longer be joined through the runner.
        // `refused` is the only sign that it got this far.
        for (int i = 0; i < 500 && refused->load() == 0; ++i)
            std::this_thread::sleep_for(2ms);
        EXPECT_EQ(refused->load(), 1);
        EXPECT_EQ(journal.count("output"), 0u);
        EXPECT_EQ(journal.count("end"), 0u);
    }
}

TEST(JobRunner, AJobToRunAgainGoesBehindTheOthersAndWaitsItsTime)
{
    Journal journal;
    std::mutex m;
    std::vector<std::string> runs;  // key, reruns, second try
    JobRunner runner(
        [&](const JobRequest& r, const JobHooks&) {
            {
                std::lock_guard lock(m);
                runs.push_back(r.file_path + " " + std::to_string(r.reruns) + (r.second_try ? " ikinci" : ""));
            }
            JobOutcome o = done("ok");
            // Two ways to run again. With changed_under_job set, the next request comes with
            // `reruns` at 1; without it, `second_try` is set and `reruns` stays 0. Each condition
            // holds for the first run only, so neither job repeats for ever.
            if (r.file_path == "/in/degisen" && r.reruns == 0) {
                o.row_status = tagged("again");
                o.result = JobOutcome::Result::RunAgain;
                o.changed_under_job = true;
                o.run_again_after_ms = 300;
            } else if (r.file_path == "/in/yarim" && !r.second_try) {
                o.row_status = tagged("again");
                o.result = JobOutcome::Result::RunAgain;
                o.run_again_after_ms = 50;
            }
            return o;
        },
        journal_events(journal));
    const auto t0 = std::chrono::steady_clock::now();
    runner.submit(ticket("degisen"));
    runner.submit(ticket("yarim"));
    runner.submit(ticket("b"));
    // The first run carries the tag "again", so a line ending in "ok" can only come from the
    // second one.
    ASSERT_TRUE(journal.wait_for("end degisen ok"));
    const auto waited = std::chrono::steady_clock::now() - t0;
    for (int i = 0; i < 5000 && !runner.idle(); ++i)
        std::this_thread::sleep_for(1ms);
    runner.shutdown();
    // The clock started before the first submit, so the time must include the full 300 ms that
    // "degisen" asked for.
    EXPECT_GE(waited, 300ms);
    std::lock_guard lock(m);
    // "b" goes ahead while both wait. Then "yarim" comes back after 50 ms, before "degisen" with
    // its 300 ms, though "degisen" was first in the queue.
    EXPECT_EQ(runs, (std::vector<std::string>{"/in/degisen 0", "/in/yarim 0", "/in/b 0", "/in/yarim 0 ikinci",
                                              "/in/degisen 1"}));
}

// Removing the running row: the job stops at its next page, writes nothing, is not run
// again, and the queue goes on with the next ticket; a cancel of a key neither running nor
// waiting changes nothing.
TEST(JobRunner, CancelOfTheRunningJobStopsItAtItsNextPageAndTheQueueGoesOn)
{
    Journal journal;
    JobRunner runner(
        [&](const JobRequest& request, const JobHooks& hooks) {
            // The long job would need at least 1000 seconds to finish by itself, so its early end
            // must come from the cancel; the other has two pages and ends normally.
            const int pages = request.file_path == "/in/uzun" ? 1000000 : 2;
            for (int p = 1; p <= pages; ++p) {
                if (hooks.stop_requested()) {
                    JobOutcome o;
                    o.result = JobOutcome::Result::Stopped;
                    o.row_status = tagged("durdu");
                    return o;
                }
                std::this_thread::sleep_for(1ms);
                hooks.page_done(p, pages);
            }
            // substr(4) drops "/in/", so "/in/sonraki" becomes "/out/sonraki.pdf".
            if (!hooks.output_starting("/out/" + request.file_path.substr(4) + ".pdf"))
                return JobOutcome{};
            return done("ok");
        },
        journal_events(journal));
    runner.submit(ticket("uzun"));
    runner.submit(ticket("sonraki"));
    ASSERT_TRUE(journal.wait_for("page uzun 3/1000000"));
    EXPECT_FALSE(runner.cancel("hic"));
    EXPECT_TRUE(runner.cancel("uzun"));
    ASSERT_TRUE(journal.wait_for("end uzun durdu", 5s));
    ASSERT_TRUE(journal.wait_for("end sonraki ok", 5s));
    // The cancelled job never reached its output, and its single start shows that it was not
    // queued again.
    EXPECT_EQ(journal.count("output uzun"), 0u);
    EXPECT_EQ(journal.count("output sonraki"), 1u);
    EXPECT_EQ(journal.count("start uzun"), 1u);
    for (int i = 0; i < 500 && !runner.idle(); ++i)  // the end is told just before the job is let go
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(runner.idle());
    // The stop was for that job alone: the next job of the same key runs whole.
    runner.submit(ticket("sonraki"));
    EXPECT_TRUE(journal.wait_for("output sonraki /out/sonraki.pdf"));
    // Counts to two, because the first run of "sonraki" has already left an identical end line.
    for (int i = 0; i < 500 && journal.count("end sonraki ok") < 2; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(journal.count("end sonraki ok"), 2u);
}

// The operator's template choice reaches the job: from the ticket, and for a ticket already
// waiting, from a later choice; the running job keeps what it started with.
TEST(JobRunner, AWaitingTicketTakesALaterTemplateChoice)
{
    Journal journal;
    Gate gate;
    JobRunner runner(
        [&](const JobRequest& r, const JobHooks&) {
            // Written by the job itself, so the line shows the template that the request really
            // carried, in quotes to make an empty one visible.
            journal.add("template " + r.file_path + " '" + r.chosen_template + "'");
            if (r.file_path == "/in/a")
                gate.pass();
            return done("ok");
        },
        journal_events(journal));
    JobTicket a = ticket("a");
    a.template_name = "Tam";
    ASSERT_NE(runner.submit(a), 0u);
    // Once this line is there, "a" is running and held at the gate, so "b" and "c" are sure to be
    // waiting when the template is changed.
    ASSERT_TRUE(journal.wait_for("template /in/a 'Tam'"));
    ASSERT_NE(runner.submit(ticket("b")), 0u);
    ASSERT_NE(runner.submit(ticket("c")), 0u);
    EXPECT_FALSE(runner.set_template("a", "Yarım")) << "a is running, not waiting";
    EXPECT_TRUE(runner.set_template("b", "UPS 4x6"));
    // No ticket has the key "x", so there is nothing to change and the call gives false.
    EXPECT_FALSE(runner.set_template("x", "UPS 4x6"));
    gate.release();
    // "c" is last in the queue, so its end means that "b" has run as well.
    ASSERT_TRUE(journal.wait_for("end c ok"));
    EXPECT_TRUE(runner.shutdown());
    EXPECT_EQ(journal.count("template /in/b 'UPS 4x6'"), 1u);
    // "c" was given no template, neither in its ticket nor later, and the choice made for "b" must
    // not reach it.
    EXPECT_EQ(journal.count("template /in/c ''"), 1u);
}
