// The watcher's thread and its handler calls; the system's part comes from its source.
#include "directory_watcher.h"

#include <stdexcept>

namespace velmaris {

namespace {

// A failing handler call must not end the event thread (nor the program).
template <typename F>
void guarded(F&& f)
{
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

DirectoryWatcher::DirectoryWatcher(std::unique_ptr<FolderEventSource> source, std::chrono::milliseconds retry_interval)
    : _source(std::move(source)), _retry_interval(retry_interval)
{
}

DirectoryWatcher::~DirectoryWatcher()
{
    // stop has to come first: with an idle time of -1 the thread may wait without limit, and join
    // would then never return.
    stop();
    join();
}

void DirectoryWatcher::watch(const std::string& folder, DirectoryEventHandler& handler)
{
    if (_handler)
        throw std::runtime_error("klasör zaten izleniyor");
    // Opened before the fields are set: if this throws, _handler is still null and watch can be
    // called again.
    _source->open(folder);
    _folder = folder;
    _handler = &handler;
}

void DirectoryWatcher::start()
{
    if (!_handler)
        throw std::runtime_error("izlenecek klasör verilmedi");
    if (_thread.joinable())
        return;
    // Set before the thread exists. Set afterwards, it could overwrite the false of a run that has
    // already ended.
    _alive.store(true);
    try {
        _thread = std::thread([this] { run(); });
    } catch (const std::exception& e) {
        _alive.store(false);
        throw std::runtime_error(std::string("izleme iş parçacığı başlatılamadı: ") + e.what());
    }
}

void DirectoryWatcher::stop()
{
    {
        // The flag changes under the mutex so that wait_retry_interval cannot test it, miss the
        // notification and then sleep through a whole interval.
        std::lock_guard<std::mutex> lock(_stop_mutex);
        _stop.store(true);
    }
    _stop_cv.notify_all();
    // The thread may be waiting in read_events instead, which the condition variable does not
    // reach.
    _source->wake();
}

void DirectoryWatcher::join()
{
    if (_thread.joinable())
        _thread.join();
}

bool DirectoryWatcher::is_alive() const { return _alive.load(); }

void DirectoryWatcher::run()
{
    std::vector<DirectoryEvent> events;
    while (!_stop.load()) {
        // Stays -1 when the handler throws, so the thread then waits for events only.
        int idle = -1;
        guarded([&] { idle = _handler->idle_timeout_ms(); });
        events.clear();
        const bool watching = _source->read_events(idle, events);
        // Events read before the watch ended are still delivered, ahead of on_folder_lost.
        for (const DirectoryEvent& event : events) {
            if (_stop.load())
                break;
            deliver(event);
        }
        if (_stop.load() || (!watching && !watch_again()))
            break;
        guarded([this] { _handler->on_idle(); });
    }
    _alive.store(false);
}

bool DirectoryWatcher::watch_again()
{
    std::string reason = try_open();
    const bool reopened = reason.empty();
    // Made again at once (or a blip): still a gap in which changes went unseen.
    if (reopened)
        reason = "klasörün izlenmesi kesildi";
    guarded([&] { _handler->on_folder_lost(reason); });
    // After a failed first try, each further try follows a full wait. After a quick success the
    // wait depends on the last return: with an interval of 5000 ms, a folder back at 10 s and lost
    // at 12 s waits 5 s, while one lost at 16 s goes on at once. The new watch is already open
    // during that wait.
    if (!reopened) {
        do {
            if (!wait_retry_interval())
                return false;
        } while (!try_open().empty());
    } else if (_last_back && std::chrono::steady_clock::now() - *_last_back < _retry_interval &&
               !wait_retry_interval()) {
        // A watch that keeps ending as soon as it is open must not spin.
        return false;
    }
    if (_stop.load())
        return false;
    _last_back = std::chrono::steady_clock::now();
    guarded([this] { _handler->on_folder_back(); });
    return true;
}

std::string DirectoryWatcher::try_open()
{
    try {
        _source->open(_folder);
        return {};
    } catch (const std::exception& e) {
        const std::string reason = e.what();
        // An empty string means success to the callers, so an exception without text needs a
        // reason of its own.
        return reason.empty() ? std::string("bilinmeyen hata") : reason;
    } catch (...) {
        return "bilinmeyen hata";
    }
}

bool DirectoryWatcher::wait_retry_interval()
{
    std::unique_lock<std::mutex> lock(_stop_mutex);
    // wait_for returns the predicate's value, so a stop gives false here and an elapsed interval
    // gives true.
    return !_stop_cv.wait_for(lock, _retry_interval, [this] { return _stop.load(); });
}

void DirectoryWatcher::deliver(const DirectoryEvent& event)
{
    if (event.changed)
        guarded([&] { _handler->on_changed(event); });
    else if (event.dest_path.empty())
        guarded([&] { _handler->on_created(event); });
    else
        guarded([&] { _handler->on_moved(event); });
    // Files the handler waits for are looked at between queued events too.
    if (!_stop.load())
        guarded([this] { _handler->on_idle(); });
}

std::unique_ptr<DirectoryWatcher> make_directory_watcher(std::chrono::milliseconds retry_interval)
{
    return std::make_unique<DirectoryWatcher>(make_folder_event_source(), retry_interval);
}

}  // namespace velmaris
