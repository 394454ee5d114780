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
bool may_be_done(const FileProbe& s)
{
    return s.present && s.version.size > 0 && s.readable && !s.in_use;
}

// Ready for its job now: at rest and finished as a PDF, or refused to us (its job says so).
bool ready(const FileProbe& before, const FileProbe& after)
{
    return (looks_complete(before, after) && after.pdf_end) || denied_at_rest(before, after);
}

bool same_version(const FileProbe& a, const FileProbe& b)
{
    return a.present == b.present && same_size_and_time(a.version, b.version) && a.access_denied == b.access_denied;
}

}  // namespace

PDFFolderHandler::PDFFolderHandler(Callback callback)
    : PDFFolderHandler(std::move(callback), wall_clock_seconds, probe_file)
{
}

PDFFolderHandler::PDFFolderHandler(Callback callback, Clock clock, Probe probe)
    : callback(std::move(callback)),
      _clock(clock ? std::move(clock) : Clock(wall_clock_seconds)),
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
    if (_waiting.contains(path) || in_pause(path))
        return;
    // The pause is a look due later, not a sleep: the pauses of files arriving together
    // run side by side, and the events behind this one are taken at once.
    _pausing.push_back(Pause{path, _probe(path), now, now + PAUSE_SECONDS, false});
}

bool PDFFolderHandler::in_pause(const std::string& path) const
{
    return std::any_of(_pausing.begin(), _pausing.end(), [&](const Pause& p) { return p.path == path; });
}

void PDFFolderHandler::end_due_pauses()
{
    const double now = _clock();
    // In the order the files came; a file may be looked at once more, further down.
    for (std::size_t i = 0; i < _pausing.size() && !cancelled();) {
        if (_pausing[i].due > now) {
            ++i;
            continue;
        }
        Pause p = std::move(_pausing[i]);
        _pausing.erase(_pausing.begin() + static_cast<std::ptrdiff_t>(i));
        const FileProbe after = _probe(p.path);
        if (ready(p.before, after)) {
            report(p.path);
        } else if (!p.looked_again && !looks_complete(p.before, after) && !denied_at_rest(p.before, after) &&
                   may_be_done(after)) {
            // Written during the pause and at rest now, as a file copied in at the moment of
            // its event is: one more look, half a second on.
            _pausing.push_back(Pause{p.path, after, p.accepted, now + PAUSE_SECONDS, true});
        } else {
            _waiting.track(p.path, after, p.accepted);
        }
    }
}

int PDFFolderHandler::idle_timeout_ms()
{
    if (cancelled() || (_waiting.empty() && _rechecks.empty() && _pausing.empty()))
        return -1;
    double wait = _waiting.empty() ? -1 : _waiting.seconds_to_next_look();
    const double now = _clock();
    for (const Pause& p : _pausing) {
        const double until = std::max(0.0, p.due - now);
        wait = wait < 0 ? until : std::min(wait, until);
    }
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
        const FileProbe current = _probe(it->first);
        const FileProbe& was = it->second.reported;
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
    end_due_pauses();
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
    _pausing.clear();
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

void PDFFolderHandler::cancel() { _cancelled.store(true); }

void PDFFolderHandler::report(const std::string& path)
{
    if (cancelled())
        return;
    _reported[path] = _probe(path);
    if (callback)
        callback(path);
}

}  // namespace velmaris
