// What the probe sees of real files, and the completeness rule.
#include <gtest/gtest.h>

#include <filesystem>

#include <QDateTime>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core_watchdog/file_probe.h"
#include "temp_home.h"
#include "watch_test_support.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

// Read leases tell a file still open for writing; some file systems refuse them.
bool leases_work_in(const fs::path& folder)
{
    // Uses a file of its own, created here, because an ordinary process may take a lease only on
    // files it owns.
    const fs::path p = folder / "kira-denemesi";
    test::write_file(p, "x");
    // A read lease is granted only on a descriptor opened read-only.
    const int fd = ::open(p.c_str(), O_RDONLY);
    const bool ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    // Closing the descriptor also gives up the lease, so nothing lingers for the probes that
    // follow.
    if (fd >= 0)
        ::close(fd);
    fs::remove(p);
    return ok;
}

TEST(FileProbe, SeesRegularFilesOnly)
{
    const fs::path dir = test::make_temp_dir("yokla");
    test::write_file(dir / "a.pdf", "12345");
    fs::create_directory(dir / "arsiv.pdf");
    // An ASSERT, because if the pipe could not be made, the check below would pass merely since
    // nothing is there.
    ASSERT_EQ(::mkfifo((dir / "boru.pdf").c_str(), 0600), 0);

    const FileProbe file = probe_file((dir / "a.pdf").string());
    EXPECT_TRUE(file.present);
    EXPECT_EQ(file.version.size, 5u);
    EXPECT_TRUE(file.readable);
    EXPECT_FALSE(file.in_use);
    EXPECT_NE(file.version.mtime_fine, 0);

    // A missing path is an ordinary answer with present false, not an exception.
    EXPECT_FALSE(probe_file((dir / "yok.pdf").string()).present);
    EXPECT_FALSE(probe_file((dir / "arsiv.pdf").string()).present);
    // Returns at once instead of waiting for a writer on the pipe.
    EXPECT_FALSE(probe_file((dir / "boru.pdf").string()).present);
}

TEST(FileProbe, FileHeldOpenForWritingIsInUseUntilClosed)
{
    const fs::path dir = test::make_temp_dir("yazilan");
    if (!leases_work_in(dir))
        GTEST_SKIP() << "this file system refuses read leases";
    const fs::path p = dir / "yaziliyor.pdf";
    // Opened directly so that the descriptor stays open across the probe; a helper that writes and
    // closes would leave no writer to detect.
    const int writer = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "%PDF", 4), 4);
    const FileProbe open = probe_file(p.string());
    EXPECT_TRUE(open.present);
    EXPECT_TRUE(open.in_use);
    ::close(writer);
    const FileProbe closed = probe_file(p.string());
    EXPECT_FALSE(closed.in_use);
    // Four bytes with no PDF ending still count as complete: the rule compares two probes and does
    // not judge the content.
    EXPECT_TRUE(looks_complete(closed, probe_file(p.string())));
    // A reader does not count as a writer.
    const int reader = ::open(p.c_str(), O_RDONLY);
    EXPECT_FALSE(probe_file(p.string()).in_use);
    ::close(reader);
}

// The probe's version has the milliseconds the ledger stores (as Qt reads them, floored)
// beside the finest time, which alone tells two writes within one millisecond apart.
TEST(FileProbe, VersionHoldsTheStoredMillisecondsAndTheFinestTime)
{
    const fs::path dir = test::make_temp_dir("yokla-zaman");
    const fs::path p = dir / "a.pdf";
    test::write_file(p, "12345");
    struct Row {
        timespec written;
        // Nanoseconds and milliseconds since 1970, both signed so that earlier times fit.
        std::int64_t fine, ms;
    };
    // The second row would give 124 ms if rounded. In the third, -1 s plus 999999 ns is -999000001
    // ns, or about -999.000001 ms: flooring gives -1000, cutting off the fraction would give -999.
    const Row rows[] = {
        {{1797999999, 123456789}, 1797999999123456789, 1797999999123},
        {{1797999999, 123999999}, 1797999999123999999, 1797999999123},
        {{-1, 999999}, -999000001, -1000},  // before 1970: floored as well
    };
    for (const Row& r : rows) {
        // The first entry sets the access time, the second the modification time, which is the one
        // checked.
        const timespec times[2] = {r.written, r.written};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        const FileVersion v = probe_file(p.string()).version;
        EXPECT_EQ(v.mtime_fine, r.fine) << r.ms;
        EXPECT_EQ(v.mtime_ms, r.ms);
        // Compares with Qt's own reading of the same file, so the two cannot drift apart
        // unnoticed.
        EXPECT_EQ(v.mtime_ms, QFileInfo(QString::fromStdString(p.string())).lastModified().toMSecsSinceEpoch());
        // Probing leaves the hash unset; whoever needs it has to fill it in separately.
        EXPECT_TRUE(v.hash.empty());
    }
}

TEST(FileProbe, CompleteOnlyWhenUnchangedNotEmptyReadableAndNotInUse)
{
    // Passes every condition of the rule, so a row that spoils one thing shows that this alone is
    // enough to refuse the file.
    FileProbe base;
    base.present = true;
    base.version.size = 100;
    base.version.mtime_fine = 5;
    base.readable = true;
    struct Row {
        const char* name;
        std::function<void(FileProbe& before, FileProbe& after)> change;
        bool complete;
    };
    // The empty row sets both sizes to 0, so the probes still agree and it is the emptiness that
    // fails, not a difference.
    const Row rows[] = {
        {"unchanged", [](FileProbe&, FileProbe&) {}, true},
        {"grew", [](FileProbe&, FileProbe& a) { a.version.size = 200; }, false},
        {"touched", [](FileProbe&, FileProbe& a) { a.version.mtime_fine = 6; }, false},
        {"empty", [](FileProbe& b, FileProbe& a) { b.version.size = a.version.size = 0; }, false},
        {"not readable", [](FileProbe&, FileProbe& a) { a.readable = false; }, false},
        {"held open for writing", [](FileProbe&, FileProbe& a) { a.in_use = true; }, false},
        {"absent before", [](FileProbe& b, FileProbe&) { b = FileProbe{}; }, false},
        {"gone after", [](FileProbe&, FileProbe& a) { a = FileProbe{}; }, false},
    };
    for (const Row& row : rows) {
        // Fresh copies for every row, so one row's change does not carry over to the next.
        FileProbe before = base;
        FileProbe after = base;
        row.change(before, after);
        EXPECT_EQ(looks_complete(before, after), row.complete) << row.name;
    }
}

}  // namespace
}  // namespace velmaris
