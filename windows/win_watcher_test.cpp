// Checks the Windows folder watcher under a real Windows API: which events come with which
// paths, the PDF handler's reports on top of them, the wait for files still being written,
// and stop/join.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "core_watchdog/directory_watcher.h"
#include "core_watchdog/pdf_folder_handler.h"
#include "core_win32/win32_text.h"

using namespace velmaris;
using win32::to_utf8;
using win32::to_wide;

// Drives real folder watchers with real file operations and compares what the handlers receive
// with what they should. main works through numbered sections, each with its own handlers and
// watchers: set the watch, start, touch files, wait for a number of records, then stop and join.
// The recording classes guard their lists with a mutex, because records arrive while main is busy
// elsewhere. The sections share one folder and lean on files left by earlier ones, such as
// yeni.pdf and REPORT.PDF, so their order matters.
static int failures = 0;
static void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    // Flushed line by line, so the results so far are still visible if a later step hangs or
    // crashes.
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// Steady clock, so a change of the system time cannot upset the measured pauses. Only differences
// between two calls mean anything.
static double seconds_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A finished PDF's start and end unless the test gives other bytes.
static bool write_file(const std::string& path, const std::string& bytes = "%PDF-1.4\n%test\n%%EOF\n")
{
    // CREATE_ALWAYS empties a file that is already there. Sharing is for reading only, so others
    // may read the file during the write but not open it for writing.
    const HANDLE h = CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

static bool make_dir(const std::string& path)
{
    return CreateDirectoryW(to_wide(path).c_str(), nullptr) != 0;
}

// MoveFileW does not replace an existing target, so each step has to move to a name that is still
// free.
static bool move(const std::string& from, const std::string& to)
{
    return MoveFileW(to_wide(from).c_str(), to_wide(to).c_str()) != 0;
}

// Gives 0 for a missing file as well as for an empty one. Windows reports the size in two 32-bit
// halves, so the high one is shifted up before the low one is joined on.
static std::uint64_t file_size(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!GetFileAttributesExW(to_wide(path).c_str(), GetFileExInfoStandard, &d))
        return 0;
    return (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

struct Seen {
    std::string kind;
    std::string path;
    bool is_directory;
    std::string dest_path;
    // Compares the kind, both paths and the directory flag, so an expected list matches only when
    // each event agrees in full and in order.
    bool operator==(const Seen&) const = default;
    std::string text() const
    {
        return kind + "(" + path + (is_directory ? ", dir" : "") + (dest_path.empty() ? "" : " -> " + dest_path) + ")";
    }
};

// Keeps the events in the order they come. The waiting side sleeps on the condition variable and
// is woken after each new entry.
class RecordingHandler : public DirectoryEventHandler {
public:
    void on_created(const DirectoryEvent& e) override { add({"created", e.path, e.is_directory, e.dest_path}); }
    void on_moved(const DirectoryEvent& e) override { add({"moved", e.path, e.is_directory, e.dest_path}); }
    void on_changed(const DirectoryEvent& e) override
    {
        if (record_changes)
            add({"changed", e.path, e.is_directory, e.dest_path});
    }
    // A plain bool read without the lock, which is why it must not change while events can come
    // in. Left off, changes are dropped, so the sections on created and moved entries are not
    // disturbed by them.
    bool record_changes = false;  // set before the watch starts
    // Returns a copy of the events once there are at least count of them or the limit has passed.
    // A timeout is not marked, so callers have to look at the contents. A limit of 0 takes the
    // list as it stands.
    std::vector<Seen> wait_for(std::size_t count, int limit_ms = 5000)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _cv.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return _seen.size() >= count; });
        return _seen;
    }

private:
    void add(Seen s)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _seen.push_back(std::move(s));
        }
        // Called after the lock is released, so the woken thread does not run straight into a
        // mutex that is still held.
        _cv.notify_all();
    }
    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<Seen> _seen;
};

// Also records the folder's loss and return.
class FolderStateHandler : public RecordingHandler {
public:
    void on_folder_lost(const std::string& reason) override { add_state("lost: " + reason); }
    void on_folder_back() override { add_state("back"); }
    std::vector<std::string> states()
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        return _states;
    }
    // Polls every 20 ms up to the limit, then looks once more, so a state that arrives during the
    // last sleep still counts. Callers use the result to guard their access to states()[n].
    bool wait_states(std::size_t count, int limit_ms)
    {
        const double end = seconds_now() + limit_ms / 1000.0;
        while (states().size() < count && seconds_now() < end)
            sleep_ms(20);
        return states().size() >= count;
    }

private:
    void add_state(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        _states.push_back(s);
    }
    // The states have a lock of their own because the base class keeps its mutex private. The
    // order between a state and a file event is therefore not recorded.
    std::mutex _state_mutex;
    std::vector<std::string> _states;
};

struct Report {
    std::string path;
    double at;
    // The file's size at the moment of the report, which shows whether the file was reported
    // before it was complete.
    std::uint64_t size_then;
};

class Reports {
public:
    void add(const std::string& path)
    {
        // Read before the lock is taken, so a slow file query does not hold up a thread waiting in
        // wait_for.
        const std::uint64_t size = file_size(path);
        std::lock_guard<std::mutex> lock(_mutex);
        _reports.push_back({path, seconds_now(), size});
    }
    // Polls until count reports are in or the limit has passed, and returns a copy either way. A
    // count that cannot be reached with a limit of 0 gives the present list after one short sleep
    // at most.
    std::vector<Report> wait_for(std::size_t count, int limit_ms)
    {
        const double end = seconds_now() + limit_ms / 1000.0;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                if (_reports.size() >= count || seconds_now() > end)
                    return _reports;
            }
            // Sleeps outside the inner block, so add can take the mutex in the meantime.
            sleep_ms(20);
        }
    }

private:
    std::mutex _mutex;
    std::vector<Report> _reports;
};

static void print_events(const std::vector<Seen>& seen)
{
    for (const Seen& s : seen)
        std::printf("    seen %s\n", s.text().c_str());
}

int main()
{
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps two runs at the same time out of each other's folders.
    const std::string base = to_utf8(std::wstring(temp)) + "velmaris-izleme-" + std::to_string(GetCurrentProcessId());
    // A non-ASCII folder name checks the UTF-8 <-> UTF-16 round trip of every path.
    const std::string watched = base + "\\izlenen-çğş";
    const std::string sibling = base + "\\komşu";
    make_dir(base);
    check(make_dir(watched) && make_dir(sibling), "test folders made: " + watched);
    const auto in = [&](const std::string& name) { return watched + "\\" + name; };

    // 1. Raw events.
    {
        write_file(sibling + "\\kaynak.pdf");
        write_file(sibling + "\\tasinacak.pdf");
        // Made before the watch begins, so its creation must not be reported. It is moved out
        // again later to show that leaving the folder is silent too.
        write_file(in("var.pdf"));
        RecordingHandler h;
        auto watcher = make_directory_watcher();
        watcher->watch(watched, h);
        watcher->start();
        check(watcher->is_alive(), "event thread alive after start");

        write_file(in("yeni.pdf"));
        CopyFileW(to_wide(sibling + "\\kaynak.pdf").c_str(), to_wide(in("kopya.pdf")).c_str(), TRUE);
        // Written and renamed within the folder, which has to give a created entry for a.tmp and
        // then one moved entry carrying both names.
        write_file(in("a.tmp"));
        move(in("a.tmp"), in("a.pdf"));
        move(sibling + "\\tasinacak.pdf", in("tasinan.pdf"));
        move(in("var.pdf"), sibling + "\\giden.pdf");
        make_dir(in("arsiv.pdf"));
        // Lies one level down. The watch covers the folder's own entries only, so this file must
        // not appear.
        write_file(in("arsiv.pdf") + "\\alt.pdf");
        // The last operation serves as an end mark: unwanted events from the steps above should
        // already be in the list when this one arrives.
        write_file(in("son.pdf"));

        // Seven entries for more operations than that: the file moved out and the one in the
        // subfolder have none. The comparison is exact, so a duplicate or a changed order fails as
        // well.
        const std::vector<Seen> expected = {
            {"created", in("yeni.pdf"), false, ""},
            {"created", in("kopya.pdf"), false, ""},
            {"created", in("a.tmp"), false, ""},
            {"moved", in("a.tmp"), false, in("a.pdf")},
            {"created", in("tasinan.pdf"), false, ""},
            {"created", in("arsiv.pdf"), true, ""},
            {"created", in("son.pdf"), false, ""},
        };
        h.wait_for(expected.size());
        // wait_for returns as soon as the seventh event is in. The extra time lets an eighth one
        // show up before the list is read again.
        sleep_ms(300);
        const std::vector<Seen> seen = h.wait_for(expected.size(), 0);
        const bool same = seen == expected;
        check(same, "created, copied-in, renamed-inside and moved-in entries reported once with their paths; "
                    "the folder flagged as a directory; nothing from the subfolder or the moved-out file");
        if (!same)
            print_events(seen);

        const double before = seconds_now();
        watcher->stop();
        watcher->join();
        check(!watcher->is_alive(), "stop and join end the event thread");
        std::printf("    stop + join took %.3f s\n", seconds_now() - before);
        write_file(in("sonra.pdf"));
        sleep_ms(300);
        // Asks for one event more than expected with no waiting, so a late one would make the size
        // differ.
        check(h.wait_for(expected.size() + 1, 0).size() == expected.size(), "no event after join");
        watcher->stop();  // twice: harmless
    }

    // 2. The PDF handler on the real watcher: filter, pauses, and a file written slowly.
    {
        // Declared before the handler and the watcher, and so destroyed after them, because the
        // callback writes into it by reference.
        Reports reports;
        PDFFolderHandler handler([&](const std::string& path) { reports.add(path); });
        auto watcher = make_directory_watcher();
        watcher->watch(watched, handler);
        watcher->start();

        write_file(sibling + "\\kaynak2.pdf");
        write_file(sibling + "\\tasinacak2.pdf");
        // Taken before the first write, so the time measured up to the first report is never
        // shorter than the real pause.
        const double t0 = seconds_now();
        // This name and kopya2.Pdf check that the ending is matched whatever its case.
        write_file(in("REPORT.PDF"));
        CopyFileW(to_wide(sibling + "\\kaynak2.pdf").c_str(), to_wide(in("kopya2.Pdf")).c_str(), TRUE);
        write_file(in("b.tmp"));
        move(in("b.tmp"), in("b.pdf"));
        move(sibling + "\\tasinacak2.pdf", in("tasinan2.pdf"));
        // From here on come names that must stay unreported: two that do not end in .pdf, a folder
        // that does, and a PDF renamed to .txt.
        write_file(in("rapor.pdfx"));
        write_file(in("rapor.pdf.tmp"));
        make_dir(in("klasor.pdf"));
        move(in("yeni.pdf"), in("yeni.txt"));

        const std::vector<std::string> expected = {in("REPORT.PDF"), in("kopya2.Pdf"), in("b.pdf"), in("tasinan2.pdf")};
        reports.wait_for(expected.size(), 8000);
        // Longer than two of the 0.5 s pauses, so a wrong or repeated report still has time to
        // arrive before the list is compared.
        sleep_ms(1200);
        // 100 reports are never reached here, so this simply takes what has come in.
        std::vector<Report> got = reports.wait_for(100, 0);
        bool same = got.size() == expected.size();
        for (std::size_t i = 0; same && i < got.size(); ++i)
            same = got[i].path == expected[i];
        check(same, "PDF handler reports each incoming PDF once, in order; other names and the folder ignored");
        if (!same)
            for (const Report& r : got)
                std::printf("    reported %s\n", r.path.c_str());
        // The pauses of files that came together run side by side.
        const bool paused = !got.empty() && got[0].at - t0 >= 0.49;
        // The limit is 0.49 and not 0.5, which leaves 10 ms for inexact timing.
        check(paused, "each report at least 0.5 s after its event");
        // With four reports the limit is 0.5 * 3 = 1.5 s from first to last. Pauses taken one
        // after another would need at least that long. The size test also keeps front and back
        // away from an empty list.
        check(got.size() < 2 || got.back().at - got.front().at < 0.5 * static_cast<double>(got.size() - 1),
              "the pauses of files arriving together overlap");

        // Written in chunks with stalls longer than the pause, the handle held open throughout.
        const std::string slow = in("yavas.pdf");
        const std::string chunk(64 * 1024, 'x');
        std::string last = chunk;  // a finished PDF's end comes with the last chunk
        // The ending is 7 bytes long and replaces 7 bytes, so the last chunk stays at 65536 and
        // the whole file comes to 4 * 65536 = 262144 bytes.
        last.replace(last.size() - 7, 7, "\n%%EOF\n");
        const int chunks = 4;
        double last_chunk = 0;
        // Runs on its own thread but is joined before last_chunk is read, so that variable needs
        // no lock.
        std::thread writer([&] {
            const HANDLE h = CreateFileW(to_wide(slow).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            for (int i = 0; i < chunks; ++i) {
                // Each stall of 750 ms outlasts the 0.5 s pause. A handler that only waited once
                // and then reported would do so in the middle of the file.
                if (i > 0)
                    sleep_ms(750);
                DWORD n = 0;
                const std::string& bytes = i + 1 < chunks ? chunk : last;
                WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
            }
            // Taken after the last write but before the handle is closed, so a report that follows
            // the close is later than this.
            last_chunk = seconds_now();
            CloseHandle(h);
        });
        writer.join();
        reports.wait_for(expected.size() + 1, 5000);
        sleep_ms(1200);
        got = reports.wait_for(100, 0);
        // The slow file must add exactly one report to the earlier four and be the last of them.
        const bool one = got.size() == expected.size() + 1 && got.back().path == slow;
        check(one, "file written slowly reported once");
        if (one) {
            // size_then was read at the time of the report, so it is less than 262144 if the
            // report came before the last chunk.
            check(got.back().at > last_chunk && got.back().size_then == chunk.size() * chunks,
                  "... and only after its last chunk, complete");
            std::printf("    reported %.3f s after the last chunk\n", got.back().at - last_chunk);
        }

        handler.cancel();
        watcher->stop();
        watcher->join();
        check(!watcher->is_alive(), "stop and join end the handler's event thread");
    }

    // 2b. A file written over in place (opened, truncated, written) brings no creation: the
    // change tells of it. The probe tells a finished PDF, and a file locked by another
    // program as refused to us.
    {
        const std::string label = in("yerinde.pdf");
        // Written before the watch starts, so its creation cannot be among the events recorded
        // below.
        write_file(label);
        RecordingHandler h;
        h.record_changes = true;
        auto watcher = make_directory_watcher();
        watcher->watch(watched, h);
        watcher->start();
        // TRUNCATE_EXISTING needs a file that is already there and keeps its directory entry, so
        // the folder has neither a new name nor a rename to tell of.
        const HANDLE w = CreateFileW(to_wide(label).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::string v2 = "%PDF-1.4\n% ikinci hali, daha uzun\n%%EOF\n";
        DWORD n = 0;
        WriteFile(w, v2.data(), static_cast<DWORD>(v2.size()), &n, nullptr);
        // As a downloader holds its file: complete-looking bytes, still open for writing.
        const FileProbe writing = probe_file(label);
        // The handle w is still open here and must stay so until this check is done. Closing it
        // earlier would leave a file that looks finished.
        check(writing.present && writing.in_use && !writing.access_denied,
              "a file still open for writing by another program is in use, not refused");
        CloseHandle(w);
        const std::vector<Seen> seen = h.wait_for(1, 5000);
        // Truncating and writing may be told as one change or several, so the number is left open.
        // At least one is required, and each has to be a plain change of this file.
        bool changed = !seen.empty();
        for (const Seen& e : seen)
            changed = changed && e == Seen{"changed", label, false, ""};
        check(changed, "a file written over in place is told as changed, and only so");
        if (!changed)
            print_events(seen);
        watcher->stop();
        watcher->join();

        const FileProbe finished = probe_file(label);
        check(finished.readable && finished.pdf_end && !finished.access_denied, "a finished PDF ends as one");
        write_file(in("parca.pdf"), "%PDF-1.4\n1 0 obj");
        // This file has the right start but no end mark, so pdf_end has to come from the end of
        // the file and not from its header.
        check(!probe_file(in("parca.pdf")).pdf_end, "a piece of a PDF does not");
        // Shares both reading and writing, so opening the file elsewhere is not what fails. Only
        // the byte-range lock taken next stands in the way.
        const HANDLE locker = CreateFileW(to_wide(label).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        // The zeroed structure makes the range start at offset 0, and the two MAXDWORD lengths
        // stretch it past the end of the file. FAIL_IMMEDIATELY makes the call return at once when
        // the lock cannot be had.
        OVERLAPPED whole{};
        const bool locked = LockFileEx(locker, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                       MAXDWORD, &whole) != 0;
        check(locked, "another handle locks the file");
        // Wine does not enforce byte-range locks on reads; Windows does.
        const HANDLE reader = CreateFileW(to_wide(label).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        char byte = 0;
        DWORD got = 0;
        // Tries one byte through a second handle, since such a lock also binds other handles of
        // the same process. GetLastError is asked only after a failed read, and only a lock
        // violation counts as enforcement.
        const bool enforced = !ReadFile(reader, &byte, 1, &got, nullptr) && GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(reader);
        const FileProbe refused = probe_file(label);
        // Depends on what the trial read showed, so a system that lets the read through gives a
        // skipped line and not a failure.
        if (enforced)
            check(refused.present && refused.access_denied && !refused.readable && !refused.in_use,
                  "a file locked by another program is refused to us");
        else
            std::printf("    skipped: this system does not enforce byte-range locks on reads\n");
        // Unlocking needs the same offset and length as the lock, hence the same structure and the
        // same two lengths.
        UnlockFileEx(locker, 0, MAXDWORD, MAXDWORD, &whole);
        CloseHandle(locker);
        check(!probe_file(label).access_denied, "... and readable once unlocked");
    }

    // 3. Folders that cannot be watched, and a folder that goes away while watched.
    {
        RecordingHandler h;
        struct Row {
            std::string folder;
            std::string reason;
        };
        // One path names a file left by the section before, the other names nothing, and each has
        // to give its own reason.
        const Row rows[] = {
            {in("REPORT.PDF"), "bu yol bir klasör değil"},
            {in("yok"), "klasör bulunamadı"},
        };
        for (const Row& row : rows) {
            auto watcher = make_directory_watcher();
            // Stays empty when watch does not throw, which then fails the comparison with the
            // expected reason.
            std::string error;
            try {
                watcher->watch(row.folder, h);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            check(error == row.reason, "unwatchable " + row.folder + " gives \"" + row.reason + "\" (got \"" + error + "\")");
        }

        const std::string doomed = base + "\\gidecek";
        make_dir(doomed);
        FolderStateHandler fh;
        auto watcher = make_directory_watcher(std::chrono::milliseconds(100));
        watcher->watch(doomed, fh);
        watcher->start();
        // Moved away, as Explorer's delete into the recycle bin does. (A plain delete is held
        // back by the open handle; Windows then shows it as delete-pending, Wine does not.)
        check(move(doomed, base + "\\gitti"), "watched folder moved away");
        check(fh.wait_states(1, 10000), "the loss of the folder is told");
        // The size is tested first, so the first element is read only when there is one. It also
        // shows that the loss was not told a second time while the folder stayed away.
        check(fh.states().size() == 1 && fh.states()[0] == "lost: klasör bulunamadı",
              "lost once, with its reason (got \"" + (fh.states().empty() ? std::string() : fh.states()[0]) + "\")");
        check(watcher->is_alive(), "event thread waits for the folder");
        check(move(base + "\\gitti", doomed), "folder moved back");
        check(fh.wait_states(2, 20000) && fh.states()[1] == "back", "its return is told");
        // Written only after the return has been told, because a file made before the new watch is
        // in place might not count as a new one.
        write_file(doomed + "\\sonra.pdf");
        const std::vector<Seen> after = fh.wait_for(1, 10000);
        check(!after.empty() && after[0].path == doomed + "\\sonra.pdf", "watched again: a new file is seen");
        watcher->stop();
        watcher->join();
        check(!watcher->is_alive(), "stop ends the event thread after a return");
        DeleteFileW(to_wide(doomed + "\\sonra.pdf").c_str());
    }

    // 3b. The watched folder deleted outright (our handle holds the deletion back until it
    // lets go), and a folder put in place of the watched one: both are told as a loss.
    {
        const std::string doomed = base + "\\silinecek";
        make_dir(doomed);
        FolderStateHandler fh;
        auto watcher = make_directory_watcher(std::chrono::milliseconds(100));
        watcher->watch(doomed, fh);
        watcher->start();
        check(RemoveDirectoryW(to_wide(doomed).c_str()) != 0, "watched folder deleted");
        check(fh.wait_states(1, 10000) && fh.states()[0] == "lost: klasör bulunamadı",
              "the deletion of the watched folder is told as its loss");
        // Windows removes a deleted folder only when its last handle is closed, so the name being
        // gone shows that the watcher has let go of it. The next step needs the name free.
        check(!std::filesystem::exists(std::filesystem::path(to_wide(doomed))), "... and the folder is gone");
        make_dir(doomed);
        check(fh.wait_states(2, 20000) && fh.states()[1] == "back", "a new folder under its name is watched");

        // The name is missing only for a moment and then leads to a folder again. Finding that the
        // path exists is therefore not enough to notice the swap.
        check(move(doomed, base + "\\eski") && make_dir(doomed), "the watched folder swapped for another");
        // Only the start of the text is compared, so the reason given for a swap is left open. The
        // states so far are lost, back, lost, and index 2 is the second loss.
        check(fh.wait_states(3, 10000) && fh.states()[2].rfind("lost: ", 0) == 0,
              "a folder put in place of the watched one is told as a loss");
        check(fh.wait_states(4, 20000) && fh.states()[3] == "back", "... and the new one is watched");
        write_file(doomed + "\\yeni.pdf");
        const std::vector<Seen> seen = fh.wait_for(1, 10000);
        check(!seen.empty() && seen[0].path == doomed + "\\yeni.pdf", "a file in the new folder is seen");
        watcher->stop();
        watcher->join();
    }

    // 3c. Files that keep coming for longer than the watcher holds one handle: each of them
    // is seen once, whatever came while it opened the folder anew.
    {
        RecordingHandler h;
        auto watcher = make_directory_watcher();
        watcher->watch(watched, h);
        watcher->start();
        // 120 files with 50 ms after each keep the folder busy for at least 6 s.
        constexpr int files = 120;
        for (int i = 0; i < files; ++i) {
            // Written next door and moved in under its final name, so each file should bring a
            // single created entry and no rename inside the folder.
            const std::string part = sibling + "\\akan-" + std::to_string(i) + ".tmp";
            write_file(part);
            move(part, in("akan-" + std::to_string(i) + ".pdf"));
            sleep_ms(50);
        }
        h.wait_for(files, 10000);
        // Gives repeated events time to arrive, since the wait above ends as soon as 120 entries
        // are in, even if some of them are duplicates.
        sleep_ms(2500);
        const std::vector<Seen> seen = h.wait_for(files, 0);
        // One counter per file, so a lost file (0) and a repeated one (2) are both found, even
        // when the total still comes to 120.
        std::vector<int> times(files, 0);
        bool only_ours = true;
        for (const Seen& e : seen) {
            const std::string prefix = in("akan-");
            const bool ours = e.kind == "created" && e.path.rfind(prefix, 0) == 0;
            only_ours = only_ours && ours;
            if (ours) {
                // atoi stops at the dot: "akan-17.pdf" leaves "17.pdf" after the prefix and gives
                // 17. The range test below keeps an unexpected number from indexing outside times.
                const int n = std::atoi(e.path.c_str() + prefix.size());
                if (n >= 0 && n < files)
                    ++times[n];
            }
        }
        const bool each_once = std::all_of(times.begin(), times.end(), [](int n) { return n == 1; });
        check(only_ours && each_once, std::to_string(files) + " files moved in over 6 s each seen once");
        if (!only_ours || !each_once)
            print_events(seen);
        watcher->stop();
        watcher->join();
    }

    // Clean up what the test made.
    std::error_code ec;
    // The overload with an error code does not throw on a file system error, so leftovers that
    // cannot be removed do not change the result of the test.
    std::filesystem::remove_all(std::filesystem::path(to_wide(base)), ec);
    return failures == 0 ? 0 : 1;
}
