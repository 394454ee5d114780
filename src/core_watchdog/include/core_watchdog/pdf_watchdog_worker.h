#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core_watchdog/folder_retry.h"
#include "core_watchdog/watch_status.h"

namespace velmaris {

class DirectoryWatcher;
class PDFFolderHandler;

// Watches one folder in the background and reports complete PDF files that come into it.
// Both signals are emitted off the GUI thread; receivers get them queued, in order.
//
// Statuses: FolderInvalid (and the thread ends), or Listening ... Stopped. A watch that
// cannot start tells StartFailed with its reason and ends without Stopped, so the reason
// stays on the status line. Stopping drops files still in their pause or still being
// written; the owner rescans the folder whenever it starts a new watch.
//
// A folder that goes away while watched (removed, renamed, a dropped share) is waited for:
// folder_lost, FolderWaiting, and a new try every FOLDER_RETRY_SECONDS; once it is back,
// Listening again and folder_back, after which the
// owner scans it for what came in meanwhile.
class PDFWatchdogWorker : public QThread {
    Q_OBJECT

public:
    explicit PDFWatchdogWorker(const QString& watch_folder, QObject* parent = nullptr);
    // Waits for the thread to end (after asking it to), so it never destroys a running thread.
    ~PDFWatchdogWorker() override;

    // GUI thread: asks the watch to end and waits for the thread, at most 2000 ms.
    void stop();
    // Owner drops the worker: asks it to end, then deletes it now if its thread has finished
    // (or never started), else it deletes itself when the thread finishes. Needs the owner's
    // event loop for the later case. The pointer must not be used afterwards.
    void dispose();

    QString watch_folder;

signals:
    // The path as core_types/qt_path.h holds it: a name that is not UTF-8 keeps its bytes.
    void pdf_detected(const QString& path);
    void status_changed(const velmaris::WatchStatus& status);
    // The watch ended by itself; reason is Turkish.
    void folder_lost(const QString& reason);
    void folder_back();
    // Once, when the watch is open (or could not be opened): a listing of the folder taken
    // from then on misses no file, since any that comes later is reported.
    void watch_opened();

protected:
    void run() override;

private:
    void _on_pdf_found(const std::string& path);
    // Clears the flag, stops the watcher, cuts the handler's waits short, wakes the poll loop.
    void request_stop();
    bool watcher_alive();

    std::atomic<bool> _is_running{true};

    // Guards the watcher handle and the handler, which the worker thread creates and
    // drops and the GUI thread stops.
    std::mutex _watcher_mutex;
    std::unique_ptr<PDFFolderHandler> _handler;
    std::unique_ptr<DirectoryWatcher> _watcher;

    // Lets the 500 ms poll end early on stop.
    std::mutex _poll_mutex;
    std::condition_variable _poll_cv;
};

}  // namespace velmaris
