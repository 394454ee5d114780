/*
 * Tests how the tracker decides that a file appearing in a watched folder is finished, without
 * real files or waiting. Each test sets the clock and the probe that a look will see, then calls
 * look() and checks which files are reported. A file is taken when two looks in a row agree and it
 * ends as a PDF does, with separate rules for empty, unfinished, refused and held-open files and a
 * time limit over them all.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_watchdog/completion_tracker.h"

namespace velmaris {
namespace {

// A clock the test moves and files whose looks the test sets.
struct FakeFolder {
    double now = 100.0;
    std::map<std::string, FileProbe> files;
    // The tracker is declared last because its callbacks read now and files. They hold the address
    // of this object, so a FakeFolder must not be copied or moved once it is made.
    CompletionTracker tracker{[this] { return now; },
                              [this](const std::string& path) {
                                  const auto it = files.find(path);
                                  return it == files.end() ? FileProbe{} : it->second;
                              }};
};

// A finished PDF. Being in use also makes it unreadable, but the PDF end stays set, so a row with
// in_use fails for that reason alone.
FileProbe file(std::uint64_t size, std::int64_t mtime, bool in_use = false)
{
    FileProbe s;
    s.present = true;
    s.version.size = size;
    s.version.mtime_fine = mtime;
    s.readable = !in_use;
    s.in_use = in_use;
    s.pdf_end = true;
    return s;
}

// A piece of a file whose writer may come back: no "%%EOF" at its end yet.
FileProbe unfinished(std::uint64_t size, std::int64_t mtime)
{
    FileProbe s = file(size, mtime);
    s.pdf_end = false;
    return s;
}

// Unreadable like a file in use, but with in_use false: waiting for a writer to close it would not
// help, so it counts as complete once it rests.
FileProbe denied(std::uint64_t size, std::int64_t mtime)
{
    FileProbe s = file(size, mtime);
    s.readable = false;
    s.pdf_end = false;
    s.access_denied = true;
    return s;
}

TEST(CompletionTracker, EachFileIsCompleteWhenTwoLooksAgreeOrAtTheLimit)
{
    // The first probe is handed to track(), the other is what the single look sees after the
    // elapsed time. Times count from the first sighting, so one look at 5 s is enough to take an
    // empty file, but not one that had bytes before. The limit outranks everything else: even a
    // file that is gone is then reported as complete and not as vanished.
    struct Case {
        const char* name;
        FileProbe first;
        FileProbe then;          // the file as the later looks see it
        double elapsed;             // seconds after the first sighting
        bool complete;
        bool vanished;
    } cases[] = {
        {"unchanged and closed", file(10, 1), file(10, 1), 0.5, true, false},
        {"grew since the last look", file(10, 1), file(20, 2), 0.5, false, false},
        {"held open by its writer", file(10, 1, true), file(10, 1, true), 0.5, false, false},
        {"still empty", file(0, 1), file(0, 1), 0.5, false, false},
        {"left empty for 5 s", file(0, 1), file(0, 1), EMPTY_FILE_SECONDS, true, false},
        {"empty for 5 s but held open by its writer", file(0, 1, true), file(0, 1, true), EMPTY_FILE_SECONDS, false,
         false},
        {"had bytes, empty again after 5 s", file(10, 1), file(0, 2), EMPTY_FILE_SECONDS, false, false},
        {"gone", file(10, 1), FileProbe{}, 0.5, false, true},
        {"held open past the limit", file(10, 1, true), file(10, 1, true), CompletionTracker::LIMIT_SECONDS, true,
         false},
        {"gone past the limit", file(10, 1), FileProbe{}, CompletionTracker::LIMIT_SECONDS, true, false},
        {"at rest without a PDF's end", unfinished(10, 1), unfinished(10, 1), 0.5, false, false},
        {"without a PDF's end, left alone long enough", unfinished(10, 1), unfinished(10, 1),
         UNFINISHED_PDF_QUIET_SECONDS, true, false},
        {"refused to us and unchanged", denied(10, 1), denied(10, 1), 0.5, true, false},
        {"refused to us and still growing", denied(10, 1), denied(20, 2), 0.5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFolder f;
        const double since = f.now;
        f.files["a.pdf"] = c.then;
        f.tracker.track("a.pdf", c.first, since);
        f.now = since + c.elapsed;
        const auto looks = f.tracker.look();
        // Files still waited for are not reported at all, so an empty list means "keep waiting"
        // and not "nothing tracked".
        if (!c.complete && !c.vanished) {
            EXPECT_TRUE(looks.empty());
        } else {
            ASSERT_EQ(looks.size(), 1u);
            EXPECT_EQ(looks[0].path, "a.pdf");
            EXPECT_EQ(looks[0].complete, c.complete);
            EXPECT_EQ(looks[0].vanished, c.vanished);
        }
        // Only a complete file leaves; a vanished one may come back.
        EXPECT_EQ(f.tracker.contains("a.pdf"), !c.complete);
    }
}

TEST(CompletionTracker, LooksComeEveryHalfSecondInTheOrderFilesWereTracked)
{
    FakeFolder f;
    // -1 says that there is nothing to wait for, so a caller must not use it as a delay.
    EXPECT_EQ(f.tracker.seconds_to_next_look(), -1);
    f.files["b.pdf"] = file(5, 1);
    f.files["a.pdf"] = file(5, 1);
    f.tracker.track("b.pdf", file(5, 1), f.now);
    f.tracker.track("a.pdf", file(5, 1), f.now);
    // Had this probe replaced the first one, the look below would see the size go from 1 to 5, and
    // b.pdf would not be complete.
    f.tracker.track("b.pdf", file(1, 0), f.now);  // already waited for: unchanged
    EXPECT_EQ(f.tracker.size(), 2u);
    EXPECT_DOUBLE_EQ(f.tracker.seconds_to_next_look(), CompletionTracker::LOOK_SECONDS);

    f.now += 0.2;
    EXPECT_TRUE(f.tracker.look().empty()) << "no look is due yet";
    f.now += 0.3;
    const auto looks = f.tracker.look();
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_EQ(looks[0].path, "b.pdf");
    EXPECT_EQ(looks[1].path, "a.pdf");
    EXPECT_TRUE(f.tracker.empty());
}

TEST(CompletionTracker, AFileStillBeingWrittenIsLookedAtAgainUntilItRests)
{
    FakeFolder f;
    f.files["c.pdf"] = file(10, 1);
    // Tracked with 5 bytes while the folder already shows 10. Each look in the loop then finds a
    // new size, 20, 30 and 40, and must start waiting again; only the look after the loop sees 40
    // twice.
    f.tracker.track("c.pdf", file(5, 0), f.now);
    for (std::uint64_t size = 20; size <= 40; size += 10) {
        f.now += CompletionTracker::LOOK_SECONDS;
        f.files["c.pdf"] = file(size, static_cast<std::int64_t>(size));
        EXPECT_TRUE(f.tracker.look().empty()) << size;
    }
    f.now += CompletionTracker::LOOK_SECONDS;
    ASSERT_EQ(f.tracker.look().size(), 1u);
    EXPECT_FALSE(f.tracker.remove("c.pdf")) << "a complete file has left";
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// A writer that closes the file between pieces and pauses 6 s: each piece at rest, none
// finished; the file is taken at its last piece, which ends as a PDF does.
TEST(CompletionTracker, PiecesWithPausesAreWaitedForUntilTheFileIsFinished)
{
    FakeFolder f;
    f.files["a.pdf"] = unfinished(100, 1);
    f.tracker.track("a.pdf", f.files["a.pdf"], f.now);
    const double start = f.now;
    for (int piece = 2; piece <= 4; ++piece) {
        // Looks every half second until the next piece is due at 6, 12 and 18 s. Each piece rests
        // for about 6 s without a PDF's end, so UNFINISHED_PDF_QUIET_SECONDS has to be longer than
        // that pause for this test to hold.
        while (f.now < start + 6.0 * (piece - 1)) {
            f.now += CompletionTracker::LOOK_SECONDS;
            EXPECT_TRUE(f.tracker.look().empty()) << "piece " << piece - 1 << " at " << f.now - start;
        }
        f.files["a.pdf"] = unfinished(100u * piece, piece);
    }
    f.now += CompletionTracker::LOOK_SECONDS;
    EXPECT_TRUE(f.tracker.look().empty());
    // The last piece brings the PDF's end, but the look at 19 s still sees a change from 400 to
    // 500 bytes. Only the look at 19.5 s finds the file unchanged and takes it.
    f.files["a.pdf"] = file(500, 5);
    f.now += CompletionTracker::LOOK_SECONDS;
    EXPECT_TRUE(f.tracker.look().empty());  // changed since the last look
    f.now += CompletionTracker::LOOK_SECONDS;
    const auto looks = f.tracker.look();
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_TRUE(looks[0].complete);
}

}  // namespace
}  // namespace velmaris
