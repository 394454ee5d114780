#pragma once

// Inside core_pdf: a label's work handed to the pool, run by whichever thread comes first.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core_barcode/barcode_guard.h"
#include "worker_pool.h"

namespace velmaris::detail {

// The finishing and guard of one label, run by whichever comes first: a spare thread of the
// pool or the page's own thread once its other labels are cut (or when it needs the bytes
// the label holds). The page waits for it before its raster or list goes; a queued copy
// that comes too late finds it taken and does nothing.
struct GuardJob {
    std::atomic<bool> taken{false};
    std::function<void()> run;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    GuardOutcome outcome = GuardOutcome::no_code;
    std::string error;

    void run_if_free()
    {
        if (taken.exchange(true))
            return;
        run();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    }
    void finish()
    {
        run_if_free();
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return done; });
        run = nullptr;
    }
    bool finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
};

// A rendering thread's labels whose guards may still be at work.
using Outstanding = std::vector<std::shared_ptr<GuardJob>>;

// Runs (or waits for) each of them, and forgets them.
void finish_all(Outstanding& outstanding);

// Pieces of one label's work run side by side: all but the first are offered to the pool's
// spare threads, and whatever no thread has taken yet when the first is done runs here,
// so a full pool never makes this wait. The first failure is thrown.
void run_pieces(WorkerPool& pool, const std::vector<std::function<void()>>& pieces);

}  // namespace velmaris::detail
