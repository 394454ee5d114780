#include "pdf_folder_handler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace velmaris {

namespace {

double wall_clock_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool has_pdf_suffix(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return tail == ".pdf";
}

// Nothing shows that it is still being written; only the two looks disagree.
bool may_be_done(const FileSnapshot& s)
{
    return s.present && s.size > 0 && s.readable && !s.in_use;
}

// Ready for its job now: at rest and finished as a PDF, or refused to us (its job says so).
bool ready(const FileSnapshot& before, const FileSnapshot& after)
{
    return (looks_complete(before, after) && after.pdf_end) || denied_at_rest(before, after);
}

bool same_version(const FileSnapshot& a, const FileSnapshot& b)
{
    return a.present == b.present && a.size == b.size && a.mtime == b.mtime && a.access_denied == b.access_denied;
}

}  // namespace

PDFFolderHandler::PDFFolderHandler(Callback callback)
    : PDFFolderHandler(std::move(callback), wall_clock_seconds, nullptr, probe_file)
{
}

PDFFolderHandler::PDFFolderHandler(Callback callback, Clock clock, Sleeper sleeper, Probe probe)
    : callback(std::move(callback)),
      _clock(clock ? std::move(clock) : Clock(wall_clock_seconds)),
      _sleeper(std::move(sleeper)),
      _probe(probe ? std::move(probe) : Probe(probe_file)),
      _waiting(_clock, _probe)
{
}

void PDFFolderHandler::on_created(const DirectoryEvent& event)
{
    if (!event.is_directory)
        _process_file(event.path);
}

void PDFFolderHandler::on_moved(const DirectoryEvent& event)
{
    if (!event.is_directory && !event.dest_path.empty())
        _process_file(event.dest_path);
}

void PDFFolderHandler::on_changed(const DirectoryEvent& event)
{
    if (event.is_directory || cancelled() || !has_pdf_suffix(event.path))
        return;
    // Only a version other than the one last reported is news: the writes of a file still
    // being waited for, or the close of one just reported, are not.
    const auto reported = _reported.find(event.path);
    if (reported != _reported.end() && same_version(reported->second, _probe(event.path)))
        return;
    _process_file(event.path);
}

void PDFFolderHandler::_process_file(const std::string& path)
{
    if (cancelled() || !has_pdf_suffix(path))
        return;
    const double now = _clock();
    const auto seen = _last_processed.find(path);
    if (seen != _last_processed.end() && now - seen->second < DEBOUNCE_SECONDS) {
        const auto reported = _reported.find(path);
        if (reported != _reported.end() && !_waiting.contains(path))
            _rechecks[path] = Recheck{seen->second + DEBOUNCE_SECONDS, reported->second};
        return;
    }
    _rechecks.erase(path);
    // Recorded before the pause: the window counts from the acceptance.
    _last_processed[path] = now;
    // Already waiting for this file: it is reported once, when complete.
    if (_waiting.contains(path))
        return;

    FileSnapshot before = _probe(path);
    if (!pause(PAUSE_SECONDS))
        return;
    FileSnapshot after = _probe(path);
    if (!looks_complete(before, after) && !denied_at_rest(before, after) && may_be_done(after)) {
        // Written during the pause and at rest now, as a file copied in at the moment of its
        // event is: one more look here keeps it in its turn before the events behind it.
        if (!pause(PAUSE_SECONDS))
            return;
        before = after;
        after = _probe(path);
    }
    if (ready(before, after)) {
        report(path);
        return;
    }
    _waiting.track(path, after, now);
}

int PDFFolderHandler::idle_timeout_ms()
{
    if (cancelled() || (_waiting.empty() && _rechecks.empty()))
        return -1;
    double wait = _waiting.empty() ? -1 : _waiting.seconds_to_next_look();
    const double now = _clock();
    for (const auto& [path, recheck] : _rechecks) {
        const double until = std::max(0.0, recheck.due - now);
        wait = wait < 0 ? until : std::min(wait, until);
    }
    return static_cast<int>(std::ceil(wait * 1000.0));
}

void PDFFolderHandler::recheck_due_files()
{
    const double now = _clock();
    std::vector<std::string> changed;
    for (auto it = _rechecks.begin(); it != _rechecks.end();) {
        if (it->second.due > now) {
            ++it;
            continue;
        }
        const FileSnapshot current = _probe(it->first);
        const FileSnapshot& was = it->second.reported;
        if (current.present && !same_version(current, was))
            changed.push_back(it->first);
        it = _rechecks.erase(it);
    }
    for (const std::string& path : changed) {
        if (cancelled())
            return;
        _process_file(path);
    }
}

void PDFFolderHandler::on_idle()
{
    if (cancelled())
        return;
    recheck_due_files();
    if (cancelled())
        return;
    const double now = _clock();
    for (const CompletionTracker::Look& look : _waiting.look()) {
        if (look.vanished) {
            // Renamed away or deleted. Within the debounce window a new creation would be
            // dropped as a repeat, so the file is still looked for until the window ends.
            if (now - _last_processed[look.path] >= DEBOUNCE_SECONDS)
                _waiting.remove(look.path);
            continue;
        }
        // Events of the same arrival that queued during the wait are repeats.
        _last_processed[look.path] = _clock();
        report(look.path);
        if (cancelled())
            return;
    }
}

void PDFFolderHandler::on_folder_lost(const std::string& reason)
{
    _waiting.clear();
    _rechecks.clear();
    if (!cancelled() && folder_lost)
        folder_lost(reason);
}

void PDFFolderHandler::on_folder_back()
{
    if (!cancelled() && folder_back)
        folder_back();
}

void PDFFolderHandler::cancel()
{
    {
        std::lock_guard<std::mutex> lock(_cancel_mutex);
        _cancelled.store(true);
    }
    _cancel_cv.notify_all();
}

bool PDFFolderHandler::pause(double seconds)
{
    if (_sleeper)
        return _sleeper(seconds) && !cancelled();
    std::unique_lock<std::mutex> lock(_cancel_mutex);
    const auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    return !_cancel_cv.wait_for(lock, span, [this] { return _cancelled.load(); });
}

void PDFFolderHandler::report(const std::string& path)
{
    if (cancelled())
        return;
    _reported[path] = _probe(path);
    if (callback)
        callback(path);
}

}  // namespace velmaris
