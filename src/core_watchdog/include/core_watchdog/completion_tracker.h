#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core_watchdog/file_probe.h"

namespace velmaris {

// Files waited for until they are complete, for the folder watcher and the start-up scan
// alike. Each file is looked at every LOOK_SECONDS; it is complete once two looks in a row
// agree (looks_complete) and it ends as a PDF does, or, without that end, once it has been
// left alone for UNFINISHED_PDF_QUIET_SECONDS; a file refused to us is taken as soon as two
// looks agree (denied_at_rest). It counts as complete whatever its state (even gone)
// LIMIT_SECONDS after it was first seen. A file that stayed empty since it was first seen,
// with no writer holding it, counts as complete after EMPTY_FILE_SECONDS: its job then
// reports the empty file instead of waiting for content that never comes. One thread owns
// a tracker.
class CompletionTracker {
public:
    using Clock = std::function<double()>;  // seconds, with fractions
    using Probe = std::function<FileProbe(const std::string& path)>;

    static constexpr double LOOK_SECONDS = 0.5;
    static constexpr double LIMIT_SECONDS = 600.0;

    // The steady clock and the platform's probe when none are given.
    explicit CompletionTracker(Clock clock = {}, Probe probe = {});

    // Waits for the file from now on: `last` is the latest look at it, `since` when it was
    // first seen (the limit counts from there). A file already waited for keeps its entry.
    void track(const std::string& path, const FileProbe& last, double since);
    bool contains(const std::string& path) const;
    bool remove(const std::string& path);
    void clear() { _files.clear(); }
    std::size_t size() const { return _files.size(); }
    bool empty() const { return _files.empty(); }

    // Seconds until the next look is due (0 when one is due now); -1 when nothing is waited for.
    double seconds_to_next_look() const;

    struct Look {
        std::string path;
        bool complete = false;  // left the tracker
        bool vanished = false;  // no file at the path now; it stays until its owner removes it
    };
    // Looks at every file whose turn has come, in the order they were tracked, and tells
    // which are complete (they leave the tracker) and which have vanished.
    std::vector<Look> look();

    double now() const { return _clock(); }

private:
    struct Entry {
        std::string path;
        FileProbe last;
        double since = 0;
        double next_look = 0;
        bool had_content = false;  // some look saw bytes in it
        double rest_since = 0;     // when a look last saw it changed
    };

    Clock _clock;
    Probe _probe;
    std::vector<Entry> _files;  // in the order they were tracked
};

}  // namespace velmaris
