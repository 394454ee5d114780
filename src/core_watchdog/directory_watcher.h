#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_watchdog/folder_retry.h"

namespace velmaris {

// One change of an entry of the watched folder. Paths are full paths in UTF-8: the folder
// as given, joined with the entry's name.
struct DirectoryEvent {
    // created: the new entry. moved: the entry's former path inside the folder.
    std::string path;
    bool is_directory = false;
    // moved: the entry's new path; empty for created.
    std::string dest_path;
    // The entry's content or permissions changed where it lies (written over in place).
    bool changed = false;
};

// Receives the watcher's events, one call at a time, in order, on the watcher's event thread.
//   created: an entry came into the folder: made there, copied there, or moved in from
//            another folder (the systems cannot always tell these apart, so all of them
//            are "created").
//   moved:   an entry of the folder got a new name inside it.
//   changed: an entry's content was written, or its permissions changed, in place.
// Entries that leave the folder are not reported.
class DirectoryEventHandler {
public:
    virtual ~DirectoryEventHandler() = default;
    virtual void on_created(const DirectoryEvent& event) = 0;
    virtual void on_moved(const DirectoryEvent& event) = 0;
    virtual void on_changed(const DirectoryEvent& /*event*/) {}
    // How long the event thread may wait for the next event before it calls on_idle,
    // in milliseconds; -1 waits for events only.
    virtual int idle_timeout_ms() { return -1; }
    // Called on the event thread after each event and when the idle time ran out.
    virtual void on_idle() {}
    // The watch of the folder ended by itself (removed, renamed, unmounted, a dropped share)
    // and it could not be watched again at once; reason is Turkish. The watcher keeps
    // trying until it can, or until it is stopped.
    virtual void on_folder_lost(const std::string& /*reason*/) {}
    // The folder is watched again after a loss. What came into it meanwhile was not seen.
    virtual void on_folder_back() {}
};

// What one operating system contributes to a watch: opening the folder, waiting for and
// reading its changes, and waking a wait. Each system implements it in a file of its own
// (directory_watcher_<system>.cpp); everything else is the watcher's.
class FolderEventSource {
public:
    virtual ~FolderEventSource() = default;
    // Starts recording the changes of the folder's own entries. Throws std::exception with a
    // Turkish reason (for example an unreadable folder); nothing is held then. Called again,
    // on the event thread, after read_events has returned false.
    virtual void open(const std::string& folder) = 0;
    // Waits up to timeout_ms (-1: no limit) for changes or a wake, then appends the changes
    // read, in order, to events. Returns false once the watch has ended by itself (the
    // folder was removed, renamed or unmounted, or the system failed); the source has let go
    // of the folder by then.
    virtual bool read_events(int timeout_ms, std::vector<DirectoryEvent>& events) = 0;
    // Any thread: makes a wait in progress, or the next one, return at once.
    virtual void wake() = 0;
};

// The platform's source (inotify on Linux, ReadDirectoryChangesW on Windows).
std::unique_ptr<FolderEventSource> make_folder_event_source();

// Watches one folder, not recursively, and delivers its events on one thread of its own.
// When the watch ends by itself, the watcher tries to watch the folder again at once and
// then every retry_interval, telling the handler when it has lost the folder and when it
// has it back.
class DirectoryWatcher {
public:
    static constexpr std::chrono::milliseconds DEFAULT_RETRY_INTERVAL{FOLDER_RETRY_SECONDS * 1000};

    explicit DirectoryWatcher(std::unique_ptr<FolderEventSource> source,
                              std::chrono::milliseconds retry_interval = DEFAULT_RETRY_INTERVAL);
    // Stops and joins the event thread.
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // Starts watching the folder's own entries for the handler, which must outlive the
    // watcher's thread. Changes from here on are kept until the event thread delivers them.
    // Throws std::exception with a Turkish reason (for example an unreadable folder).
    void watch(const std::string& folder, DirectoryEventHandler& handler);
    // Starts the event thread. Throws std::runtime_error when it cannot.
    void start();
    // Asks the event thread to end after the handler call in progress. Any thread; harmless
    // when repeated, before start and after the thread has ended.
    void stop();
    // Waits until the event thread has ended; after that no handler call runs any more.
    void join();
    // True from start until the event thread has ended on stop (a lost folder keeps it
    // alive, waiting for the folder).
    bool is_alive() const;

private:
    void run();
    void deliver(const DirectoryEvent& event);
    // Event thread: the watch ended by itself; back to watching, or false once stopped.
    bool watch_again();
    // Empty when the folder is watched again; else why not.
    std::string try_open();
    // False when stopped during the wait.
    bool wait_retry_interval();

    std::unique_ptr<FolderEventSource> _source;
    const std::chrono::milliseconds _retry_interval;
    DirectoryEventHandler* _handler = nullptr;
    std::string _folder;
    // Not a time point at the clock's epoch: the steady clock may count from the machine's
    // start, less than an interval before ours.
    std::optional<std::chrono::steady_clock::time_point> _last_back;  // event thread only
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _alive{false};
    // Lets stop() cut a retry wait short.
    std::mutex _stop_mutex;
    std::condition_variable _stop_cv;
};

// A watcher on the platform's source.
std::unique_ptr<DirectoryWatcher> make_directory_watcher(
    std::chrono::milliseconds retry_interval = DirectoryWatcher::DEFAULT_RETRY_INTERVAL);

}  // namespace velmaris
