// What the probe sees of real files, and the completeness rule.
#include <gtest/gtest.h>

#include <filesystem>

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
    // The file is created and closed before the lease is asked for, so no writer is left and a
    // refusal points to the file system itself.
    const fs::path p = folder / "kira-denemesi";
    test::write_file(p, "x");
    const int fd = ::open(p.c_str(), O_RDONLY);
    // A read lease needs a descriptor opened read-only. Closing that descriptor gives the lease up
    // again, so nothing lingers for the probes that follow.
    const bool ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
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
    // Opening a pipe for plain reading blocks until a writer comes, so a probe that opened it that
    // way would hang the whole test here.
    ASSERT_EQ(::mkfifo((dir / "boru.pdf").c_str(), 0600), 0);

    const FileSnapshot file = probe_file((dir / "a.pdf").string());
    EXPECT_TRUE(file.present);
    EXPECT_EQ(file.size, 5u);
    EXPECT_TRUE(file.readable);
    EXPECT_FALSE(file.in_use);
    EXPECT_NE(file.mtime, 0);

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
    // The descriptor stays open across the first probe. Closing it before then would remove the
    // very state that in_use has to show.
    const int writer = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "%PDF", 4), 4);
    const FileSnapshot open = probe_file(p.string());
    EXPECT_TRUE(open.present);
    EXPECT_TRUE(open.in_use);
    ::close(writer);
    const FileSnapshot closed = probe_file(p.string());
    EXPECT_FALSE(closed.in_use);
    // The completeness rule compares two looks, so a second snapshot is taken here. One snapshot
    // alone cannot show that a file stands still.
    EXPECT_TRUE(looks_complete(closed, probe_file(p.string())));
    // A reader does not count as a writer.
    const int reader = ::open(p.c_str(), O_RDONLY);
    EXPECT_FALSE(probe_file(p.string()).in_use);
    ::close(reader);
}

TEST(FileProbe, CompleteOnlyWhenUnchangedNotEmptyReadableAndNotInUse)
{
    // in_use keeps its default. The first row expects a complete file, so that default must be
    // false.
    FileSnapshot base;
    base.present = true;
    base.size = 100;
    base.mtime = 5;
    base.readable = true;
    struct Row {
        const char* name;
        // Both snapshots are passed because some rows must edit both. The empty row sets both
        // sizes to 0, so before and after still agree and emptiness is the one thing that can fail
        // it.
        std::function<void(FileSnapshot& before, FileSnapshot& after)> change;
        bool complete;
    };
    const Row rows[] = {
        {"unchanged", [](FileSnapshot&, FileSnapshot&) {}, true},
        {"grew", [](FileSnapshot&, FileSnapshot& a) { a.size = 200; }, false},
        {"touched", [](FileSnapshot&, FileSnapshot& a) { a.mtime = 6; }, false},
        {"empty", [](FileSnapshot& b, FileSnapshot& a) { b.size = a.size = 0; }, false},
        {"not readable", [](FileSnapshot&, FileSnapshot& a) { a.readable = false; }, false},
        {"held open for writing", [](FileSnapshot&, FileSnapshot& a) { a.in_use = true; }, false},
        {"absent before", [](FileSnapshot& b, FileSnapshot&) { b = FileSnapshot{}; }, false},
        {"gone after", [](FileSnapshot&, FileSnapshot& a) { a = FileSnapshot{}; }, false},
    };
    for (const Row& row : rows) {
        // Fresh copies per row keep one row's edit from leaking into the next.
        FileSnapshot before = base;
        FileSnapshot after = base;
        row.change(before, after);
        EXPECT_EQ(looks_complete(before, after), row.complete) << row.name;
    }
}

}  // namespace
}  // namespace velmaris
