// The handler's filter, debounce, pause and completeness rules on a fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "core_watchdog/pdf_folder_handler.h"
#include "temp_home.h"

namespace velmaris {
namespace {

// A file as the fake probe shows it; a complete, unchanging PDF unless a test changes it.
FileProbe complete_file(std::uint64_t size = 1000, std::int64_t mtime = 7)
{
    FileProbe s;
    s.present = true;
    s.version.size = size;
    s.version.mtime_fine = mtime;
    s.readable = true;
    s.pdf_end = true;
    return s;
}

struct Report {
    std::string path;
    // Fake clock time at which the report callback ran, that is after the pause and not when the
    // event came. An event at 1000.0 with one pause is noted as 1000.5.
    double at;
};

// One handler driven by a fake clock, the probe answering from a table the test edits. An
// event is handled as the event thread does when nothing comes behind it: its pause runs
// out (during_pause is called as the clock moves through it) before the next event.
struct FakeWatch {
    double now = 1000.0;
    std::vector<Report> reports;
    std::map<std::string, FileProbe> files;
    std::function<void()> during_pause;
    PDFFolderHandler handler{
        [this](const std::string& path) { reports.push_back({path, now}); },
        [this] { return now; },
        [this](const std::string& path) {
            const auto it = files.find(path);
            return it == files.end() ? complete_file() : it->second;
        }};

    void created(const std::string& path, bool is_dir = false)
    {
        handler.on_created({path, is_dir, ""});
        end_pauses();
    }
    void moved(const DirectoryEvent& event)
    {
        handler.on_moved(event);
        end_pauses();
    }
    void changed(const std::string& path)
    {
        handler.on_changed({path, false, "", true});
        end_pauses();
    }
    // The looks at the end of the pauses under way, on the fake clock.
    void end_pauses()
    {
        while (handler.pausing_count() > 0 && !handler.cancelled()) {
            const int ms = handler.idle_timeout_ms();
            if (ms > 0) {
                now += ms / 1000.0;
                if (during_pause)
                    during_pause();
            }
            handler.on_idle();
        }
    }
    // Runs the idle looks that the event thread would make, up to the given time.
    void idle_until(double t)
    {
        while (now < t) {
            const int ms = handler.idle_timeout_ms();
            now = ms < 0 ? t : std::min(t, now + std::max(ms, 1) / 1000.0);
            handler.on_idle();
        }
    }
};

TEST(PDFFolderHandlerFilter, AcceptsOnlyFilesEndingInPdfInAnyCase)
{
    struct Row {
        const char* name;
        bool reported;
    };
    // The near misses fail in different ways: text after the ending, a longer ending, another
    // ending, no dot at all, and an underscore in place of the dot. The name with Turkish letters
    // shows that bytes outside ASCII do not disturb the match.
    const Row rows[] = {
        {"REPORT.PDF", true},     {"rapor.Pdf", true},     {"etiket.pdf", true}, {"çıktı ŞUBAT.pdf", true},
        {"rapor.pdf.tmp", false}, {"rapor.pdfx", false},   {"rapor.txt", false}, {"pdf", false},
        {"rapor_pdf", false},
    };
    for (const Row& row : rows) {
        FakeWatch w;
        const std::string path = std::string("/izlenen/") + row.name;
        w.created(path);
        // No idle looks are needed. A finished file is reported within created() itself, after its
        // one pause.
        EXPECT_EQ(w.reports.size(), row.reported ? 1u : 0u) << row.name;
        if (row.reported) {
            EXPECT_EQ(w.reports[0].path, path);
        } else {
            // Nothing is recorded for an ignored name.
            EXPECT_TRUE(w.handler._last_processed.empty()) << row.name;
        }
    }
}

TEST(PDFFolderHandlerFilter, DirectoriesAndMovesUseTheRightPath)
{
    FakeWatch w;
    w.created("/izlenen/arsiv.pdf", /*is_dir=*/true);
    w.moved({"/izlenen/eski", true, "/izlenen/klasor.pdf"});
    w.moved({"/izlenen/a.pdf", false, "/izlenen/a.txt"});
    w.moved({"/izlenen/b.pdf", false, ""});
    EXPECT_TRUE(w.reports.empty());

    w.moved({"/izlenen/a.tmp", false, "/izlenen/a.pdf"});
    ASSERT_EQ(w.reports.size(), 1u);
    EXPECT_EQ(w.reports[0].path, "/izlenen/a.pdf");
}

TEST(PDFFolderHandlerDebounce, ANewVersionInsideTheWindowIsReportedOnceTheWindowHasPassed)
{
    struct Row {
        const char* name;
        bool changed;        // the repeat brought another version of the file
        bool vanished;       // the file is gone when the window ends
        std::size_t reports;
    };
    const Row rows[] = {
        {"v2 copied over v1 1.5 s later", true, false, 2},
        {"the same file touched by its event only", false, false, 1},
        {"v2 deleted again before the window ended", true, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWatch w;
        const std::string path = "/izlenen/kargo.pdf";
        w.files[path] = complete_file(1000, 7);
        w.created(path);
        ASSERT_EQ(w.reports.size(), 1u);
        w.now = 1001.5;
        if (row.changed)
            w.files[path] = complete_file(2400, 9);
        w.created(path);  // inside the window: dropped for now
        EXPECT_EQ(w.reports.size(), 1u);
        if (row.vanished)
            w.files[path] = FileProbe{};
        w.idle_until(1010.0);
        ASSERT_EQ(w.reports.size(), row.reports);
        if (row.reports == 2) {
            EXPECT_EQ(w.reports[1].path, path);
            EXPECT_GE(w.reports[1].at, 1002.5);  // after the window and the usual pause
            EXPECT_LE(w.reports[1].at, 1003.6);
        }
    }
}

// Written over in place (same name, new size and time), or made readable: every version is
// reported once, whatever event it came with; the writes of the version reported are not news.
TEST(PDFFolderHandlerChanged, AFileWrittenOverInPlaceIsReportedOncePerVersion)
{
    FileProbe refused = complete_file(1000, 7);
    refused.readable = false;
    refused.pdf_end = false;
    refused.access_denied = true;
    struct Row {
        const char* name;
        FileProbe first;
        FileProbe then;  // the file at the later change event, 5 s on
        std::size_t reports;
    };
    const Row rows[] = {
        {"rewritten: new size and time", complete_file(1000, 7), complete_file(2400, 9), 2},
        {"rewritten with the same size", complete_file(1000, 7), complete_file(1000, 9), 2},
        {"only closed again, the same version", complete_file(1000, 7), complete_file(1000, 7), 1},
        {"refused, then its permissions allow reading", refused, complete_file(1000, 7), 2},
        {"refused, permissions changed but still refused", refused, refused, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWatch w;
        const std::string path = "/izlenen/etiket.pdf";
        w.files[path] = row.first;
        w.created(path);
        w.changed(path);  // the writer's close, right after its creation
        ASSERT_EQ(w.reports.size(), 1u);
        w.idle_until(1005.0);
        EXPECT_EQ(w.reports.size(), 1u);
        w.files[path] = row.then;
        w.changed(path);
        w.idle_until(1010.0);
        EXPECT_EQ(w.reports.size(), row.reports);
    }
}

TEST(PDFFolderHandlerChanged, AFileNeverReportedIsTakenAtItsFirstChange)
{
    FakeWatch w;
    w.changed("/izlenen/onceden.pdf");  // lay there before the watch, written over now
    w.changed("/izlenen/notlar.txt");
    ASSERT_EQ(w.reports.size(), 1u);
    EXPECT_EQ(w.reports[0].path, "/izlenen/onceden.pdf");
}

TEST(PDFFolderHandlerDebounce, RepeatsWithinTwoSecondsOfAcceptanceAreDropped)
{
    struct Row {
        const char* name;
        std::vector<double> events;    // seconds after the first event
        std::vector<double> accepted;  // which of them are reported
    };
    // In the row with six events, 0 is accepted, 1 is dropped, 2 is accepted because exactly 2.0 s
    // have passed, 3 is dropped, 4 is accepted and 5 is dropped. If a dropped repeat renewed the
    // window, only the event at 0 would be reported.
    const Row rows[] = {
        {"second event after 1 s", {0, 1.0}, {0}},
        {"just inside the window", {0, 1.99}, {0}},
        {"exactly 2.0 s after acceptance", {0, 2.0}, {0, 2.0}},
        {"third event after the window", {0, 1.0, 2.5}, {0, 2.5}},
        {"dropped repeats do not renew the window", {0, 1, 2, 3, 4, 5}, {0, 2, 4}},
        {"repeat during the pause", {0, 0.2}, {0}},
    };
    for (const Row& row : rows) {
        FakeWatch w;
        const double start = w.now;
        for (double t : row.events) {
            // Events queue while the handler pauses; a late one is handled when it is free.
            w.now = std::max(w.now, start + t);
            w.created("/izlenen/a.pdf");
        }
        ASSERT_EQ(w.reports.size(), row.accepted.size()) << row.name;
        for (std::size_t i = 0; i < row.accepted.size(); ++i) {
            // Reported 0.5 s after its acceptance.
            EXPECT_DOUBLE_EQ(w.reports[i].at, start + row.accepted[i] + 0.5) << row.name << " #" << i;
        }
        EXPECT_EQ(w.handler._last_processed.size(), 1u) << row.name;
        // The time kept is that of the acceptance, not of the report. For events at 0 and 2.5 s it
        // is start + 2.5, while the second report comes at start + 3.0.
        EXPECT_DOUBLE_EQ(w.handler._last_processed["/izlenen/a.pdf"], start + row.accepted.back()) << row.name;
    }
}

TEST(PDFFolderHandlerDebounce, PathsAreTimedApartAndEachWaitsItsOwnPause)
{
    FakeWatch w;
    const double start = w.now;
    // The clock stands at start + 0.5 when this returns, and at start + 1.0 after the next call.
    // The repeat of a is thus handled 1.0 s after its acceptance, inside the window.
    w.created("/izlenen/a.pdf");
    w.created("/izlenen/b.pdf");  // came at the same moment, handled after a's pause
    w.created("/izlenen/a.pdf");  // repeat of a within the window
    ASSERT_EQ(w.reports.size(), 2u);
    EXPECT_EQ(w.reports[0].path, "/izlenen/a.pdf");
    EXPECT_DOUBLE_EQ(w.reports[0].at, start + 0.5);
    EXPECT_EQ(w.reports[1].path, "/izlenen/b.pdf");
    EXPECT_DOUBLE_EQ(w.reports[1].at, start + 1.0);
    EXPECT_EQ(w.handler._last_processed.size(), 2u);
    // The dropped repeat concerns an unchanged, finished file, so it leaves nothing waiting.
    EXPECT_EQ(w.handler.pending_count(), 0u);
}

// A burst: the events of files arriving together are taken one after the other at once,
// and their pauses run side by side: each is reported 0.5 s after its own event, not 0.5 s
// after the report before it. One still being written does not hold the others up.
TEST(PDFFolderHandlerDebounce, PausesOfFilesArrivingTogetherRunSideBySide)
{
    FakeWatch w;
    const double start = w.now;
    FileProbe writing = complete_file(100, 1);
    writing.in_use = true;
    w.files["/izlenen/yaziliyor.pdf"] = writing;
    for (int i = 0; i < 1000; ++i)
        w.handler.on_created({"/izlenen/f" + std::to_string(i) + ".pdf", false, ""});
    w.handler.on_created({"/izlenen/yaziliyor.pdf", false, ""});
    w.now = start + 0.2;
    w.handler.on_created({"/izlenen/sonra.pdf", false, ""});
    EXPECT_TRUE(w.reports.empty());
    EXPECT_EQ(w.handler.pausing_count(), 1002u);
    w.idle_until(start + 2.0);
    ASSERT_EQ(w.reports.size(), 1001u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(w.reports[i].path, "/izlenen/f" + std::to_string(i) + ".pdf");
        EXPECT_DOUBLE_EQ(w.reports[i].at, start + 0.5);
    }
    EXPECT_EQ(w.reports[1000].path, "/izlenen/sonra.pdf");
    EXPECT_NEAR(w.reports[1000].at, start + 0.7, 0.002);
    EXPECT_EQ(w.handler.pending_count(), 1u);  // the one being written waits on its own
}

TEST(PDFFolderHandlerComplete, FileStillBeingWrittenIsReportedOnceWhenItStopsChanging)
{
    struct Row {
        const char* name;
        FileProbe writing;  // how the file looks while it is written
    };
    FileProbe open_for_writing = complete_file();
    open_for_writing.in_use = true;
    FileProbe locked = complete_file();
    locked.readable = false;
    // Empty, but a writer still holds it (an empty file left alone is given up on, below).
    FileProbe empty = complete_file(0);
    empty.in_use = true;
    const Row rows[] = {
        {"held open for writing", open_for_writing},
        {"not openable for reading", locked},
        {"still empty, held open", empty},
    };
    for (const Row& row : rows) {
        FakeWatch w;
        const double start = w.now;
        w.files["/izlenen/yavas.pdf"] = row.writing;
        w.created("/izlenen/yavas.pdf");
        EXPECT_TRUE(w.reports.empty()) << row.name;
        EXPECT_EQ(w.handler.pending_count(), 1u) << row.name;

        w.idle_until(start + 5.0);
        EXPECT_TRUE(w.reports.empty()) << row.name;

        w.files["/izlenen/yavas.pdf"] = complete_file(5000, 9);  // the writer is done
        w.idle_until(start + 7.0);
        ASSERT_EQ(w.reports.size(), 1u) << row.name;
        // The first look after the change sees new data; the one after it sees it unchanged.
        EXPECT_GE(w.reports[0].at, start + 5.5) << row.name;
        EXPECT_LE(w.reports[0].at, start + 6.1) << row.name;
        EXPECT_EQ(w.handler.pending_count(), 0u) << row.name;
    }
}

TEST(PDFFolderHandlerComplete, GrowingFileWaitsUntilSizeAndTimeStandStill)
{
    FakeWatch w;
    const double start = w.now;
    std::uint64_t size = 100;
    // Grows by every look until 3 s, as a slow copy does.
    w.files["/izlenen/kopya.pdf"] = complete_file(size, 1);
    // Each pause adds 100 bytes, so two looks around a pause never agree and created() has to
    // leave the file waiting. The hook is removed afterwards, which makes the loop below the only
    // thing that changes the file.
    w.during_pause = [&] { w.files["/izlenen/kopya.pdf"] = complete_file(size += 100, 2); };
    w.created("/izlenen/kopya.pdf");
    w.during_pause = nullptr;
    EXPECT_TRUE(w.reports.empty());
    while (w.now < start + 3.0) {
        // The new size also serves as the time, so both values change on every round and neither
        // can look settled.
        w.files["/izlenen/kopya.pdf"] = complete_file(size += 100, static_cast<std::int64_t>(size));
        w.idle_until(w.now + 0.5);
    }
    EXPECT_TRUE(w.reports.empty());
    w.idle_until(start + 5.0);
    ASSERT_EQ(w.reports.size(), 1u);
    // The last growth happens before start + 3.0. One look takes in the final size, a later one
    // finds it unchanged, and with looks 0.5 s apart that is over by start + 4.0.
    EXPECT_LE(w.reports[0].at, start + 4.0);
}

TEST(PDFFolderHandlerComplete, FileFinishedDuringItsPauseIsReportedInItsTurn)
{
    FakeWatch w;
    const double start = w.now;
    // Created empty, written and closed during the pause, as a quick copy is.
    w.files["/izlenen/kopya.pdf"] = complete_file(0, 1);
    // The hook runs in every pause but stores the same snapshot each time. The first pause turns 0
    // bytes into 4000, and the second leaves them as they are.
    w.during_pause = [&] { w.files["/izlenen/kopya.pdf"] = complete_file(4000, 2); };
    w.created("/izlenen/kopya.pdf");
    w.during_pause = nullptr;
    w.created("/izlenen/sonraki.pdf");
    ASSERT_EQ(w.reports.size(), 2u);
    EXPECT_EQ(w.reports[0].path, "/izlenen/kopya.pdf");
    // Two pauses were spent inside created(): after the first, at start + 0.5, the file had
    // changed, and after the second it stood still. The next file then needs one pause of its own,
    // which gives start + 1.5.
    EXPECT_DOUBLE_EQ(w.reports[0].at, start + 1.0);
    EXPECT_EQ(w.reports[1].path, "/izlenen/sonraki.pdf");
    EXPECT_DOUBLE_EQ(w.reports[1].at, start + 1.5);
    EXPECT_EQ(w.handler.pending_count(), 0u);
}

TEST(PDFFolderHandlerComplete, PieceWithoutAPdfEndWaitsUntilFinishedOrLeftAlone)
{
    FileProbe piece = complete_file(500, 3);
    piece.pdf_end = false;
    struct Row {
        const char* name;
        bool finished_at_4s;  // the writer's last piece, with its end, comes 4 s on
        double reported_at;   // seconds after the event
    };
    const Row rows[] = {
        {"last piece comes", true, 4.5},
        {"the writer never comes back", false, 0.5 + UNFINISHED_PDF_QUIET_SECONDS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWatch w;
        const double start = w.now;
        w.files["/izlenen/parca.pdf"] = piece;
        w.created("/izlenen/parca.pdf");
        EXPECT_TRUE(w.reports.empty());
        w.idle_until(start + 4.0);
        EXPECT_TRUE(w.reports.empty());
        if (row.finished_at_4s)
            w.files["/izlenen/parca.pdf"] = complete_file(900, 4);
        w.idle_until(start + 30.0);
        ASSERT_EQ(w.reports.size(), 1u);
        EXPECT_NEAR(w.reports[0].at - start, row.reported_at, 0.51);
    }
}

TEST(PDFFolderHandlerComplete, SlowFileDoesNotHoldUpTheNextOne)
{
    FakeWatch w;
    const double start = w.now;
    FileProbe writing = complete_file();
    writing.in_use = true;
    w.files["/izlenen/yavas.pdf"] = writing;
    w.created("/izlenen/yavas.pdf");
    w.created("/izlenen/hizli.pdf");
    ASSERT_EQ(w.reports.size(), 1u);
    EXPECT_EQ(w.reports[0].path, "/izlenen/hizli.pdf");
    EXPECT_DOUBLE_EQ(w.reports[0].at, start + 1.0);

    w.files.erase("/izlenen/yavas.pdf");
    w.idle_until(start + 3.0);
    ASSERT_EQ(w.reports.size(), 2u);
    EXPECT_EQ(w.reports[1].path, "/izlenen/yavas.pdf");
}

TEST(PDFFolderHandlerComplete, FileLeftEmptyIsReportedAfterFiveSeconds)
{
    struct Row {
        const char* name;
        std::function<void(FakeWatch&, double start)> story;
        double earliest, latest;  // report time after the event; latest < 0: not reported by then
    };
    const Row rows[] = {
        {"empty from the start", [](FakeWatch& w, double start) { w.idle_until(start + 10.0); },
         EMPTY_FILE_SECONDS, EMPTY_FILE_SECONDS + 0.5},
        {"empty while held, then let go",
         [](FakeWatch& w, double start) {
             FileProbe held = complete_file(0);
             held.in_use = true;
             w.files["/izlenen/bos.pdf"] = held;
             w.idle_until(start + 8.0);
             w.files["/izlenen/bos.pdf"] = complete_file(0);
             w.idle_until(start + 10.0);
         },
         8.0, 8.5},
        {"some bytes, then emptied again: still a file being written",
         [](FakeWatch& w, double start) {
             FileProbe writing = complete_file(10, 2);
             writing.in_use = true;
             w.files["/izlenen/bos.pdf"] = writing;
             w.idle_until(start + 2.0);
             w.files["/izlenen/bos.pdf"] = complete_file(0, 3);
             w.idle_until(start + 10.0);
         },
         -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWatch w;
        const double start = w.now;
        w.files["/izlenen/bos.pdf"] = complete_file(0);
        w.created("/izlenen/bos.pdf");
        EXPECT_TRUE(w.reports.empty());
        row.story(w, start);
        if (row.latest < 0) {
            EXPECT_TRUE(w.reports.empty());
            EXPECT_EQ(w.handler.pending_count(), 1u);
            continue;
        }
        ASSERT_EQ(w.reports.size(), 1u);
        EXPECT_GE(w.reports[0].at, start + row.earliest);
        EXPECT_LE(w.reports[0].at, start + row.latest);
        EXPECT_EQ(w.handler.pending_count(), 0u);
    }
}

TEST(PDFFolderHandlerComplete, FileThatNeverSettlesIsReportedAtTheUpperBound)
{
    FakeWatch w;
    const double start = w.now;
    FileProbe writing = complete_file();
    writing.in_use = true;
    w.files["/izlenen/kilitli.pdf"] = writing;
    w.created("/izlenen/kilitli.pdf");
    w.idle_until(start + PDFFolderHandler::COMPLETE_TIMEOUT_SECONDS - 1.0);
    EXPECT_TRUE(w.reports.empty());
    w.idle_until(start + PDFFolderHandler::COMPLETE_TIMEOUT_SECONDS + 1.0);
    ASSERT_EQ(w.reports.size(), 1u);
    EXPECT_GE(w.reports[0].at, start + PDFFolderHandler::COMPLETE_TIMEOUT_SECONDS);
    EXPECT_EQ(w.handler.pending_count(), 0u);
}

TEST(PDFFolderHandlerComplete, VanishedFileIsDroppedUnlessItComesBackWithinTheWindow)
{
    {
        FakeWatch w;
        const double start = w.now;
        w.files["/izlenen/gecici.pdf"] = FileProbe{};  // renamed away at once
        w.created("/izlenen/gecici.pdf");
        w.idle_until(start + 3.0);
        EXPECT_TRUE(w.reports.empty());
        EXPECT_EQ(w.handler.pending_count(), 0u);
        // Created again later: a new acceptance.
        w.files.erase("/izlenen/gecici.pdf");
        w.created("/izlenen/gecici.pdf");
        EXPECT_EQ(w.reports.size(), 1u);
    }
    {
        FakeWatch w;
        const double start = w.now;
        w.files["/izlenen/yeniden.pdf"] = FileProbe{};
        w.created("/izlenen/yeniden.pdf");
        w.idle_until(start + 1.2);
        // Back within the window: its new creation event is a dropped repeat, yet it is reported.
        w.files.erase("/izlenen/yeniden.pdf");
        w.created("/izlenen/yeniden.pdf");
        w.idle_until(start + 3.0);
        ASSERT_EQ(w.reports.size(), 1u);
        EXPECT_EQ(w.reports[0].path, "/izlenen/yeniden.pdf");
    }
}

TEST(PDFFolderHandlerComplete, EventsDuringAndRightAfterTheWaitGiveNoSecondReport)
{
    FakeWatch w;
    const double start = w.now;
    FileProbe writing = complete_file(0);
    w.files["/izlenen/indirme.pdf"] = writing;
    w.created("/izlenen/indirme.pdf");
    w.idle_until(start + 4.0);
    // The finished download is renamed over the placeholder: a moved event while waiting.
    w.files["/izlenen/indirme.pdf"] = complete_file(8000, 3);
    w.moved({"/izlenen/indirme.pdf.part", false, "/izlenen/indirme.pdf"});
    EXPECT_TRUE(w.reports.empty());
    w.idle_until(start + 6.0);
    ASSERT_EQ(w.reports.size(), 1u);
    const double reported = w.reports[0].at;
    // A repeat within 2.0 s of that late report is part of the same arrival.
    w.now = reported + 1.5;
    w.created("/izlenen/indirme.pdf");
    EXPECT_EQ(w.reports.size(), 1u);
    w.now = reported + 2.0;
    w.created("/izlenen/indirme.pdf");
    EXPECT_EQ(w.reports.size(), 2u);
}

TEST(PDFFolderHandlerCancel, CancelEndsThePauseAndReportsNothingMore)
{
    FakeWatch w;
    FileProbe writing = complete_file();
    writing.in_use = true;
    w.files["/izlenen/yavas.pdf"] = writing;
    w.created("/izlenen/yavas.pdf");
    EXPECT_EQ(w.handler.pending_count(), 1u);
    EXPECT_GE(w.handler.idle_timeout_ms(), 0);
    EXPECT_LE(w.handler.idle_timeout_ms(), 500);

    w.during_pause = [&] { w.handler.cancel(); };
    w.created("/izlenen/iptal.pdf");
    w.during_pause = nullptr;
    w.files.erase("/izlenen/yavas.pdf");
    w.idle_until(w.now + 5.0);
    w.created("/izlenen/sonra.pdf");
    EXPECT_TRUE(w.reports.empty());
    EXPECT_EQ(w.handler.idle_timeout_ms(), -1);
}

TEST(PDFFolderHandlerCancel, RealPauseIsCutShortByCancelFromAnotherThread)
{
    const std::string folder = test::make_temp_dir("iptal");
    const std::string path = folder + "/tam.pdf";
    test::write_file_bytes(path, "%PDF-1.4\n");
    std::atomic<int> reports{0};
    std::atomic<bool> entered{false};
    // With only the report callback given, the handler uses its own clock, pause and probe, so
    // this pause takes real time.
    PDFFolderHandler handler([&](const std::string&) { ++reports; });
    EXPECT_EQ(handler.idle_timeout_ms(), -1);
    std::thread event_thread([&] {
        entered = true;
        // Called directly, past the event functions and their name filter, so the thread goes
        // straight to the work that cancel() must cut short.
        handler._process_file(path);
    });
    while (!entered)
        std::this_thread::yield();
    // The flag is set just before the call, so the cancel may land before the pause or within it.
    // Neither order may lead to a report.
    handler.cancel();
    // The count is final only after the join. Reading it earlier could miss a report that was
    // still to come.
    event_thread.join();
    EXPECT_EQ(reports.load(), 0);
    EXPECT_TRUE(handler.cancelled());
}

}  // namespace
}  // namespace velmaris
