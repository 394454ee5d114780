// The worker with a real watcher in temporary folders, its signals received queued on the
// main thread as the main window receives them.
#include <gtest/gtest.h>

#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "core_watchdog/pdf_watchdog_worker.h"
#include "temp_home.h"
#include "watch_test_support.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;
using test::seconds_now;
using test::settle;
using test::wait_until;
using test::write_file;

// Expected statuses are compared whole, so the field left out here must equal its default too.
// Only a failed start is expected to carry a third value, its reason text.
WatchStatus listening(const QString& folder) { return WatchStatus{WatchStatus::Kind::Listening, folder}; }
WatchStatus stopped(const QString& folder) { return WatchStatus{WatchStatus::Kind::Stopped, folder}; }

QString q(const fs::path& p)
{
    // fromStdString decodes the bytes as UTF-8, so paths built here match the worker's only while
    // file names are valid UTF-8.
    return QString::fromStdString(p.string());
}

// A worker with both signals connected as the owner connects them, plus emission times.
struct Watch {
    explicit Watch(const QString& folder) : worker(new PDFWatchdogWorker(folder))
    {
        // The log is the receiver, so its slots run on the main thread and only while that thread
        // processes events. Tests can therefore read the log without a lock, but have to wait for
        // entries to arrive.
        QObject::connect(worker, &PDFWatchdogWorker::pdf_detected, &log, &test::SignalLog::on_detected,
                         Qt::QueuedConnection);
        QObject::connect(worker, &PDFWatchdogWorker::status_changed, &log, &test::SignalLog::on_status,
                         Qt::QueuedConnection);
        // A direct connection runs the lambda in the emitting thread. The clock so records the
        // moment of emission, not the later moment at which the main thread takes the queued
        // signal.
        QObject::connect(worker, &PDFWatchdogWorker::pdf_detected, worker,
                         [this](const QString& path) { emitted.record(path); }, Qt::DirectConnection);
    }
    // Also runs when an ASSERT leaves a test early. The thread has to end before the log and the
    // clock go, because the direct lambda writes into the clock through this object.
    ~Watch()
    {
        if (worker) {
            worker->stop();
            // Signals the thread queued last are taken in here rather than dropped with their
            // receiver: the main thread then reads the wake-up that ThreadSanitizer sees as
            // the hand-over of their arguments.
            wait_until([&] { return !worker->isRunning(); });
            QCoreApplication::processEvents();
            worker->dispose();
        }
    }
    bool start_and_listen()
    {
        worker->start();
        // The first status must be the listening one. A worker that reports a failure instead
        // makes this return false as soon as that status arrives, without waiting out the limit.
        return wait_until([&] { return !log.statuses.empty(); }) && log.statuses.front() == listening(worker->watch_folder);
    }
    bool finished() { return wait_until([&] { return worker->isFinished(); }); }

    test::SignalLog log;
    test::EmissionClock emitted;
    // Given up through dispose(), not delete, since a thread that is still running needs its
    // object until it ends.
    PDFWatchdogWorker* worker;
};

TEST(PDFWatchdogWorker, ReportsEachIncomingPdfOnceAndIgnoresTheRest)
{
    const fs::path dir = test::make_temp_dir("izlenen");
    const fs::path other = test::make_temp_dir("komsu");
    // Sources for the copy and the move lie in a second folder, so the watched one sees them
    // arrive from outside. eski.pdf is there before the watch starts and must not be reported.
    write_file(other / "kaynak.pdf");
    write_file(other / "tasinacak.pdf");
    write_file(dir / "eski.pdf");
    Watch w(q(dir));
    ASSERT_TRUE(w.start_and_listen());

    std::map<std::string, double> done_at;  // when each expected file was in place
    // Called after each file operation, so the recorded time is never earlier than the file's
    // completion. The keys double as the list of expected paths.
    auto mark = [&](const fs::path& p) { done_at[p.string()] = seconds_now(); };
    write_file(dir / "yeni.pdf");
    mark(dir / "yeni.pdf");
    fs::copy_file(other / "kaynak.pdf", dir / "kopya.pdf");
    mark(dir / "kopya.pdf");
    write_file(dir / "a.tmp");
    // The old name is no PDF name, so the report has to come from the name the file is renamed to.
    fs::rename(dir / "a.tmp", dir / "a.pdf");
    mark(dir / "a.pdf");
    fs::rename(other / "tasinacak.pdf", dir / "tasinan.pdf");
    mark(dir / "tasinan.pdf");
    write_file(dir / "REPORT.PDF");
    mark(dir / "REPORT.PDF");
    write_file(dir / "rapor.Pdf");
    mark(dir / "rapor.Pdf");
    // Not reported:
    write_file(dir / "rapor.pdf.tmp");
    write_file(dir / "rapor.pdfx");
    // A folder with a PDF name, a PDF renamed away and a PDF inside a subfolder: the name alone is
    // not enough, and the watch does not go below its own folder.
    fs::create_directory(dir / "arsiv.pdf");
    fs::rename(dir / "eski.pdf", dir / "eski.txt");
    write_file(dir / "arsiv.pdf" / "alt.pdf");

    // Waits for at least the expected number, so one report too many does not keep it waiting to
    // its limit. The exact comparison below finds the extra one.
    ASSERT_TRUE(wait_until([&] { return w.log.detected.size() >= done_at.size(); }));
    settle(1200);  // room for a wrong extra report

    std::vector<std::string> got;
    for (const QString& p : w.log.detected)
        got.push_back(p.toStdString());
    std::vector<std::string> want;
    for (const auto& [path, at] : done_at)
        want.push_back(path);
    // Only the received list needs sorting, because std::map already yields its keys in order. A
    // path reported twice stays twice and breaks the equality.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);

    // Every report comes at least 0.5 s after its file was in place; the pauses of files
    // that came together run side by side, so all of them come within about one pause.
    const auto emitted = w.emitted.entries();
    // Must stop the test on a mismatch, since front(), back() and the subtraction below need a
    // filled list.
    ASSERT_EQ(emitted.size(), done_at.size());
    // The bound of 0.49 leaves 10 ms of slack, as the mark is taken slightly after the file is
    // really in place.
    for (std::size_t i = 0; i < emitted.size(); ++i)
        EXPECT_GE(emitted[i].at - done_at[emitted[i].path], 0.49) << emitted[i].path;
    // With six files the limit is 0.5 * 5 = 2.5 s. Pauses run one after another would put at least
    // that much between first and last report, so this fails if they are serialised.
    EXPECT_LT(emitted.back().at - emitted.front().at, 0.5 * static_cast<double>(emitted.size() - 1));
    std::printf("[ figures  ] %zu reports, first %.3f s after its file, last %.3f s after the first\n",
                emitted.size(), emitted.front().at - done_at[emitted.front().path],
                emitted.back().at - emitted.front().at);

    // stop() waits for the thread, so isFinished() holds right after it. The stopped status is
    // still queued at that point and needs the wait below.
    w.worker->stop();
    EXPECT_TRUE(w.worker->isFinished());
    ASSERT_TRUE(wait_until([&] { return w.log.statuses.size() >= 2; }));
    EXPECT_EQ(w.log.statuses, (std::vector<WatchStatus>{listening(q(dir)), stopped(q(dir))}));
}

TEST(PDFWatchdogWorker, FileWrittenInChunksIsReportedOnceAfterItsLastChunk)
{
    const fs::path dir = test::make_temp_dir("yavas");
    Watch w(q(dir));
    ASSERT_TRUE(w.start_and_listen());

    // Pauses between chunks longer than the 0.5 s pause, as a stalling copy has.
    const fs::path target = dir / "yavas.pdf";
    const std::string chunk(64 * 1024, 'x');
    std::string last = chunk;  // a finished PDF's end comes with the last chunk
    // The seven bytes replace the last seven of the chunk, so the size stays 65536 and the total
    // remains a plain multiple.
    last.replace(last.size() - 7, 7, "\n%%EOF\n");
    const int chunks = 5;
    double last_chunk = 0;
    // The writer sleeps four times for 750 ms, about 3 s in all. The main thread handles no events
    // during join(), yet an early report would still show, because the clock is filled in the
    // worker's thread.
    std::thread writer([&] {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int i = 0; i < chunks; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(750));
            // With five chunks, i = 4 is the first index for which i + 1 < chunks fails, so only
            // the fifth write carries the end marker.
            const std::string& bytes = i + 1 < chunks ? chunk : last;
            [[maybe_unused]] ssize_t n = ::write(fd, bytes.data(), bytes.size());
        }
        // Read by the main thread only after join(), which makes this plain double safe to share.
        last_chunk = seconds_now();
        ::close(fd);
    });
    writer.join();
    ASSERT_TRUE(wait_until([&] { return !w.log.detected.empty(); }));
    settle(1500);

    ASSERT_EQ(w.log.detected.size(), 1u);
    EXPECT_EQ(w.log.detected[0], q(target));
    const auto emitted = w.emitted.entries();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_GT(emitted[0].at, last_chunk);
    // The size seen at emission must be 5 * 65536 = 327680 bytes, so a report made on a partial
    // file fails here even if its path is right.
    EXPECT_EQ(emitted[0].size_then, chunk.size() * chunks);
    std::printf("[ figures  ] reported %.3f s after the last chunk\n", emitted[0].at - last_chunk);
}

TEST(PDFWatchdogWorker, StopBeforeRunStillStartsAndEndsTheWatch)
{
    const fs::path dir = test::make_temp_dir("erken");
    Watch w(q(dir));
    // The early stop must neither be lost nor keep the thread from running: start() still gives
    // listening and then stopped, with no second stop() needed.
    w.worker->stop();
    w.worker->start();
    ASSERT_TRUE(w.finished());
    ASSERT_TRUE(wait_until([&] { return w.log.statuses.size() >= 2; }));
    settle(50);
    EXPECT_EQ(w.log.statuses, (std::vector<WatchStatus>{listening(q(dir)), stopped(q(dir))}));
}

TEST(PDFWatchdogWorker, StopEndsTheThreadWithinItsWaitEvenDuringAPause)
{
    const fs::path dir = test::make_temp_dir("durdur");
    Watch w(q(dir));
    ASSERT_TRUE(w.start_and_listen());
    write_file(dir / "bekleyen.pdf");
    // 150 ms is long enough for the file event to arrive and well short of the 0.5 s pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the handler is in its pause
    const double before = seconds_now();
    w.worker->stop();
    // The time is only printed. The real check is isFinished(), since stop() gives up waiting
    // after 2000 ms and would then return with the thread still running.
    const double took = seconds_now() - before;
    EXPECT_TRUE(w.worker->isFinished());
    w.worker->stop();  // twice: harmless
    ASSERT_TRUE(wait_until([&] { return w.log.statuses.size() >= 2; }));
    EXPECT_EQ(w.log.statuses.back(), stopped(q(dir)));
    std::printf("[ figures  ] stop returned after %.3f s\n", took);
}

TEST(PDFWatchdogWorker, InvalidFolderGivesItsTextAndEndsTheThread)
{
    const fs::path dir = test::make_temp_dir("gecersiz");
    const QString missing = q(dir / "yok");
    struct Row {
        QString folder;
        WatchStatus status;
    };
    // An empty folder name and a path that does not exist give the same kind of status, each
    // carrying the folder it was given.
    const Row rows[] = {
        {QString(), WatchStatus{WatchStatus::Kind::FolderInvalid, QString()}},
        {missing, WatchStatus{WatchStatus::Kind::FolderInvalid, missing}},
    };
    for (const Row& row : rows) {
        Watch w(row.folder);
        w.worker->start();
        ASSERT_TRUE(w.finished());
        ASSERT_TRUE(wait_until([&] { return !w.log.statuses.empty(); }));
        settle(50);
        // Exactly one status is expected: neither listening nor stopped may accompany an invalid
        // folder, and the thread ends without a call to stop().
        EXPECT_EQ(w.log.statuses, std::vector<WatchStatus>{row.status});
    }
}

TEST(PDFWatchdogWorker, WatchThatCannotStartIsReportedAndTheProgramGoesOn)
{
    const fs::path dir = test::make_temp_dir("baslamaz");
    write_file(dir / "dosya.pdf");
    // An existing path passes as present, so the outcome is StartFailed with a reason and not
    // FolderInvalid.
    Watch w(q(dir / "dosya.pdf"));  // exists, but is no folder
    w.worker->start();
    ASSERT_TRUE(w.finished());
    ASSERT_TRUE(wait_until([&] { return !w.log.statuses.empty(); }));
    settle(50);
    const WatchStatus failed{WatchStatus::Kind::StartFailed, q(dir / "dosya.pdf"), QString::fromUtf8("bu yol bir klasör değil")};
    EXPECT_EQ(w.log.statuses, std::vector<WatchStatus>{failed});
}

TEST(PDFWatchdogWorker, FolderRemovedWhileWatchedIsWaitedForAndWatchedAgain)
{
    const fs::path dir = test::make_temp_dir("silinen");
    // Declared before the watch, so they are destroyed after it. Its destructor still delivers
    // queued signals, and those lambdas write here.
    std::vector<QString> lost;
    int back = 0;
    Watch w(q(dir));
    QObject::connect(w.worker, &PDFWatchdogWorker::folder_lost, &w.log,
                     [&](const QString& reason) { lost.push_back(reason); }, Qt::QueuedConnection);
    QObject::connect(w.worker, &PDFWatchdogWorker::folder_back, &w.log, [&] { ++back; }, Qt::QueuedConnection);
    ASSERT_TRUE(w.start_and_listen());
    fs::remove_all(dir);
    ASSERT_TRUE(wait_until([&] { return w.log.statuses.size() >= 2; }));
    EXPECT_EQ(w.log.statuses.back(), (WatchStatus{WatchStatus::Kind::FolderWaiting, q(dir)}));
    // Checked without a wait of its own, so folder_lost has to be delivered no later than the
    // waiting status.
    EXPECT_EQ(lost, std::vector<QString>{QString::fromUtf8("klasör bulunamadı")});
    EXPECT_FALSE(w.worker->isFinished());

    fs::create_directory(dir);
    // One try every FOLDER_RETRY_SECONDS; the limit only catches a hang.
    ASSERT_TRUE(wait_until([&] { return back == 1; }, 30000));
    EXPECT_EQ(w.log.statuses.back(), listening(q(dir)));
    // A listening status alone would not prove that the recreated folder is really watched; a new
    // file being reported does.
    write_file(dir / "geldi.pdf");
    ASSERT_TRUE(wait_until([&] { return !w.log.detected.empty(); }));
    EXPECT_EQ(w.log.detected, std::vector<QString>{q(dir / "geldi.pdf")});
    // Failed tries while the folder is away must not announce the loss again.
    EXPECT_EQ(lost.size(), 1u);

    w.worker->stop();
    ASSERT_TRUE(w.finished());
    ASSERT_TRUE(wait_until([&] { return w.log.statuses.back() == stopped(q(dir)); }));
}

TEST(PDFWatchdogWorker, StopWhileWaitingForTheFolderEndsTheThread)
{
    const fs::path dir = test::make_temp_dir("beklenen");
    Watch w(q(dir));
    ASSERT_TRUE(w.start_and_listen());
    fs::remove_all(dir);
    ASSERT_TRUE(wait_until([&] { return w.log.statuses.size() >= 2; }));
    // Here the thread is between tries for the missing folder, and stop() has to end that wait as
    // well.
    w.worker->stop();
    ASSERT_TRUE(w.finished());
    ASSERT_TRUE(wait_until([&] { return w.log.statuses.back() == stopped(q(dir)); }));
}

TEST(PDFWatchdogWorker, NewWorkerAcceptsAPathTheOldOneSawMomentsAgo)
{
    const fs::path dir = test::make_temp_dir("yeniden");
    double first_accepted = 0;
    {
        // The inner scope destroys the first watch before the second is made, so no two workers
        // share the folder.
        Watch old_watch(q(dir));
        ASSERT_TRUE(old_watch.start_and_listen());
        first_accepted = seconds_now();
        write_file(dir / "c.pdf");
        ASSERT_TRUE(wait_until([&] { return !old_watch.log.detected.empty(); }));
        old_watch.worker->stop();
    }
    Watch new_watch(q(dir));
    ASSERT_TRUE(new_watch.start_and_listen());
    // Renaming away and back makes the same path arrive anew. A memory of recent paths that
    // outlived its worker would swallow this second event and the wait would fail.
    fs::rename(dir / "c.pdf", dir / "c.tmp");
    fs::rename(dir / "c.tmp", dir / "c.pdf");
    const double again = seconds_now();
    ASSERT_TRUE(wait_until([&] { return !new_watch.log.detected.empty(); }));
    EXPECT_EQ(new_watch.log.detected, std::vector<QString>{q(dir / "c.pdf")});
    if (again - first_accepted >= 2.0)
        std::printf("[ note     ] slow machine: the second event came %.2f s after the first\n", again - first_accepted);
}

// A thread that outlives stop()'s wait: run() is held until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void release()
    {
        {
            // Setting the flag under the mutex closes the gap between the waiter's check and its
            // sleep, in which a notification would otherwise be lost.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

class HeldWorker : public PDFWatchdogWorker {
public:
    // The empty folder name is never looked at, because run() is replaced below.
    HeldWorker(std::shared_ptr<Gate> gate) : PDFWatchdogWorker(QString()), _gate(std::move(gate)) {}

protected:
    void run() override
    {
        std::unique_lock<std::mutex> lock(_gate->mutex);
        // Takes no notice of a stop request. The predicate covers spurious wake-ups and a gate
        // released before the thread gets here, in which case the wait returns at once.
        _gate->cv.wait(lock, [this] { return _gate->open; });
    }

private:
    // Shared with the test, so the mutex stays valid for the thread even if the test function
    // returns first.
    std::shared_ptr<Gate> _gate;
};

TEST(PDFWatchdogWorkerDispose, DeletesAtOnceWhenTheThreadHasEndedOrNeverRan)
{
    const fs::path dir = test::make_temp_dir("birak");
    QPointer<PDFWatchdogWorker> never_started = new PDFWatchdogWorker(q(dir));
    never_started->dispose();
    // QPointer turns null when its object is destroyed. No events are processed in between, so the
    // deletion must have happened inside dispose() itself.
    EXPECT_TRUE(never_started.isNull());

    QPointer<PDFWatchdogWorker> ended = new PDFWatchdogWorker(q(dir));
    ended->start();
    ended->stop();
    // Makes sure the case under test is a thread that has ended, not one that outlived the wait.
    ASSERT_TRUE(ended->isFinished());
    ended->dispose();
    EXPECT_TRUE(ended.isNull());
}

TEST(PDFWatchdogWorkerDispose, ThreadThatOutlivesStopDeletesItsWorkerWhenItEnds)
{
    auto gate = std::make_shared<Gate>();
    QPointer<PDFWatchdogWorker> worker = new HeldWorker(gate);
    worker->start();
    worker->stop();  // gives up after its 2000 ms wait
    ASSERT_FALSE(worker->isFinished());
    worker->dispose();
    // Gives a premature deletion time to happen, so the check that follows means something.
    settle(100);
    EXPECT_FALSE(worker.isNull());  // still running, so still alive
    gate->release();
    // Once released, the thread ends and the worker goes without another call from the test.
    EXPECT_TRUE(wait_until([&] { return worker.isNull(); }));
}

TEST(PDFWatchdogWorkerDispose, RunningWorkerIsAskedToEndAndGoesAway)
{
    const fs::path dir = test::make_temp_dir("calisan");
    QPointer<PDFWatchdogWorker> worker = new PDFWatchdogWorker(q(dir));
    // Atomic because the direct connection sets it in the worker's thread while the main thread
    // polls it.
    std::atomic<bool> listening_seen{false};
    QObject::connect(worker, &PDFWatchdogWorker::status_changed, worker,
                     [&](const WatchStatus&) { listening_seen = true; }, Qt::DirectConnection);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return listening_seen.load(); }));
    // Called with no stop() before it, so dispose() itself has to ask the running thread to end.
    // The deletion may come later, hence the wait.
    worker->dispose();
    EXPECT_TRUE(wait_until([&] { return worker.isNull(); }));
}

}  // namespace
}  // namespace velmaris
