// The platform watcher with real file operations: which events come, with which paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core_watchdog/directory_watcher.h"
#include "temp_home.h"
#include "watch_test_support.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// Equality covers all four fields, so comparing whole lists catches a missing, extra or reordered
// event as well as a wrong path.
struct Seen {
    std::string kind;  // "created" or "moved"
    std::string path;
    bool is_directory;
    // Empty unless the event is a move; operator<< then leaves out the arrow.
    std::string dest_path;
    bool operator==(const Seen&) const = default;
};

// GoogleTest picks this up when a comparison fails, so a list prints as, say, moved(a.tmp ->
// a.pdf) and not as raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << s.kind << "(" << s.path << (s.is_directory ? ", dir" : "") << (s.dest_path.empty() ? "" : " -> ")
              << s.dest_path << ")";
}

// The watcher's thread makes the calls while the test thread reads the results, so the event list
// sits behind _mutex and the counters and switches used during a run are atomic.
class RecordingHandler : public DirectoryEventHandler {
public:
    void on_created(const DirectoryEvent& e) override { add({"created", e.path, e.is_directory, e.dest_path}); }
    void on_moved(const DirectoryEvent& e) override { add({"moved", e.path, e.is_directory, e.dest_path}); }
    // Changes are dropped by default, because one write may bring several of them and the tests
    // that compare exact lists could not foresee the number.
    void on_changed(const DirectoryEvent& e) override
    {
        if (record_changes)
            add({"changed", e.path, e.is_directory, e.dest_path});
    }
    int idle_timeout_ms() override { return idle_ms.load(); }
    void on_idle() override { ++idle_calls; }

    // Returns once count events are in or the limit has passed, and does not say which: the caller
    // has to check the list. It may hold more than count events, or fewer after a timeout.
    std::vector<Seen> wait_for(std::size_t count, int limit_ms = 5000)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _cv.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return _seen.size() >= count; });
        return _seen;
    }
    // Copies the list without waiting. Tests call it after a settling time to catch events beyond
    // those they waited for.
    std::vector<Seen> seen()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _seen;
    }

    // A plain bool read without a lock, so changing it while events come in would be a data race.
    bool record_changes = false;  // set before the watch starts
    std::atomic<int> idle_ms{-1};
    std::atomic<int> idle_calls{0};
    std::atomic<bool> throw_on_next{false};

private:
    // The event is stored and the waiters are woken before the throw, so an event whose handling
    // fails still counts in wait_for().
    void add(Seen s)
    {
        {
            // The inner block releases the lock before notify_all(), so a woken waiter does not
            // run straight into a held mutex.
            std::lock_guard<std::mutex> lock(_mutex);
            _seen.push_back(std::move(s));
        }
        _cv.notify_all();
        // exchange() reads and clears the flag in one step, so setting it once makes a single
        // event throw.
        if (throw_on_next.exchange(false))
            throw std::runtime_error("işleyici hatası");
    }
    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<Seen> _seen;
};

// Two separate folders, so that a file can enter or leave the watched one by rename. fs::rename
// does not cross file systems, so both have to lie on the same one.
struct Folders {
    fs::path watched = test::make_temp_dir("izlenen");
    fs::path sibling = test::make_temp_dir("komsu");
    std::string in(const std::string& name) const { return (watched / name).string(); }
};

TEST(DirectoryWatcher, ReportsEveryWayAnEntryComesInOnceWithItsPath)
{
    Folders f;
    write_file(f.sibling / "kaynak.pdf");
    write_file(f.sibling / "tasinacak.pdf");
    write_file(f.watched / "var.pdf");  // there before the watch
    RecordingHandler h;
    auto watcher = make_directory_watcher();
    watcher->watch(f.watched.string(), h);
    watcher->start();

    write_file(f.watched / "yeni.pdf");                                         // created
    fs::copy_file(f.sibling / "kaynak.pdf", f.watched / "kopya.pdf");           // copied in
    // The temporary name is expected in the list as well: the watcher reports names of any ending
    // and leaves the choice to its handler.
    write_file(f.watched / "a.tmp");
    fs::rename(f.watched / "a.tmp", f.watched / "a.pdf");                       // renamed inside
    // The old path lies outside the watched folder, so this is expected as a creation under the
    // new name, not as a move with two paths.
    fs::rename(f.sibling / "tasinacak.pdf", f.watched / "tasinan.pdf");         // moved in
    fs::rename(f.watched / "var.pdf", f.sibling / "giden.pdf");                 // moved out: nothing
    fs::create_directory(f.watched / "arsiv.pdf");                              // a folder
    write_file(f.watched / "arsiv.pdf" / "icerde.pdf");                         // not recursive: nothing
    write_file(f.watched / "son.pdf");                                          // marks the end

    // Nine operations follow start() and two of them are silent, the move out and the file inside
    // the subfolder, which leaves seven events in the order of the operations.
    const std::vector<Seen> expected = {
        {"created", f.in("yeni.pdf"), false, ""},
        {"created", f.in("kopya.pdf"), false, ""},
        {"created", f.in("a.tmp"), false, ""},
        {"moved", f.in("a.tmp"), false, f.in("a.pdf")},
        {"created", f.in("tasinan.pdf"), false, ""},
        {"created", f.in("arsiv.pdf"), true, ""},
        {"created", f.in("son.pdf"), false, ""},
    };
    // An unwanted event from an earlier step would push son.pdf out of the first seven places and
    // fail here; the second look after settling catches one that comes late.
    EXPECT_EQ(h.wait_for(expected.size()), expected);
    test::settle(200);
    EXPECT_EQ(h.seen(), expected);

    watcher->stop();
    watcher->join();
    EXPECT_FALSE(watcher->is_alive());
}

// A program that writes its file over in place (same inode, truncated) or changes its
// permissions brings no creation: only changes tell of the new version.
TEST(DirectoryWatcher, WritesInPlaceAndPermissionChangesComeAsChanges)
{
    Folders f;
    write_file(f.watched / "etiket.pdf");
    write_file(f.watched / "izin.pdf");
    RecordingHandler h;
    h.record_changes = true;
    auto watcher = make_directory_watcher();
    watcher->watch(f.watched.string(), h);
    watcher->start();

    write_file(f.watched / "etiket.pdf", "%PDF-1.4\n% ikinci hali\n%%EOF\n");
    h.wait_for(1);
    // fs::permissions replaces the whole mode by default, leaving 0600. The content is not
    // written, so the event can come from the metadata alone.
    fs::permissions(f.watched / "izin.pdf", fs::perms::owner_read | fs::perms::owner_write);
    h.wait_for(2);
    write_file(f.watched / "son.pdf");

    // Three events may be in before son.pdf is reported, since one write can bring more than one
    // change. That is why the list is read again after settling.
    std::vector<Seen> seen = h.wait_for(3);
    test::settle(200);
    seen = h.seen();
    // The end marker may bring changes besides its creation, so everything with its path is taken
    // out before the rest is judged.
    const auto of_end = [&](const Seen& s) { return s.path == f.in("son.pdf"); };
    // Checked before the removal: without the marker, the list might have been read before the
    // earlier events had all arrived.
    ASSERT_TRUE(std::any_of(seen.begin(), seen.end(), of_end));
    seen.erase(std::remove_if(seen.begin(), seen.end(), of_end), seen.end());
    // One change or a few (a write and its close may come apart), nothing else.
    std::vector<std::string> changed;
    for (const Seen& s : seen) {
        EXPECT_EQ(s.kind, "changed") << s;
        // Folds a run of the same path into one entry: etiket, etiket, izin becomes etiket, izin.
        // A late return to etiket would add a third entry and fail the comparison.
        if (changed.empty() || changed.back() != s.path)
            changed.push_back(s.path);
    }
    EXPECT_EQ(changed, (std::vector<std::string>{f.in("etiket.pdf"), f.in("izin.pdf")}));
    watcher->stop();
    watcher->join();
}

TEST(DirectoryWatcher, FolderGivenWithTrailingSlashGivesPlainPaths)
{
    Folders f;
    RecordingHandler h;
    auto watcher = make_directory_watcher();
    // Joining folder and name blindly would give a double slash here, and the paths would no
    // longer equal those built by in().
    watcher->watch(f.watched.string() + "/", h);
    watcher->start();
    fs::create_directory(f.watched / "alt");
    write_file(f.watched / "b.pdf");
    fs::rename(f.watched / "alt", f.watched / "alt2");
    const std::vector<Seen> expected = {
        {"created", f.in("alt"), true, ""},
        {"created", f.in("b.pdf"), false, ""},
        {"moved", f.in("alt"), true, f.in("alt2")},
    };
    // There is no stop() in this test: the watcher is declared after the handler, so it is
    // destroyed first, while the handler it calls still exists.
    EXPECT_EQ(h.wait_for(expected.size()), expected);
}

TEST(DirectoryWatcher, ChangesBetweenWatchAndStartAreKept)
{
    Folders f;
    RecordingHandler h;
    auto watcher = make_directory_watcher();
    watcher->watch(f.watched.string(), h);
    // Written while no thread is running yet. It is reported only if watch() itself begins
    // collecting and start() does not throw away what has gathered.
    write_file(f.watched / "erken.pdf");
    watcher->start();
    EXPECT_EQ(h.wait_for(1), (std::vector<Seen>{{"created", f.in("erken.pdf"), false, ""}}));
}

TEST(DirectoryWatcher, StopAndJoinEndTheThreadAndNoCallFollows)
{
    Folders f;
    RecordingHandler h;
    auto watcher = make_directory_watcher();
    EXPECT_FALSE(watcher->is_alive());
    watcher->watch(f.watched.string(), h);
    // Set before start() so that the thread's first wait already uses it; the default of -1 asks
    // for no idle looks.
    h.idle_ms = 20;
    watcher->start();
    EXPECT_TRUE(watcher->is_alive());
    write_file(f.watched / "x.pdf");
    h.wait_for(1);
    // A single file was written, so three idle calls show that the look repeats on its timeout and
    // is not tied to new events.
    EXPECT_TRUE(test::wait_until([&] { return h.idle_calls.load() >= 3; }));
    watcher->stop();
    watcher->stop();
    watcher->join();
    EXPECT_FALSE(watcher->is_alive());
    // Read after join(), when the thread has ended, so any later rise would mean a call made after
    // the stop.
    const int idle_after = h.idle_calls.load();
    write_file(f.watched / "sonra.pdf");
    test::settle(200);
    EXPECT_EQ(h.seen().size(), 1u);
    EXPECT_EQ(h.idle_calls.load(), idle_after);
    watcher->join();  // twice: harmless

    // Stopped before it started: the thread ends at once.
    RecordingHandler h2;
    auto early = make_directory_watcher();
    early->watch(f.watched.string(), h2);
    early->stop();
    // The earlier stop has to be remembered: if start() cleared it, the thread would go on waiting
    // for events and is_alive() would stay true.
    early->start();
    EXPECT_TRUE(test::wait_until([&] { return !early->is_alive(); }));
    early->join();
}

// Records the folder's loss and return besides the events.
class FolderStateHandler : public RecordingHandler {
public:
    void on_folder_lost(const std::string& reason) override
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        _states.push_back("lost: " + reason);
    }
    void on_folder_back() override
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        _states.push_back("back");
    }
    // Returns a copy, because the watcher's thread may append while the test looks at the list.
    std::vector<std::string> states()
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        return _states;
    }

private:
    // The base class keeps its own mutex private, so the states need one of their own.
    std::mutex _state_mutex;
    std::vector<std::string> _states;
};

TEST(DirectoryWatcher, FolderThatGoesAwayIsWaitedForAndWatchedAgainWhenBack)
{
    struct Row {
        const char* name;
        std::function<void(const Folders&)> take_away;
        std::function<void(const Folders&)> bring_back;
    };
    // The two rows differ in what comes back: after removal a new directory stands at the path,
    // while the rename returns the very same one. A watch tied to the old directory would miss
    // files in the first case.
    const Row rows[] = {
        {"removed and made again", [](const Folders& f) { fs::remove_all(f.watched); },
         [](const Folders& f) { fs::create_directory(f.watched); }},
        {"renamed away and back", [](const Folders& f) { fs::rename(f.watched, f.sibling / "yeni_ad"); },
         [](const Folders& f) { fs::rename(f.sibling / "yeni_ad", f.watched); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Folders f;
        FolderStateHandler h;
        // Tries 50 ms apart leave room for several failed ones within the 200 ms of settling
        // below.
        auto watcher = make_directory_watcher(std::chrono::milliseconds(50));
        watcher->watch(f.watched.string(), h);
        watcher->start();
        row.take_away(f);
        ASSERT_TRUE(test::wait_until([&] { return !h.states().empty(); }));
        EXPECT_EQ(h.states(), std::vector<std::string>{"lost: klasör bulunamadı"});
        test::settle(200);  // several tries fail meanwhile: the loss is told once
        EXPECT_EQ(h.states().size(), 1u);
        EXPECT_TRUE(watcher->is_alive());

        row.bring_back(f);
        ASSERT_TRUE(test::wait_until([&] { return h.states().size() == 2; }));
        EXPECT_EQ(h.states().back(), "back");
        // Written after the return has been told, so the new watch is in place and the creation
        // comes as an event.
        write_file(f.watched / "sonra.pdf");
        EXPECT_EQ(h.wait_for(1), (std::vector<Seen>{{"created", f.in("sonra.pdf"), false, ""}}));
        watcher->stop();
        watcher->join();
        EXPECT_FALSE(watcher->is_alive());
    }
}

// A source whose opens and reads follow a script, to see the watcher's tries one by one.
class ScriptedSource : public FolderEventSource {
public:
    // Reasons for the opens after the first, in turn; "" opens. Once the script is used up,
    // every open succeeds.
    std::vector<std::string> open_script;
    // Counts the open made by watch() too, so the first entry of the script answers the second
    // open.
    std::atomic<int> opens{0};
    // How many reads end the watch as soon as the folder is open.
    std::atomic<int> ending_reads{1};

    // Open number 0 succeeds whatever the script says. After that, open n looks at open_script[n -
    // 1]: with a script of one reason, the second open throws and the third succeeds.
    void open(const std::string& folder) override
    {
        EXPECT_EQ(folder, "/izlenen");
        const int n = opens++;
        if (n > 0 && static_cast<std::size_t>(n - 1) < open_script.size() && !open_script[n - 1].empty())
            throw std::runtime_error(open_script[n - 1]);
    }
    // False tells the watcher that the watch has ended, true that it goes on, even with no events.
    // The timeout is ignored: once the single event is delivered, a read blocks until wake().
    bool read_events(int, std::vector<DirectoryEvent>& events) override
    {
        if (ending_reads.load() > 0) {
            --ending_reads;
            return false;
        }
        std::unique_lock<std::mutex> lock(_mutex);
        if (!_delivered) {
            _delivered = true;
            events.push_back({"/izlenen/geri.pdf", false, {}});
            return true;
        }
        _cv.wait(lock, [this] { return _woken; });
        return true;
    }
    void wake() override
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Stays set, so a wake() that comes before the read is not lost: the predicate is
            // already true when the wait begins.
            _woken = true;
        }
        _cv.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _delivered = false;
    bool _woken = false;
};

TEST(DirectoryWatcherRetry, TriesAgainUntilTheFolderOpensAndTellsLossAndReturnOnce)
{
    struct Row {
        const char* name;
        std::vector<std::string> open_script;
        std::string lost;  // what the handler is told
        int opens;         // the watch's own open included
    };
    // In the first row the watch's own open and four scripted ones make 5, and the handler hears
    // the first of three failure reasons. In the second the reopening succeeds at once, so there
    // is no open error to pass on and the general text is used: 1 + 1 = 2 opens.
    const std::vector<Row> rows = {
        {"back at the third try", {"klasör bulunamadı", "klasör bulunamadı", "ağ klasörüne ulaşılamıyor", ""},
         "lost: klasör bulunamadı", 5},
        {"made again at once", {""}, "lost: klasörün izlenmesi kesildi", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto source = std::make_unique<ScriptedSource>();
        // Taken before the pointer is moved into the watcher, which then owns the source; the
        // reference holds as long as the watcher lives.
        ScriptedSource& s = *source;
        s.open_script = row.open_script;
        DirectoryWatcher watcher(std::move(source), std::chrono::milliseconds(10));
        FolderStateHandler h;
        watcher.watch("/izlenen", h);
        watcher.start();
        // The event read after the return reaches the handler.
        EXPECT_EQ(h.wait_for(1), (std::vector<Seen>{{"created", "/izlenen/geri.pdf", false, ""}}));
        // Read right after the event arrived, so this also checks the order: the return has to be
        // told before events of the new watch are passed on.
        EXPECT_EQ(h.states(), (std::vector<std::string>{row.lost, "back"}));
        EXPECT_EQ(s.opens.load(), row.opens);
        EXPECT_TRUE(watcher.is_alive());
        watcher.stop();
        watcher.join();
    }
}

TEST(DirectoryWatcherRetry, StopEndsTheWaitForTheFolder)
{
    auto source = std::make_unique<ScriptedSource>();
    source->open_script = {"klasör bulunamadı"};
    ScriptedSource& s = *source;
    DirectoryWatcher watcher(std::move(source), std::chrono::hours(1));
    FolderStateHandler h;
    watcher.watch("/izlenen", h);
    watcher.start();
    ASSERT_TRUE(test::wait_until([&] { return !h.states().empty(); }));
    // The watch's own open and one failed reopening; the next try would be an hour away.
    EXPECT_EQ(s.opens.load(), 2);
    std::atomic<bool> joined{false};
    // stop() and join() run on a thread of their own so that the test can put a limit on how long
    // they take.
    std::thread stopper([&] {
        watcher.stop();
        watcher.join();
        joined = true;
    });
    // The hour-long wait is cut short (the limit only catches a hang).
    EXPECT_TRUE(test::wait_until([&] { return joined.load(); }, 30000));
    stopper.join();
    EXPECT_EQ(h.states(), std::vector<std::string>{"lost: klasör bulunamadı"});
    // Still 2: waking the thread for the stop must not set off another try.
    EXPECT_EQ(s.opens.load(), 2);
}

TEST(DirectoryWatcherRetry, AWatchThatEndsAsSoonAsItIsOpenDoesNotSpin)
{
    auto source = std::make_unique<ScriptedSource>();
    ScriptedSource& s = *source;
    s.ending_reads = 1000000;  // every read ends the watch; every open succeeds
    // With an hour between tries, no timed try falls within the test, so a watcher that kept
    // reopening without a pause would show up as further states.
    DirectoryWatcher watcher(std::move(source), std::chrono::hours(1));
    FolderStateHandler h;
    watcher.watch("/izlenen", h);
    watcher.start();
    ASSERT_TRUE(test::wait_until([&] { return h.states().size() >= 3; }));
    test::settle(300);
    // Reopened at once the first time; the second end, right after a return, waits its turn.
    EXPECT_EQ(h.states(), (std::vector<std::string>{"lost: klasörün izlenmesi kesildi", "back",
                                                    "lost: klasörün izlenmesi kesildi"}));
    EXPECT_EQ(s.opens.load(), 3);
    watcher.stop();
    watcher.join();
}

// Files the PDF handler waits for are looked at in on_idle; queued events must not hold that off.
TEST(DirectoryWatcher, IdleLookFollowsEveryEventEvenWhenEventsQueue)
{
    // Keeps events and idle looks in one log, because their order relative to each other is what
    // counts. Changes are not logged, since on_changed is left alone.
    class OrderHandler : public DirectoryEventHandler {
    public:
        void on_created(const DirectoryEvent&) override
        {
            add("created");
            // Busy long enough for the next events to queue up behind this one.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        void on_moved(const DirectoryEvent&) override { add("moved"); }
        void on_idle() override { add("idle"); }
        std::vector<std::string> log()
        {
            std::lock_guard<std::mutex> lock(_mutex);
            return _log;
        }

    private:
        void add(const char* what)
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _log.push_back(what);
        }
        std::mutex _mutex;
        std::vector<std::string> _log;
    };
    Folders f;
    OrderHandler h;
    auto watcher = make_directory_watcher();
    watcher->watch(f.watched.string(), h);
    for (int i = 0; i < 4; ++i)
        write_file(f.watched / ("f" + std::to_string(i) + ".pdf"));
    watcher->start();  // all four are queued by now
    ASSERT_TRUE(test::wait_until([&] {
        // Both conditions look at the same copy. A count of 4 also means the log is not empty, so
        // back() may be called after it.
        const auto log = h.log();
        return std::count(log.begin(), log.end(), "created") == 4 && log.back() == "idle";
    }));
    const std::vector<std::string> log = h.log();
    // The sequence created, idle, created, idle passes; created, created fails at the first of the
    // two. Extra idle entries do no harm.
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i] == "created")
            EXPECT_TRUE(i + 1 < log.size() && log[i + 1] == "idle") << "event #" << i << " not followed by a look";
}

TEST(DirectoryWatcher, HandlerFailureDoesNotEndTheThread)
{
    Folders f;
    RecordingHandler h;
    h.throw_on_next = true;
    auto watcher = make_directory_watcher();
    watcher->watch(f.watched.string(), h);
    watcher->start();
    write_file(f.watched / "bir.pdf");
    write_file(f.watched / "iki.pdf");
    // bir.pdf is recorded before its handler throws, so the second entry has to come from a thread
    // that outlived the exception.
    EXPECT_EQ(h.wait_for(2).size(), 2u);
    EXPECT_TRUE(watcher->is_alive());
}

TEST(DirectoryWatcher, FolderThatCannotBeWatchedGivesATurkishReason)
{
    Folders f;
    write_file(f.watched / "dosya.pdf");
    struct Row {
        std::string folder;
        std::string reason;
    };
    const Row rows[] = {
        {(f.watched / "dosya.pdf").string(), "bu yol bir klasör değil"},
        {(f.watched / "yok").string(), "klasör bulunamadı"},
    };
    for (const Row& row : rows) {
        RecordingHandler h;
        auto watcher = make_directory_watcher();
        // Caught by hand because the message itself is compared, not just the type of the
        // exception.
        try {
            watcher->watch(row.folder, h);
            ADD_FAILURE() << "no error for " << row.folder;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.reason);
        }
        // A refused folder must not leave a thread behind.
        EXPECT_FALSE(watcher->is_alive());
    }
}

}  // namespace
}  // namespace velmaris
