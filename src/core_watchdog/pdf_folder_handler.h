#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "directory_watcher.h"
#include "core_watchdog/completion_tracker.h"
#include "core_watchdog/file_probe.h"

namespace velmaris {

// Turns the watcher's events into reports of complete PDF files.
//
// A path whose lower-case form ends in ".pdf" is accepted unless it was accepted (or, after
// a wait, reported) less than 2.0 s ago; the acceptance is recorded, and the file is looked
// at again 0.5 s later, from on_idle: its pause does not hold up the events behind it, so
// the pauses of files arriving together run side by side. A file that is complete then
// (unchanged over the pause, see looks_complete, and ending as a PDF does) or refused to
// us (denied_at_rest) is reported at once, each at least 0.5 s after its event. A file that
// changed during the pause but shows no sign of a writer any more gets one more 0.5 s look.
// A file still being written (held open, empty, unreadable, still changing, or without a
// PDF's end) is put aside and looked at every 0.5 s; it is reported once it is complete, or
// after COMPLETE_TIMEOUT_SECONDS whatever its state (a file left empty, after
// EMPTY_FILE_SECONDS; see CompletionTracker). A file that has vanished and is not back
// within the 2.0 s window is dropped (a later creation is accepted anew).
//
// Everything except cancel() runs on the watcher's event thread; the tables need no lock.
class PDFFolderHandler : public DirectoryEventHandler {
public:
    using Callback = std::function<void(const std::string& path)>;
    using Clock = std::function<double()>;                 // seconds, with fractions
    using Probe = std::function<FileProbe(const std::string& path)>;

    static constexpr double DEBOUNCE_SECONDS = 2.0;
    static constexpr double PAUSE_SECONDS = 0.5;
    // A file that never looks complete (held open, still growing) is reported after this.
    static constexpr double COMPLETE_TIMEOUT_SECONDS = CompletionTracker::LIMIT_SECONDS;

    // Wall clock and the platform's file probe.
    explicit PDFFolderHandler(Callback callback);
    PDFFolderHandler(Callback callback, Clock clock, Probe probe);

    void on_created(const DirectoryEvent& event) override;
    void on_moved(const DirectoryEvent& event) override;
    // A file written over in place, or whose permissions changed: taken anew as on_created
    // unless it is still the version last reported.
    void on_changed(const DirectoryEvent& event) override;
    int idle_timeout_ms() override;
    void on_idle() override;
    // Files put aside and repeats to look at again are dropped with the folder: whatever
    // lies there once it is back is the owner's scan's.
    void on_folder_lost(const std::string& reason) override;
    void on_folder_back() override;

    void _process_file(const std::string& path);

    // Any thread: nothing more is reported.
    void cancel();
    bool cancelled() const { return _cancelled.load(); }

    // Files put aside until they are complete (event thread).
    std::size_t pending_count() const { return _waiting.size(); }
    // Files in their pause (event thread).
    std::size_t pausing_count() const { return _pausing.size(); }

    Callback callback;
    // Told on the event thread; either may be empty.
    std::function<void(const std::string& reason)> folder_lost;
    std::function<void()> folder_back;
    // Debounce table: path as reported by the watcher -> time of its last acceptance.
    std::unordered_map<std::string, double> _last_processed;

private:
    // A repeat dropped inside the window may be a new version of the file (copied over it
    // right after the first): once the window has passed, the file is looked at again and
    // taken anew if it differs from what was reported. The debounce delays, never loses.
    struct Recheck {
        double due = 0;
        FileProbe reported;  // the file as it was when last reported
    };
    void recheck_due_files();

    // A file accepted and in its pause: looked at again once it is due.
    struct Pause {
        std::string path;
        FileProbe before;  // the look at its acceptance (or at its first look)
        double accepted = 0;
        double due = 0;
        bool looked_again = false;  // this is its one more look
    };
    bool in_pause(const std::string& path) const;
    void end_due_pauses();
    void report(const std::string& path);

    Clock _clock;
    Probe _probe;
    CompletionTracker _waiting;  // files put aside, counted from their first acceptance
    std::unordered_map<std::string, FileProbe> _reported;  // the file at its last report
    std::unordered_map<std::string, Recheck> _rechecks;       // dropped repeats to look at again
    std::vector<Pause> _pausing;                              // in the order the files came

    std::atomic<bool> _cancelled{false};
};

}  // namespace velmaris
