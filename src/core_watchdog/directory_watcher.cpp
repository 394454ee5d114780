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

DirectoryWatcher::DirectoryWatcher(std::unique_ptr<FolderEventSource> source) : _source(std::move(source)) {}

DirectoryWatcher::~DirectoryWatcher()
{
    stop();
    join();
}

void DirectoryWatcher::watch(const std::string& folder, DirectoryEventHandler& handler)
{
    if (_handler)
        throw std::runtime_error("klasör zaten izleniyor");
    _source->open(folder);
    _handler = &handler;
}

void DirectoryWatcher::start()
{
    if (!_handler)
        throw std::runtime_error("izlenecek klasör verilmedi");
    if (_thread.joinable())
        return;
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
    _stop.store(true);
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
        int idle = -1;
        guarded([&] { idle = _handler->idle_timeout_ms(); });
        events.clear();
        const bool watching = _source->read_events(idle, events);
        for (const DirectoryEvent& event : events) {
            if (_stop.load())
                break;
            deliver(event);
        }
        if (!watching || _stop.load())
            break;
        guarded([this] { _handler->on_idle(); });
    }
    _alive.store(false);
}

void DirectoryWatcher::deliver(const DirectoryEvent& event)
{
    if (event.dest_path.empty())
        guarded([&] { _handler->on_created(event); });
    else
        guarded([&] { _handler->on_moved(event); });
    // Files the handler waits for are looked at between queued events too.
    if (!_stop.load())
        guarded([this] { _handler->on_idle(); });
}

std::unique_ptr<DirectoryWatcher> make_directory_watcher()
{
    return std::make_unique<DirectoryWatcher>(make_folder_event_source());
}

}  // namespace velmaris
