// Windows directory watcher on ReadDirectoryChangesW (overlapped, one event thread).
#include "directory_watcher.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <windows.h>

#include "win32_text.h"

namespace velmaris {

namespace {

std::string watch_failure_reason(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED: return "klasör okunamıyor (erişim izni yok)";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "klasör bulunamadı";
    case ERROR_DIRECTORY: return "bu yol bir klasör değil";
    default: return "sistem hatası: " + win32::system_message(error) + " (kod " + std::to_string(error) + ")";
    }
}

std::string join_entry(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + "\\" + name;
}

bool is_directory_now(const std::string& path)
{
    const DWORD attrs = GetFileAttributesW(win32::to_wide(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder is looked for again now and then: Windows does not end a watch whose folder
// was renamed or deleted, and the paths built from its old name would be wrong.
constexpr DWORD FOLDER_CHECK_MS = 1000;

class Win32DirectoryWatcher final : public DirectoryWatcher {
public:
    Win32DirectoryWatcher() : _buffer(64 * 1024 / sizeof(DWORD)) {}

    ~Win32DirectoryWatcher() override
    {
        stop();
        join();
        release_directory();
        if (_io_event)
            CloseHandle(_io_event);
        if (_stop_event)
            CloseHandle(_stop_event);
    }

    void watch(const std::string& folder, DirectoryEventHandler& handler) override
    {
        if (_dir != INVALID_HANDLE_VALUE)
            throw std::runtime_error("klasör zaten izleniyor");
        _wide_folder = win32::to_wide(folder);
        const DWORD attrs = GetFileAttributesW(_wide_folder.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES)
            throw std::runtime_error(watch_failure_reason(GetLastError()));
        if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0)
            throw std::runtime_error(watch_failure_reason(ERROR_DIRECTORY));
        _io_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        _stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!_io_event || !_stop_event)
            throw std::runtime_error(watch_failure_reason(GetLastError()));
        if (_stop.load())
            SetEvent(_stop_event);
        _dir = CreateFileW(_wide_folder.c_str(), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (_dir == INVALID_HANDLE_VALUE)
            throw std::runtime_error(watch_failure_reason(GetLastError()));
        // The first read is issued here: from now on the system keeps the changes for us.
        if (!issue_read()) {
            const DWORD error = GetLastError();
            release_directory();
            throw std::runtime_error(watch_failure_reason(error));
        }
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
        if (_stop_event)
            SetEvent(_stop_event);
    }

    void join() override
    {
        if (_thread.joinable())
            _thread.join();
    }

    bool is_alive() const override { return _alive.load(); }

private:
    bool issue_read()
    {
        ResetEvent(_io_event);
        _overlapped = OVERLAPPED{};
        _overlapped.hEvent = _io_event;
        _read_pending = ReadDirectoryChangesW(_dir, _buffer.data(), static_cast<DWORD>(_buffer.size() * sizeof(DWORD)),
                                              FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME,
                                              nullptr, &_overlapped, nullptr) != 0;
        return _read_pending;
    }

    // Event thread, or the destructor once the thread has ended.
    void release_directory()
    {
        if (_dir == INVALID_HANDLE_VALUE)
            return;
        if (_read_pending) {
            DWORD bytes = 0;
            CancelIoEx(_dir, &_overlapped);
            GetOverlappedResult(_dir, &_overlapped, &bytes, TRUE);
            _read_pending = false;
        }
        CloseHandle(_dir);
        _dir = INVALID_HANDLE_VALUE;
    }

    // Event thread: the folder still lies at its path and is not waiting for its deletion
    // (which our open handle holds back).
    bool folder_still_there() const
    {
        const DWORD attrs = GetFileAttributesW(_wide_folder.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return false;
        FILE_STANDARD_INFO info{};
        if (GetFileInformationByHandleEx(_dir, FileStandardInfo, &info, sizeof info) && info.DeletePending)
            return false;
        return true;
    }

    void run()
    {
        while (!_stop.load()) {
            int idle = -1;
            guarded([&] { idle = _handler->idle_timeout_ms(); });
            const DWORD timeout = idle < 0 ? FOLDER_CHECK_MS : std::min<DWORD>(static_cast<DWORD>(idle), FOLDER_CHECK_MS);
            const HANDLE handles[2] = {_stop_event, _io_event};
            const DWORD r = WaitForMultipleObjects(2, handles, FALSE, timeout);
            if (_stop.load() || r == WAIT_OBJECT_0)
                break;
            if (r == WAIT_OBJECT_0 + 1) {
                DWORD bytes = 0;
                const BOOL ok = GetOverlappedResult(_dir, &_overlapped, &bytes, FALSE);
                _read_pending = false;
                // A full buffer (no data, or ERROR_NOTIFY_ENUM_DIR) loses the changes; the watch goes on.
                if (!ok && GetLastError() != ERROR_NOTIFY_ENUM_DIR)
                    break;
                const std::vector<DWORD> batch(_buffer.begin(), _buffer.begin() + (ok ? (bytes + 3) / 4 : 0));
                const bool reading = issue_read();
                if (!folder_still_there())
                    break;
                if (ok && bytes > 0)
                    dispatch(reinterpret_cast<const BYTE*>(batch.data()), bytes);
                if (!reading)
                    break;
            } else if (r == WAIT_TIMEOUT) {
                if (!folder_still_there())
                    break;
            } else {
                break;
            }
            if (!_stop.load())
                guarded([this] { _handler->on_idle(); });
        }
        release_directory();
        _alive.store(false);
    }

    void dispatch(const BYTE* data, DWORD size)
    {
        constexpr DWORD header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
        for (DWORD offset = 0; offset + header <= size;) {
            FILE_NOTIFY_INFORMATION info;
            std::memcpy(&info, data + offset, header);
            if (offset + header + info.FileNameLength > size)
                break;
            std::wstring name(info.FileNameLength / sizeof(WCHAR), L'\0');
            std::memcpy(name.data(), data + offset + header, name.size() * sizeof(WCHAR));
            const std::string path = join_entry(_folder, win32::to_utf8(name));
            if (_stop.load())
                return;
            switch (info.Action) {
            case FILE_ACTION_ADDED:
                deliver_created(path);
                break;
            case FILE_ACTION_RENAMED_OLD_NAME:
                _old_name = path;
                break;
            case FILE_ACTION_RENAMED_NEW_NAME:
                if (_old_name.empty()) {
                    deliver_created(path);
                } else {
                    const DirectoryEvent event{_old_name, is_directory_now(path), path};
                    _old_name.clear();
                    guarded([&] { _handler->on_moved(event); });
                    after_event();
                }
                break;
            default:
                break;
            }
            if (info.NextEntryOffset == 0)
                break;
            offset += info.NextEntryOffset;
        }
    }

    void deliver_created(const std::string& path)
    {
        const DirectoryEvent event{path, is_directory_now(path), std::string()};
        guarded([&] { _handler->on_created(event); });
        after_event();
    }

    // Files the handler waits for are looked at between queued events too.
    void after_event()
    {
        if (!_stop.load())
            guarded([this] { _handler->on_idle(); });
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

    std::string _folder;
    std::wstring _wide_folder;
    DirectoryEventHandler* _handler = nullptr;
    HANDLE _dir = INVALID_HANDLE_VALUE;
    HANDLE _io_event = nullptr;
    HANDLE _stop_event = nullptr;
    OVERLAPPED _overlapped{};
    bool _read_pending = false;
    std::vector<DWORD> _buffer;  // DWORD-aligned, as the call requires
    std::string _old_name;       // event thread only
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _alive{false};
};

}  // namespace

std::unique_ptr<DirectoryWatcher> make_directory_watcher()
{
    return std::make_unique<Win32DirectoryWatcher>();
}

}  // namespace velmaris
