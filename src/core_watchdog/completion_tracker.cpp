#include "core_watchdog/completion_tracker.h"

#include <algorithm>
#include <chrono>

namespace velmaris {

namespace {

double steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CompletionTracker::CompletionTracker(Clock clock, Probe probe)
    : _clock(clock ? std::move(clock) : Clock(steady_seconds)), _probe(probe ? std::move(probe) : Probe(probe_file))
{
}

void CompletionTracker::track(const std::string& path, const FileProbe& last, double since)
{
    if (contains(path))
        return;
    const double now = _clock();
    _files.push_back(Entry{path, last, since, now + LOOK_SECONDS, last.version.size > 0, now});
}

bool CompletionTracker::contains(const std::string& path) const
{
    return std::any_of(_files.begin(), _files.end(), [&](const Entry& e) { return e.path == path; });
}

bool CompletionTracker::remove(const std::string& path)
{
    const auto it = std::find_if(_files.begin(), _files.end(), [&](const Entry& e) { return e.path == path; });
    if (it == _files.end())
        return false;
    _files.erase(it);
    return true;
}

double CompletionTracker::seconds_to_next_look() const
{
    if (_files.empty())
        return -1;
    double next = _files.front().next_look;
    for (const Entry& e : _files)
        next = std::min(next, e.next_look);
    // An overdue entry gives a negative difference; it becomes 0 so that it cannot be taken for
    // the -1 of an empty list.
    return std::clamp(next - _clock(), 0.0, LOOK_SECONDS);
}

std::vector<CompletionTracker::Look> CompletionTracker::look()
{
    std::vector<Look> looks;
    const double now = _clock();
    for (std::size_t i = 0; i < _files.size();) {
        Entry& e = _files[i];
        if (e.next_look > now) {
            ++i;
            continue;
        }
        const FileProbe current = _probe(e.path);
        e.had_content = e.had_content || current.version.size > 0;
        const bool left_empty = !e.had_content && empty_and_idle(current) && now - e.since >= EMPTY_FILE_SECONDS;
        if (current.present != e.last.present || !same_size_and_time(current.version, e.last.version))
            e.rest_since = now;
        const bool finished = looks_complete(e.last, current) &&
            (current.pdf_end || now - e.rest_since >= UNFINISHED_PDF_QUIET_SECONDS);
        if (now - e.since >= LIMIT_SECONDS || finished || denied_at_rest(e.last, current) || left_empty) {
            looks.push_back(Look{e.path, true, false});
            _files.erase(_files.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (!current.present)
            looks.push_back(Look{e.path, false, true});
        e.last = current;
        e.next_look = now + LOOK_SECONDS;
        ++i;
    }
    return looks;
}

}  // namespace velmaris
