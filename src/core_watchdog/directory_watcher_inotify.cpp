// The folder's changes on Linux, from inotify.
#include "directory_watcher.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>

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
    // Keeps a folder given as "/" from turning the entry "a" into "//a".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

class InotifySource final : public FolderEventSource {
public:
    ~InotifySource() override
    {
        release_folder();
        if (_wake >= 0)
            ::close(_wake);
    }

    void open(const std::string& folder) override
    {
        if (_inotify >= 0)
            throw std::runtime_error("klasör zaten izleniyor");
        // The wake stays for the source's life: wake() may run on another thread at any time.
        if (_wake < 0) {
            _wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (_wake < 0)
                throw std::runtime_error(watch_failure_reason(errno));
        }
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error(watch_failure_reason(errno));
        // Writes and permission changes too: a file written over in place is a new version.
        const uint32_t mask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
            IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        if (inotify_add_watch(fd, folder.c_str(), mask) < 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error(watch_failure_reason(error));
        }
        _inotify = fd;
        _folder = folder;
    }

    bool read_events(int timeout_ms, std::vector<DirectoryEvent>& events) override
    {
        if (_inotify < 0)
            return false;
        pollfd fds[2] = {{_inotify, POLLIN, 0}, {_wake, POLLIN, 0}};
        int r = 0;
        // A signal restarts the wait with the full timeout.
        do
            r = ::poll(fds, 2, timeout_ms);
        while (r < 0 && errno == EINTR);
        if (r < 0)
            return release_folder();
        // The eventfd is not read back, so after one wake each later call also returns here at
        // once, without reading changes.
        if (fds[1].revents != 0)
            return true;  // woken: the watcher looks at why
        // release_folder returns false, so it runs only when the folder is gone and its result
        // becomes the answer. Changes already appended stay in events.
        if (fds[0].revents & POLLIN)
            return read_batch(events) || release_folder();
        // A timeout leaves revents at 0 and counts as still watching.
        return (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 || release_folder();
    }

    void wake() override
    {
        if (_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(_wake, &one, sizeof one);
        }
    }

private:
    // Lets go of the folder once its watch has ended, so that it can be opened anew; false.
    bool release_folder()
    {
        if (_inotify >= 0)
            ::close(_inotify);
        _inotify = -1;
        // Halves noted under the old descriptor must not be paired with cookies from a new one.
        _moved_from.clear();
        return false;
    }

    // False once the watched folder has been removed, renamed or unmounted.
    bool read_batch(std::vector<DirectoryEvent>& events)
    {
        ++_batch;
        // Aligned because the records are read in place through a cast pointer.
        alignas(inotify_event) char buffer[64 * 1024];
        bool folder_alive = true;
        for (;;) {
            const ssize_t n = ::read(_inotify, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // A negative n here is normally EAGAIN: the queue is empty.
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                // Advanced before the checks below, so that continue cannot repeat a record. len
                // counts the name with its padding: a 16-byte header and a len of 16 move at by
                // 32.
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                    folder_alive = false;
                // Once the folder has gone, later records are skipped, as paths built from its old
                // name could be wrong. A len of 0 means the record is about the folder itself and
                // has no name.
                if (!folder_alive || ev->len == 0)
                    continue;
                translate(*ev, events);
            }
        }
        // A move whose other half has not come with this batch or the one before left the folder.
        for (auto it = _moved_from.begin(); it != _moved_from.end();)
            it = it->second.batch + 1 < _batch ? _moved_from.erase(it) : std::next(it);
        return folder_alive;
    }

    void translate(const inotify_event& ev, std::vector<DirectoryEvent>& events)
    {
        const bool is_dir = (ev.mask & IN_ISDIR) != 0;
        std::string path = join_entry(_folder, ev.name);
        if (ev.mask & IN_CREATE) {
            events.push_back({std::move(path), is_dir, {}});
        } else if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
            // A write comes as many of these; the same entry's last one serves for them all.
            if (events.empty() || !events.back().changed || events.back().path != path)
                events.push_back({std::move(path), is_dir, {}, true});
        } else if (ev.mask & IN_MOVED_FROM) {
            _moved_from[ev.cookie] = MovedFrom{std::move(path), _batch};
        } else if (ev.mask & IN_MOVED_TO) {
            const auto from = _moved_from.find(ev.cookie);
            if (from == _moved_from.end()) {
                events.push_back({std::move(path), is_dir, {}});  // moved in from another folder
            } else {
                events.push_back({std::move(from->second.path), is_dir, std::move(path)});
                _moved_from.erase(from);
            }
        }
    }

    // batch is the round in which the half was noted. One from round 5 survives the end of round
    // 6, as 5 + 1 < 6 is false, and is dropped at the end of round 7. This leaves time for a pair
    // split between two reads.
    struct MovedFrom {
        std::string path;
        std::uint64_t batch = 0;
    };

    int _inotify = -1;
    int _wake = -1;
    std::string _folder;
    // Event thread only.
    std::map<uint32_t, MovedFrom> _moved_from;
    std::uint64_t _batch = 0;
};

}  // namespace

std::unique_ptr<FolderEventSource> make_folder_event_source()
{
    return std::make_unique<InotifySource>();
}

}  // namespace velmaris
