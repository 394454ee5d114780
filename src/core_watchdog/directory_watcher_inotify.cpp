// Linux directory watcher on inotify.
#include "directory_watcher.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace velmaris {

namespace {

std::string watch_failure_reason(int error)
{
    switch (error) {
    case EACCES: return "klasör okunamıyor (erişim izni yok)";
    case ENOENT: return "klasör bulunamadı";
    case ENOTDIR: return "bu yol bir klasör değil";
    case ENOSPC:
    case EMFILE:
    case ENFILE: return "sistemin klasör izleme sınırı doldu";
    default: return std::string("sistem hatası: ") + std::strerror(error);
    }
}

std::string join_entry(const std::string& folder, const char* name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

class InotifyDirectoryWatcher final : public DirectoryWatcher {
public:
    ~InotifyDirectoryWatcher() override
    {
        stop();
        join();
        if (_inotify >= 0)
            ::close(_inotify);
        if (_wake >= 0)
            ::close(_wake);
    }

    void watch(const std::string& folder, DirectoryEventHandler& handler) override
    {
        if (_inotify >= 0)
            throw std::runtime_error("klasör zaten izleniyor");
        _inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (_inotify < 0)
            throw std::runtime_error(watch_failure_reason(errno));
        _wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (_wake < 0)
            throw std::runtime_error(watch_failure_reason(errno));
        const uint32_t mask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        if (inotify_add_watch(_inotify, folder.c_str(), mask) < 0)
            throw std::runtime_error(watch_failure_reason(errno));
        _folder = folder;
        _handler = &handler;
    }

    void start() override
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

    void stop() override
    {
        _stop.store(true);
        if (_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(_wake, &one, sizeof one);
        }
    }

    void join() override
    {
        if (_thread.joinable())
            _thread.join();
    }

    bool is_alive() const override { return _alive.load(); }

private:
    void run()
    {
        while (!_stop.load()) {
            pollfd fds[2] = {{_inotify, POLLIN, 0}, {_wake, POLLIN, 0}};
            const int r = ::poll(fds, 2, guarded_idle_timeout());
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (_stop.load() || fds[1].revents != 0)
                break;
            if (fds[0].revents & POLLIN) {
                if (!read_events())
                    break;  // the folder itself is gone or renamed
            } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                break;
            }
            if (!_stop.load())
                guarded([this] { _handler->on_idle(); });
        }
        _alive.store(false);
    }

    // False once the watched folder has been removed, renamed or unmounted.
    bool read_events()
    {
        ++_batch;
        alignas(inotify_event) char buffer[64 * 1024];
        bool folder_alive = true;
        for (;;) {
            const ssize_t n = ::read(_inotify, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                    folder_alive = false;
                if (!folder_alive || _stop.load() || ev->len == 0)
                    continue;
                dispatch(*ev);
            }
        }
        // A move whose other half has not come with this batch or the one before left the folder.
        for (auto it = _moved_from.begin(); it != _moved_from.end();)
            it = it->second.batch + 1 < _batch ? _moved_from.erase(it) : std::next(it);
        return folder_alive;
    }

    void dispatch(const inotify_event& ev)
    {
        const bool is_dir = (ev.mask & IN_ISDIR) != 0;
        const std::string path = join_entry(_folder, ev.name);
        if (ev.mask & IN_CREATE) {
            deliver_created(path, is_dir);
        } else if (ev.mask & IN_MOVED_FROM) {
            _moved_from[ev.cookie] = MovedFrom{path, _batch};
        } else if (ev.mask & IN_MOVED_TO) {
            const auto from = _moved_from.find(ev.cookie);
            if (from == _moved_from.end()) {
                deliver_created(path, is_dir);  // moved in from another folder
            } else {
                DirectoryEvent event{from->second.path, is_dir, path};
                _moved_from.erase(from);
                guarded([&] { _handler->on_moved(event); });
                after_event();
            }
        }
    }

    void deliver_created(const std::string& path, bool is_dir)
    {
        const DirectoryEvent event{path, is_dir, std::string()};
        guarded([&] { _handler->on_created(event); });
        after_event();
    }

    // Files the handler waits for are looked at between queued events too.
    void after_event()
    {
        if (!_stop.load())
            guarded([this] { _handler->on_idle(); });
    }

    int guarded_idle_timeout()
    {
        int ms = -1;
        guarded([&] { ms = _handler->idle_timeout_ms(); });
        return ms;
    }

    // A failing handler call must not end the event thread (nor the program).
    template <typename F>
    static void guarded(F&& f)
    {
        try {
            f();
        } catch (...) {
        }
    }

    struct MovedFrom {
        std::string path;
        std::uint64_t batch = 0;
    };

    int _inotify = -1;
    int _wake = -1;
    std::string _folder;
    DirectoryEventHandler* _handler = nullptr;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _alive{false};
    // Event thread only.
    std::map<uint32_t, MovedFrom> _moved_from;
    std::uint64_t _batch = 0;
};

}  // namespace

std::unique_ptr<DirectoryWatcher> make_directory_watcher()
{
    return std::make_unique<InotifyDirectoryWatcher>();
}

}  // namespace velmaris
