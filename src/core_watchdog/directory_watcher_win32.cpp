// The folder's changes on Windows, from ReadDirectoryChangesW (overlapped).
#include "directory_watcher.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <windows.h>

#include "core_win32/win32_text.h"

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
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_SEM_TIMEOUT: return "ağ klasörüne ulaşılamıyor";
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

// Every so often the handle is let go and the folder opened anew by its path. An open handle
// holds back the folder's deletion, and where the system does not show that deletion as
// pending (Wine; some file servers) the folder would look alive for as long as it is watched,
// and no pending read completes when it goes. What changed while no handle was open is
// found by listing the folder before and after.
constexpr ULONGLONG FOLDER_RENEW_MS = 2000;

// Names, and writes and permission changes too: a file written over in place is a new version.
constexpr DWORD NOTIFY_FILTER = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
    FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY;

class Win32Source final : public FolderEventSource {
public:
    Win32Source() : _buffer(64 * 1024 / sizeof(DWORD)) {}

    ~Win32Source() override
    {
        release_directory();
        if (_io_event)
            CloseHandle(_io_event);
        if (_wake_event)
            CloseHandle(_wake_event);
    }

    void open(const std::string& folder) override
    {
        if (_dir != INVALID_HANDLE_VALUE)
            throw std::runtime_error("klasör zaten izleniyor");
        _wide_folder = win32::to_wide(folder);
        const DWORD attrs = GetFileAttributesW(_wide_folder.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES)
            throw std::runtime_error(watch_failure_reason(GetLastError()));
        if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0)
            throw std::runtime_error(watch_failure_reason(ERROR_DIRECTORY));
        if (!_io_event)
            _io_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!_wake_event)
            _wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!_io_event || !_wake_event)
            throw std::runtime_error(watch_failure_reason(GetLastError()));
        // The first read is issued here: from now on the system keeps the changes for us.
        const DWORD error = open_directory();
        if (error != ERROR_SUCCESS)
            throw std::runtime_error(watch_failure_reason(error));
        _folder = folder;
        _renew_at = GetTickCount64() + FOLDER_RENEW_MS;
    }

    bool read_events(int timeout_ms, std::vector<DirectoryEvent>& events) override
    {
        if (_dir == INVALID_HANDLE_VALUE)
            return false;
        if (GetTickCount64() >= _renew_at) {
            if (!renew(events))
                return false;
            if (!events.empty())
                return true;
        }
        const DWORD timeout =
            timeout_ms < 0 ? FOLDER_CHECK_MS : std::min<DWORD>(static_cast<DWORD>(timeout_ms), FOLDER_CHECK_MS);
        const HANDLE handles[2] = {_wake_event, _io_event};
        const DWORD r = WaitForMultipleObjects(2, handles, FALSE, timeout);
        if (r == WAIT_OBJECT_0)
            return true;  // woken: the watcher looks at why
        if (r == WAIT_TIMEOUT)
            return still_watching();
        if (r != WAIT_OBJECT_0 + 1)
            return end_watch();

        DWORD bytes = 0;
        const BOOL ok = GetOverlappedResult(_dir, &_overlapped, &bytes, FALSE);
        _read_pending = false;
        // A full buffer (no data, or ERROR_NOTIFY_ENUM_DIR) loses the changes; the watch goes on.
        // Any other failure (ERROR_ACCESS_DENIED for a folder being deleted, a share gone,
        // the handle no longer valid) ends the watch, as the folder's removal does.
        if (!ok && GetLastError() != ERROR_NOTIFY_ENUM_DIR)
            return end_watch();
        const std::vector<DWORD> batch(_buffer.begin(), _buffer.begin() + (ok ? (bytes + 3) / 4 : 0));
        const bool reading = issue_read();
        if (!still_watching())
            return false;
        if (ok && bytes > 0) {
            const std::size_t first = events.size();
            translate(reinterpret_cast<const BYTE*>(batch.data()), bytes, events);
            drop_listed(events, first);
        }
        return reading || end_watch();
    }

    void wake() override
    {
        if (_wake_event)
            SetEvent(_wake_event);
    }

private:
    // Opens the folder at its path and issues the first read; the error when it cannot.
    DWORD open_directory()
    {
        _dir = CreateFileW(_wide_folder.c_str(), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (_dir == INVALID_HANDLE_VALUE)
            return GetLastError();
        if (!issue_read()) {
            const DWORD error = GetLastError();
            release_directory();
            return error;
        }
        return ERROR_SUCCESS;
    }

    struct EntryState {
        ULONGLONG size = 0;
        ULONGLONG written = 0;
        bool is_directory = false;
    };
    using Listing = std::unordered_map<std::wstring, EntryState>;

    // The folder's entries; false when it cannot be listed.
    bool list_folder(Listing& out) const
    {
        const wchar_t last = _wide_folder.empty() ? L'\\' : _wide_folder.back();
        const std::wstring pattern = _wide_folder + (last == L'\\' || last == L'/' ? L"*" : L"\\*");
        WIN32_FIND_DATAW d;
        const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                             FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive root has not even "."
        do {
            const std::wstring name = d.cFileName;
            if (name == L"." || name == L"..")
                continue;
            out[name] = EntryState{(ULONGLONG(d.nFileSizeHigh) << 32) | d.nFileSizeLow,
                                   (ULONGLONG(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime,
                                   (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
        } while (FindNextFileW(find, &d));
        const DWORD error = GetLastError();
        FindClose(find);
        return error == ERROR_NO_MORE_FILES;
    }

    // Which object the handle is; nullopt where the file system gives no number.
    static std::optional<std::pair<DWORD, ULONGLONG>> identity(HANDLE handle)
    {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(handle, &info))
            return std::nullopt;
        const ULONGLONG index = (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        if (index == 0)
            return std::nullopt;
        return std::make_pair(info.dwVolumeSerialNumber, index);
    }

    // Lets go of the handle and opens the folder anew by its path: false when the folder is
    // gone by then (its deletion went through), or another folder lies at the path. The
    // changes the old handle still held, and the entries that came or changed while no
    // handle was open, are appended to events.
    bool renew(std::vector<DirectoryEvent>& events)
    {
        _renew_at = GetTickCount64() + FOLDER_RENEW_MS;
        _listed.clear();
        Listing before;
        if (!list_folder(before))
            return end_watch();
        const auto was = identity(_dir);
        const std::size_t first = events.size();
        if (_read_pending) {
            DWORD bytes = 0;
            CancelIoEx(_dir, &_overlapped);
            const BOOL ok = GetOverlappedResult(_dir, &_overlapped, &bytes, TRUE);
            _read_pending = false;
            if (ok && bytes > 0)
                translate(reinterpret_cast<const BYTE*>(_buffer.data()), bytes, events);
        }
        release_directory();
        if (open_directory() != ERROR_SUCCESS) {
            _old_name.clear();
            return false;
        }
        const auto now = identity(_dir);
        if (was && now && *was != *now)
            return end_watch();  // another folder at the path: ours went (the watcher says so)
        Listing after;
        if (!list_folder(after))
            return end_watch();
        std::unordered_set<std::string> told;
        for (std::size_t i = first; i < events.size(); ++i)
            told.insert(events[i].dest_path.empty() ? events[i].path : events[i].dest_path);
        for (const auto& [name, state] : after) {
            const auto old = before.find(name);
            const bool created = old == before.end();
            if (!created && old->second.size == state.size && old->second.written == state.written)
                continue;
            std::string path = join_entry(_folder, win32::to_utf8(name));
            if (told.count(path) == 0) {
                events.push_back({std::move(path), state.is_directory, {}, !created});
                if (created)
                    _listed.push_back(events.back().path);
            }
        }
        return true;
    }

    // An entry the listing found to be new, whose coming the new handle's first changes also
    // tell (it came after the read was issued and before the listing), is told once only.
    // (A change told twice does no harm: the version is looked at.)
    void drop_listed(std::vector<DirectoryEvent>& events, std::size_t first)
    {
        if (_listed.empty())
            return;
        for (std::size_t i = first; i < events.size();) {
            const DirectoryEvent& e = events[i];
            const auto same = e.dest_path.empty() && !e.changed ? std::find(_listed.begin(), _listed.end(), e.path)
                                                                 : _listed.end();
            if (same == _listed.end()) {
                ++i;
                continue;
            }
            _listed.erase(same);
            events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
        }
        _listed.clear();
    }

    bool issue_read()
    {
        ResetEvent(_io_event);
        _overlapped = OVERLAPPED{};
        _overlapped.hEvent = _io_event;
        _read_pending = ReadDirectoryChangesW(_dir, _buffer.data(), static_cast<DWORD>(_buffer.size() * sizeof(DWORD)),
                                              FALSE, NOTIFY_FILTER,
                                              nullptr, &_overlapped, nullptr) != 0;
        return _read_pending;
    }

    // The open handle would hold back the deletion of the folder: it goes as soon as the
    // watch ends, and the folder can then be opened anew.
    bool end_watch()
    {
        release_directory();
        _listed.clear();
        _old_name.clear();
        return false;
    }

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

    // The folder still lies at its path and is not waiting for its deletion (which our
    // open handle holds back); otherwise the watch ends.
    bool still_watching()
    {
        const DWORD attrs = GetFileAttributesW(_wide_folder.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return end_watch();
        FILE_STANDARD_INFO info{};
        if (GetFileInformationByHandleEx(_dir, FileStandardInfo, &info, sizeof info) && info.DeletePending)
            return end_watch();
        return true;
    }

    void translate(const BYTE* data, DWORD size, std::vector<DirectoryEvent>& events)
    {
        constexpr DWORD header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
        for (DWORD offset = 0; offset + header <= size;) {
            FILE_NOTIFY_INFORMATION info;
            std::memcpy(&info, data + offset, header);
            if (offset + header + info.FileNameLength > size)
                break;
            std::wstring name(info.FileNameLength / sizeof(WCHAR), L'\0');
            std::memcpy(name.data(), data + offset + header, name.size() * sizeof(WCHAR));
            std::string path = join_entry(_folder, win32::to_utf8(name));
            switch (info.Action) {
            case FILE_ACTION_ADDED:
                events.push_back({path, is_directory_now(path), {}});
                break;
            case FILE_ACTION_MODIFIED:
                // A write comes as several of these; the same entry's last one serves for them all.
                if (events.empty() || !events.back().changed || events.back().path != path)
                    events.push_back({path, is_directory_now(path), {}, true});
                break;
            case FILE_ACTION_RENAMED_OLD_NAME:
                _old_name = std::move(path);
                break;
            case FILE_ACTION_RENAMED_NEW_NAME:
                if (_old_name.empty()) {
                    events.push_back({path, is_directory_now(path), {}});
                } else {
                    const bool is_dir = is_directory_now(path);
                    events.push_back({std::move(_old_name), is_dir, std::move(path)});
                    _old_name.clear();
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

    std::string _folder;
    std::wstring _wide_folder;
    HANDLE _dir = INVALID_HANDLE_VALUE;
    HANDLE _io_event = nullptr;
    HANDLE _wake_event = nullptr;
    OVERLAPPED _overlapped{};
    bool _read_pending = false;
    std::vector<DWORD> _buffer;  // DWORD-aligned, as the call requires
    std::string _old_name;       // event thread only
    ULONGLONG _renew_at = 0;     // event thread only
    std::vector<std::string> _listed;  // new entries told from the last renewal's listing; event thread only
};

}  // namespace

std::unique_ptr<FolderEventSource> make_folder_event_source()
{
    return std::make_unique<Win32Source>();
}

}  // namespace velmaris
