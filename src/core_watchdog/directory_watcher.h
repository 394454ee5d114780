#pragma once

#include <memory>
#include <string>

namespace velmaris {

// One change of an entry of the watched folder. Paths are full paths in UTF-8: the folder
// as given, joined with the entry's name.
struct DirectoryEvent {
    // created: the new entry. moved: the entry's former path inside the folder.
    std::string path;
    bool is_directory = false;
    // moved: the entry's new path; empty for created.
    std::string dest_path;
};

// Receives the watcher's events, one call at a time, in order, on the watcher's event thread.
//   created: an entry came into the folder: made there, copied there, or moved in from
//            another folder (the systems cannot always tell these apart, so all of them
//            are "created").
//   moved:   an entry of the folder got a new name inside it.
// Entries that leave the folder and other kinds of change are not reported.
class DirectoryEventHandler {
public:
    virtual ~DirectoryEventHandler() = default;
    virtual void on_created(const DirectoryEvent& event) = 0;
    virtual void on_moved(const DirectoryEvent& event) = 0;
    // How long the event thread may wait for the next event before it calls on_idle,
    // in milliseconds; -1 waits for events only.
    virtual int idle_timeout_ms() { return -1; }
    // Called on the event thread after each event and when the idle time ran out.
    virtual void on_idle() {}
};

// Watches one folder, not recursively, and delivers its events on one thread of its own.
class DirectoryWatcher {
public:
    virtual ~DirectoryWatcher() = default;
    // Starts watching the folder's own entries for the handler, which must outlive the
    // watcher's thread. Changes from here on are kept until the event thread delivers them.
    // Throws std::runtime_error with a Turkish reason (for example an unreadable folder).
    virtual void watch(const std::string& folder, DirectoryEventHandler& handler) = 0;
    // Starts the event thread. Throws std::runtime_error when it cannot.
    virtual void start() = 0;
    // Asks the event thread to end after the handler call in progress. Any thread; harmless
    // when repeated, before start and after the thread has ended.
    virtual void stop() = 0;
    // Waits until the event thread has ended; after that no handler call runs any more.
    virtual void join() = 0;
    // True from start until the event thread has ended (on stop, or by itself when the
    // folder is removed or renamed).
    virtual bool is_alive() const = 0;
};

// The platform's watcher (inotify on Linux, ReadDirectoryChangesW on Windows).
std::unique_ptr<DirectoryWatcher> make_directory_watcher();

}  // namespace velmaris
