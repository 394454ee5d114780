/*
 * Exercises the job list as a table with one row per normalised path: adding a known path updates
 * its row in place, and removing a row moves the later ones up. The tests compare the row numbers
 * given by add and find with what at reads back, and record the signals sent around each change.
 * Those slots run directly inside the calls, so no event loop has to turn.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core_app/job_list.h"
#include "ui_dashboard/job_texts.h"

namespace velmaris {
namespace {

SourcePath at(const char* path) { return SourcePath::from_qt(QString::fromUtf8(path)); }
JobStatus waiting() { return JobStatus{JobStatus::Kind::Waiting}; }
JobStatus failed(const char* reason) { return JobStatus{JobStatus::Kind::Failed, "", reason}; }

TEST(JobList, OneRowPerFileFoundAgainAfterRemovals)
{
    JobList jobs;
    for (const char* p : {"/in/a.pdf", "/in/b.pdf", "/in/c.pdf", "/in/d.pdf"})
        jobs.add(at(p), JobState::Waiting, waiting());
    // The "." component is normalised away, so this add meets c.pdf at row 2 and updates it; a
    // fifth row would have returned 4.
    EXPECT_EQ(jobs.add(at("/in/./c.pdf"), JobState::Failed, failed("x")), 2) << "its own row";
    EXPECT_EQ(jobs.size(), 4);
    EXPECT_EQ(jobs.at(2).state, JobState::Failed);
    EXPECT_EQ(jobs.at(2).status, failed("x"));
    EXPECT_TRUE(jobs.at(2).status_changed);
    EXPECT_FALSE(jobs.at(0).status_changed);

    jobs.remove(0);  // the rows below move up
    EXPECT_EQ(jobs.find(at("/in/c.pdf")), 1);
    EXPECT_EQ(jobs.find(at("/in/d.pdf")), 2);
    EXPECT_EQ(jobs.find(at("/in/a.pdf")), -1);
    jobs.remove(2);  // the last one
    EXPECT_EQ(jobs.find(at("/in/d.pdf")), -1);
    EXPECT_EQ(jobs.add(at("/in/a.pdf"), JobState::Waiting, waiting()), 2) << "a new row at the end";
    // Three rows are left, so 3 is the first index past the end, and -1 is what find gives for an
    // unknown path. Both calls must ignore such rows.
    for (int bad : {-1, 3, 100}) {
        jobs.set_status(bad, JobState::Done, failed("x"));
        jobs.remove(bad);
    }
    EXPECT_EQ(jobs.size(), 3);
}

TEST(JobList, TellsBeforeAndAfterEachChange)
{
    JobList jobs;
    QList<QString> seen;
    // Each entry records the size at the moment of the signal, which proves the order: 0 before
    // the insertion, 1 once the row is in.
    QObject::connect(&jobs, &JobList::about_to_insert, [&](int r) { seen << QStringLiteral("+%1 %2").arg(r).arg(jobs.size()); });
    QObject::connect(&jobs, &JobList::inserted, [&](int r) { seen << QStringLiteral("+%1 done %2").arg(r).arg(jobs.size()); });
    QObject::connect(&jobs, &JobList::changed, [&](int r) { seen << QStringLiteral("~%1 %2").arg(r).arg(row_status_text(jobs.at(r).status)); });
    QObject::connect(&jobs, &JobList::about_to_remove, [&](int r) { seen << QStringLiteral("-%1 %2").arg(r).arg(jobs.size()); });
    QObject::connect(&jobs, &JobList::removed, [&](int r) { seen << QStringLiteral("-%1 done %2").arg(r).arg(jobs.size()); });
    jobs.add(at("/in/a.pdf"), JobState::Waiting, waiting());
    jobs.add(at("/in/a.pdf"), JobState::Processing, JobStatus{JobStatus::Kind::Processing});
    jobs.remove(0);
    // The second add of the same path yields a single change and no insertion pair.
    EXPECT_EQ(seen, (QList<QString>{QStringLiteral("+0 0"), QStringLiteral("+0 done 1"), QStringLiteral("~0 İşleniyor..."),
                                    QStringLiteral("-0 1"), QStringLiteral("-0 done 0")}));
}

TEST(JobList, ARunningJobKeepsTheColourItHad)
{
    struct Step {
        JobState state;
        // The last state other than Processing, or empty while the row has had none.
        std::optional<JobState> coloured_as;
    };
    const Step steps[] = {
        {JobState::Processing, std::nullopt},  // a new row that runs at once
        {JobState::Waiting, JobState::Waiting},
        {JobState::Processing, JobState::Waiting},
        {JobState::Done, JobState::Done},
        {JobState::Processing, JobState::Done},
        {JobState::Failed, JobState::Failed},
    };
    JobList jobs;
    // All steps act on the same row, so each expectation depends on the steps before it:
    // Processing after Done still expects Done.
    for (const Step& s : steps) {
        jobs.add(at("/in/a.pdf"), s.state, failed("x"));
        EXPECT_EQ(jobs.at(0).coloured_as, s.coloured_as);
    }
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

TEST(JobList, RowKeepsTheTemplateItsJobUsed)
{
    JobList jobs;
    jobs.add(SourcePath::from_qt(QStringLiteral("/gelen/a.pdf")), JobState::Waiting, waiting());
    QSignalSpy changed(&jobs, &JobList::changed);
    EXPECT_TRUE(jobs.at(0).template_name.isEmpty());
    jobs.set_template(0, QStringLiteral("DHL İstanbul"));
    EXPECT_EQ(jobs.at(0).template_name, QStringLiteral("DHL İstanbul"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);
    jobs.set_template(3, QStringLiteral("yok"));  // outside the list: nothing
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace velmaris
