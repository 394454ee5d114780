// The pipeline on its own, as the window drives it: real files, the real watcher and job
// runner, no widgets.
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core_app/label_pipeline.h"
#include "core_logger/logger.h"
#include "core_store/data_files.h"
#include "core_store/processed_ledger.h"
#include "fake_spooler.h"
#include "pdf_fixture.h"
#include "temp_home.h"
#include "wait_until.h"
#include "watch_folders.h"
#include "ui_dashboard/job_texts.h"

namespace fs = std::filesystem;

namespace velmaris {
namespace {

using test::Folders;
using test::wait_until;

std::string log_text() { return test::read_file_bytes(get_log_file_path()); }

std::size_t count_of(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// A fresh data folder with the given settings, and a pipeline that has read them.
struct Scene {
    Folders f;

    Scene(const std::string& mode, const std::string& extra = "")
    {
        fs::remove(test::data_file(LEDGER_FILE_NAME));
        clear_logs();
        test::write_settings(f, mode, "Kargo", extra);
        test::write_templates(test::TWO_RECTS);
    }

    std::unique_ptr<LabelPipeline> start() const
    {
        auto p = std::make_unique<LabelPipeline>();
        p->open_ledger();
        p->reload(test::data_file("settings.json"), test::data_file("templates.json"));
        return p;
    }

    std::string pdf(const char* name) const
    {
        const std::string path = f.watch + "/" + name;
        test::write_simple_pdf(path);
        // Changed a minute ago: the job reads it as complete at once.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(1));
        return path;
    }
};

bool settle(const LabelPipeline& p, int ms = 20000) { return wait_until([&] { return p.is_idle(); }, ms); }

struct RowView {
    JobState state;
    QString status;
};

std::optional<RowView> row_of(const LabelPipeline& p, const std::string& path)
{
    const int row = p.jobs().find(SourcePath::from_native(path));
    if (row < 0)
        return std::nullopt;
    return RowView{p.jobs().at(row).state, row_status_text(p.jobs().at(row).status)};
}

TEST(LabelPipeline, ManualModeQueuesTheFolderAndProcessesOnRequest)
{
    Scene s("manual");
    const std::string a = s.pdf("a.pdf");
    const std::string b = s.pdf("b.pdf");
    auto p = s.start();
    QSignalSpy lines(p.get(), &LabelPipeline::job_status_line);
    QSignalSpy ended(p.get(), &LabelPipeline::job_ended);
    ASSERT_TRUE(settle(*p));
    ASSERT_EQ(p->jobs().size(), 2);
    for (const std::string& file : {a, b}) {
        ASSERT_TRUE(row_of(*p, file));
        EXPECT_EQ(row_of(*p, file)->state, JobState::Waiting);
        EXPECT_EQ(row_of(*p, file)->status, QStringLiteral("Bekliyor"));
    }

    p->process_requested(SourcePath::from_native(a));
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(row_of(*p, a)->state, JobState::Done);
    EXPECT_EQ(row_of(*p, a)->status, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_EQ(row_of(*p, b)->state, JobState::Waiting) << "only the file asked for";
    EXPECT_TRUE(fs::exists(s.f.out + "/CROPPED_a.pdf"));
    EXPECT_EQ(ended.count(), 1);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(status_line_text(qvariant_cast<JobStatusLine>(lines.last().at(0))),
              QString::fromStdString("Sanal PDF Kaydedildi: " + s.f.out + "/CROPPED_a.pdf"));
}

TEST(LabelPipeline, AVersionDoneOnceIsNotDoneAgainAfterARestart)
{
    Scene s("auto");
    const std::string a = s.pdf("a.pdf");
    {
        auto p = s.start();
        ASSERT_TRUE(wait_until([&] { return row_of(*p, a) && row_of(*p, a)->state == JobState::Done; }));
        ASSERT_TRUE(settle(*p));
    }
    const std::string job_line = "Yazdırma Başlatıldı - Dosya: 'a.pdf'";
    ASSERT_EQ(count_of(log_text(), job_line), 1u);

    auto p = s.start();
    ASSERT_TRUE(settle(*p));
    ASSERT_TRUE(row_of(*p, a));
    EXPECT_EQ(row_of(*p, a)->state, JobState::Done);
    EXPECT_EQ(row_of(*p, a)->status, QStringLiteral("Yazdırıldı (Sanal PDF)")) << "the ledger's status";
    EXPECT_EQ(count_of(log_text(), job_line), 1u);
    EXPECT_EQ(count_of(log_text(), "Daha önce işlendi, atlanıyor: a.pdf"), 1u);

    // A new version under the same name is a new job.
    test::write_simple_pdf(a, 2);
    p->file_detected(SourcePath::from_native(a));
    ASSERT_TRUE(wait_until([&] { return count_of(log_text(), job_line) == 2 && p->is_idle(); }));
    EXPECT_EQ(row_of(*p, a)->state, JobState::Done);
}

// A version completed with a barcode warning shows as one after a restart: the ledger's entry
// says so, and an entry of a ledger from before it said so itself is read by its status.
TEST(LabelPipeline, AWarnedVersionIsShownWarnedAfterARestart)
{
    Scene s("auto");
    const std::string old_style = s.pdf("a.pdf");
    const std::string new_style = s.pdf("b.pdf");
    // Completed a moment ago, so that no entry has aged out when the pipeline opens the ledger.
    const std::string completed = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    std::string lines;
    for (const auto& [path, member] : {std::pair{old_style, ""}, std::pair{new_style, ", \"barcode_warning\": true"}}) {
        const FileVersion v = *identify_file_version(path);
        const std::string source = SourcePath::from_native(path).native();
        lines += std::string(lines.empty() ? "" : ", ") + "{\"source\": " + test::json_str(source) +
                 ", \"size\": " + std::to_string(v.size) + ", \"mtime_ms\": " + std::to_string(v.mtime_ms) +
                 ", \"blake2b\": \"" + v.hash + "\", \"printer\": \"Zebra\", "
                 "\"status\": \"Yazdırıldı (Zebra) - Barkod Uyarısı\"" + member +
                 ", \"completed\": \"" + completed + "\"}";
    }
    test::write_file_bytes(test::data_file(LEDGER_FILE_NAME), "{\"version\": 1, \"entries\": [" + lines + "]}");

    auto p = s.start();
    ASSERT_TRUE(settle(*p));
    for (const std::string& path : {old_style, new_style}) {
        SCOPED_TRACE(path);
        const int row = p->jobs().find(SourcePath::from_native(path));
        ASSERT_GE(row, 0);
        EXPECT_EQ(p->jobs().at(row).state, JobState::Done);
        EXPECT_TRUE(p->jobs().at(row).warning);
        EXPECT_EQ(row_status_text(p->jobs().at(row).status), QStringLiteral("Yazdırıldı (Zebra) - Barkod Uyarısı"));
    }
    EXPECT_EQ(count_of(log_text(), "Yazdırma Başlatıldı"), 0u);
}

// The watcher may report one arrival twice (a repeat looked at again after its pause, two
// events of one copy): each report is held against the versions already completed, whether
// it comes while the file's job runs or after it. A new version still runs.
TEST(LabelPipeline, ARepeatedReportOfACompletedVersionIsASkip)
{
    struct Case {
        const char* name;
        bool during_job;   // the repeat comes while the job runs (else after it)
        bool new_version;  // the file was rewritten before the repeat
        std::size_t jobs;
    } cases[] = {
        {"after the job", false, false, 1},
        {"during the job", true, false, 1},
        {"new version after the job", false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s("auto");
        auto p = s.start();
        ASSERT_TRUE(settle(*p));
        // Outside the watch folder: the reports are the test's alone.
        const std::string a = test::make_temp_dir("elsewhere") + "/tekrar.pdf";
        const SourcePath path = SourcePath::from_native(a);
        if (c.during_job) {
            test::write_simple_pdf(a, 40, 420, 595);  // long enough to be caught while it runs
            p->file_detected(path);
            ASSERT_TRUE(wait_until([&] { return p->pending().running == path; }));
            p->file_detected(path);
        } else {
            test::write_simple_pdf(a);
            p->file_detected(path);
        }
        ASSERT_TRUE(wait_until([&] { return row_of(*p, a) && row_of(*p, a)->state == JobState::Done; }, 60000));
        ASSERT_TRUE(settle(*p));
        if (c.new_version)
            test::write_simple_pdf(a, 2);
        if (!c.during_job)
            p->file_detected(path);
        ASSERT_TRUE(settle(*p, 60000));
        EXPECT_EQ(count_of(log_text(), "Yazdırma Başlatıldı - Dosya: 'tekrar.pdf'"), c.jobs) << log_text();
        EXPECT_EQ(count_of(log_text(), "Daha önce işlendi, atlanıyor: tekrar.pdf"), c.new_version ? 0u : 1u)
            << log_text();
        EXPECT_EQ(row_of(*p, a)->state, JobState::Done);
    }
}

// The pipeline's thread may be busy while a job begins or ends (a scan, a repaint): a report
// of the file then comes before the job's news. The job is still the one version's only job.
TEST(LabelPipeline, AReportAheadOfItsJobsNewsIsNoSecondJob)
{
    struct Case {
        const char* name;
        const char* job_line;  // the report comes once the job has logged this, nothing handled yet
    } cases[] = {
        {"as the job begins", "Yazdırma Başlatıldı - Dosya: 'haber.pdf'"},
        {"as the job ends", "BAŞARILI: 'haber.pdf'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s("auto");
        auto p = s.start();
        ASSERT_TRUE(settle(*p));
        const std::string a = test::make_temp_dir("elsewhere") + "/haber.pdf";
        const SourcePath path = SourcePath::from_native(a);
        test::write_simple_pdf(a, 4);
        p->file_detected(path);
        // The job's events stay queued: this thread handles none while it waits.
        for (int i = 0; i < 6000 && count_of(log_text(), c.job_line) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(count_of(log_text(), c.job_line), 1u) << log_text();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        p->file_detected(path);
        ASSERT_TRUE(settle(*p, 60000));
        EXPECT_EQ(count_of(log_text(), "Yazdırma Başlatıldı - Dosya: 'haber.pdf'"), 1u) << log_text();
        ASSERT_TRUE(row_of(*p, a));
        EXPECT_EQ(row_of(*p, a)->state, JobState::Done);
    }
}

TEST(LabelPipeline, ItsOwnOutputInTheWatchFolderIsNoInput)
{
    Scene s("auto");
    // The output folder is the watch folder.
    test::write_file_bytes(test::data_file("settings.json"),
                           "{\"watch_folder\": " + test::json_str(s.f.watch) + ", \"output_folder\": " +
                               test::json_str(s.f.watch) + ", \"mode\": \"auto\", \"active_template\": \"Kargo\"}");
    const std::string a = s.pdf("a.pdf");
    auto p = s.start();
    ASSERT_TRUE(wait_until([&] { return fs::exists(s.f.watch + "/CROPPED_a.pdf") && p->is_idle(); }));
    // The watcher reports the output too; give it the time it takes.
    QTest::qWait(3000);
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(p->jobs().size(), 1);
    EXPECT_FALSE(row_of(*p, s.f.watch + "/CROPPED_a.pdf"));
    EXPECT_FALSE(fs::exists(s.f.watch + "/CROPPED_CROPPED_a.pdf"));
}

TEST(LabelPipeline, ARemovedRowTakesItsWaitingJobWithIt)
{
    test::FakeSpooler spooler;
    Scene s("manual", ", \"selected_printer\": \"Etiket Yazıcısı\"");
    const std::string a = s.pdf("a.pdf");
    const std::string b = s.pdf("b.pdf");
    // The first job holds the runner until the row of the second has gone.
    std::atomic<bool> release{false};
    spooler.system->at_end_doc = [&] {
        for (int i = 0; i < 4000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto p = s.start();
    ASSERT_TRUE(settle(*p));
    p->process_requested(SourcePath::from_native(a));
    p->process_requested(SourcePath::from_native(b));
    ASSERT_TRUE(wait_until([&] { return p->pending().running.has_value(); }));
    const LabelPipeline::Pending pending = p->pending();
    EXPECT_EQ(*pending.running, SourcePath::from_native(a));
    ASSERT_EQ(pending.waiting.size(), 1u);
    EXPECT_EQ(pending.waiting[0], SourcePath::from_native(b));

    p->jobs().remove(p->jobs().find(SourcePath::from_native(b)));
    release = true;
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(row_of(*p, a)->state, JobState::Done);
    EXPECT_EQ(count_of(log_text(), "Yazdırma Başlatıldı - Dosya: 'b.pdf'"), 0u);
    EXPECT_TRUE(p->pending().waiting.empty());
}

TEST(LabelPipeline, AFailedJobMakesAFailedRowAndABox)
{
    Scene s("manual");
    const std::string bad = s.f.watch + "/bozuk.pdf";
    test::write_file_bytes(bad, "%PDF-1.4 bu bir PDF değil");
    fs::last_write_time(bad, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    auto p = s.start();
    QSignalSpy boxes(p.get(), &LabelPipeline::box_due);
    ASSERT_TRUE(settle(*p));
    p->process_requested(SourcePath::from_native(bad));
    ASSERT_TRUE(settle(*p));
    ASSERT_TRUE(row_of(*p, bad));
    EXPECT_EQ(row_of(*p, bad)->state, JobState::Failed);
    EXPECT_TRUE(row_of(*p, bad)->status.startsWith(QStringLiteral("Hata: "))) << row_of(*p, bad)->status.toStdString();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(box_text(qvariant_cast<JobBox>(boxes.at(0).at(0))).title, QStringLiteral("İşlem Hatası"));
}

// Closing the settings rescans the folder: in manual mode too, a version already done keeps
// its status, its output and its warning, and is not offered as waiting again.
TEST(LabelPipeline, ARescanInManualModeKeepsWhatWasCompleted)
{
    Scene s("manual");
    const std::string a = s.pdf("a.pdf");
    const std::string b = s.pdf("b.pdf");
    auto p = s.start();
    ASSERT_TRUE(settle(*p));
    p->process_requested(SourcePath::from_native(a));
    ASSERT_TRUE(settle(*p));
    ASSERT_EQ(row_of(*p, a)->state, JobState::Done);

    p->reload(test::data_file("settings.json"), test::data_file("templates.json"));
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(row_of(*p, a)->state, JobState::Done);
    EXPECT_EQ(row_of(*p, a)->status, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_EQ(row_of(*p, b)->state, JobState::Waiting);
    const JobRow& row = p->jobs().at(p->jobs().find(SourcePath::from_native(a)));
    EXPECT_EQ(SourcePath::from_qt(row.output_pdf), SourcePath::from_native(s.f.out + "/CROPPED_a.pdf"));
    EXPECT_TRUE(row.completed.isValid());

    // After a restart too, from the ledger.
    p.reset();
    auto again = s.start();
    ASSERT_TRUE(settle(*again));
    EXPECT_EQ(row_of(*again, a)->state, JobState::Done);
    EXPECT_EQ(row_of(*again, b)->state, JobState::Waiting);
}

// A broken file in automatic mode: its box once a session, however often a rescan finds
// it; the operator's own "Yazdır" always answers with one.
TEST(LabelPipeline, AFailedVersionsBoxOpensOncePerSession)
{
    Scene s("auto");
    const std::string bad = s.f.watch + "/bozuk.pdf";
    test::write_file_bytes(bad, "%PDF-1.4 bu bir PDF değil");
    fs::last_write_time(bad, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    auto p = s.start();
    QSignalSpy boxes(p.get(), &LabelPipeline::box_due);
    ASSERT_TRUE(wait_until([&] { return row_of(*p, bad) && row_of(*p, bad)->state == JobState::Failed && p->is_idle(); }));
    EXPECT_EQ(boxes.count(), 1);
    for (int rescan = 0; rescan < 2; ++rescan) {
        p->reload(test::data_file("settings.json"), test::data_file("templates.json"));
        ASSERT_TRUE(wait_until([&] { return row_of(*p, bad)->state == JobState::Failed && p->is_idle(); }));
    }
    EXPECT_EQ(boxes.count(), 1);
    p->process_requested(SourcePath::from_native(bad));
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(boxes.count(), 2);
}

TEST(LabelPipeline, AfterShutDownNothingIsQueuedOrStarted)
{
    Scene s("auto");
    auto p = s.start();
    ASSERT_TRUE(settle(*p));
    p->shut_down();
    EXPECT_TRUE(p->closing());
    const std::string a = s.pdf("a.pdf");
    p->file_detected(SourcePath::from_native(a));
    p->process_requested(SourcePath::from_native(a));
    QTest::qWait(200);
    EXPECT_TRUE(p->is_idle());
    EXPECT_EQ(p->jobs().size(), 0);
    EXPECT_EQ(count_of(log_text(), "Yazdırma Başlatıldı"), 0u);
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

TEST(WorkMode, OnlyAutoIsAutomatic)
{
    // What the pipeline acts on (its mode()) is this reading of the stored text.
    const std::pair<const char*, WorkMode> cases[] = {
        {"auto", WorkMode::Automatic}, {"manual", WorkMode::Manual}, {"", WorkMode::Manual},
        {"AUTO", WorkMode::Manual},    {"auto ", WorkMode::Manual},  {"otomatik", WorkMode::Manual},
    };
    for (const auto& [stored, mode] : cases) {
        EXPECT_EQ(StoredChoice<WorkMode>::from_text(stored).value(), mode) << '"' << stored << '"';
    }
}

// Two carriers' PDFs dropped together in automatic mode: an A4 page with its label on the top
// half and a 4x6 in label. Each gets its own template's labels, and its row names the template.
TEST(LabelPipeline, EachCarrierGetsTheTemplateItsFirstPageMatches)
{
    Scene s("auto");
    test::write_templates(R"({
        "Kargo": {"rectangles": [{"x": 0.0, "y": 0.0, "width": 0.5, "height": 0.5}]},
        "DHL A4": {"rectangles": [{"x": 0.0, "y": 0.0, "width": 1.0, "height": 0.5}],
                   "match": {"page_width_pt": 595.0, "page_height_pt": 842.0, "text": "dhl paket"}},
        "UPS 4x6": {"rectangles": [{"x": 0.0, "y": 0.0, "width": 1.0, "height": 1.0}],
                    "match": {"page_width_pt": 288.0, "page_height_pt": 432.0}}})");
    auto p = s.start();
    ASSERT_TRUE(settle(*p));
    const auto page = [](double w, double h, const char* text) {
        test::FixturePage pg = test::half_black_page(w, h);
        pg.content += std::string(" BT /F1 12 Tf 20 20 Td (") + text + ") Tj ET";
        return pg;
    };
    // Written beside the folder, then moved in together.
    const std::string side = test::make_temp_dir("side");
    test::write_fixture_pdf(side + "/dhl.pdf", {page(595.276, 841.89, "DHL PAKET 0034")});
    test::write_fixture_pdf(side + "/ups.pdf", {page(288, 432, "UPS Ground")});
    test::write_fixture_pdf(side + "/diger.pdf", {page(400, 400, "FedEx")});
    for (const char* name : {"dhl.pdf", "ups.pdf", "diger.pdf"})
        fs::rename(side + "/" + name, s.f.watch + "/" + name);

    struct Row {
        const char* file;
        const char* chosen;
        double label_w, label_h;  // points
    };
    const Row rows[] = {
        {"dhl.pdf", "DHL A4", 595.276, 841.89 / 2},
        {"ups.pdf", "UPS 4x6", 288, 432},
        {"diger.pdf", "Kargo", 200, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = s.f.watch + "/" + row.file;
        ASSERT_TRUE(wait_until([&] { return row_of(*p, path) && row_of(*p, path)->state == JobState::Done; }, 30000))
            << log_text();
        const int index = p->jobs().find(SourcePath::from_native(path));
        EXPECT_EQ(p->jobs().at(index).template_name, QString::fromUtf8(row.chosen));
        EXPECT_NE(log_text().find("Dosya: '" + std::string(row.file) + "' | Şablon: '" + row.chosen + "'"),
                  std::string::npos);
        const std::string out = s.f.out + "/CROPPED_" + fs::path(row.file).stem().string() + ".pdf";
        const auto labels = test::inspect_image_pages(out);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_NEAR(labels[0].mediabox_w, row.label_w, 0.5);
        EXPECT_NEAR(labels[0].mediabox_h, row.label_h, 0.5);
    }
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// Manual mode: the operator gives rows a template before "Yazdır". The choice wins over the
// rules and the active template for that row alone; taken back, the row goes by rule again.
TEST(LabelPipeline, ARowsChosenTemplateIsUsedForThatRowAlone)
{
    Scene s("manual");
    test::write_templates(R"({
        "Kargo": {"rectangles": [{"x": 0.0, "y": 0.0, "width": 0.5, "height": 0.5}]},
        "Üst Yarı": {"rectangles": [{"x": 0.0, "y": 0.0, "width": 1.0, "height": 0.5}]},
        "UPS 4x6": {"rectangles": [{"x": 0.0, "y": 0.0, "width": 1.0, "height": 1.0}],
                    "match": {"page_width_pt": 288.0, "page_height_pt": 432.0}}})");
    struct Row {
        const char* file;
        double page_w, page_h;
        std::vector<const char*> choices;  // in order; "" takes the choice back
        const char* used;                  // the template the job used
        double label_w, label_h;           // points; 0: no output
    };
    const Row rows[] = {
        {"secilen.pdf", 400, 400, {"Üst Yarı"}, "Üst Yarı", 400, 200},
        {"komsu.pdf", 400, 400, {}, "Kargo", 200, 200},
        {"kurali_yenen.pdf", 288, 432, {"Kargo"}, "Kargo", 144, 216},
        {"geri_alinan.pdf", 288, 432, {"Üst Yarı", ""}, "UPS 4x6", 288, 432},
        {"degisen.pdf", 400, 400, {"UPS 4x6", "Üst Yarı"}, "Üst Yarı", 400, 200},
        {"silinmis.pdf", 400, 400, {"Eski Şablon"}, "Eski Şablon", 0, 0},
    };
    for (const Row& row : rows) {
        const std::string path = s.f.watch + "/" + row.file;
        test::write_fixture_pdf(path, {test::half_black_page(row.page_w, row.page_h)});
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    }
    auto p = s.start();
    ASSERT_TRUE(settle(*p));
    for (const Row& row : rows) {
        const SourcePath path = SourcePath::from_native(s.f.watch + "/" + row.file);
        for (const char* choice : row.choices)
            p->choose_template(path, QString::fromUtf8(choice));
        p->process_requested(path);
    }
    ASSERT_TRUE(settle(*p, 30000));
    const std::string log = log_text();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = s.f.watch + "/" + row.file;
        const JobRow& job = p->jobs().at(p->jobs().find(SourcePath::from_native(path)));
        EXPECT_EQ(job.chosen_template, QString::fromUtf8(row.choices.empty() ? "" : row.choices.back()));
        EXPECT_EQ(job.template_name, QString::fromUtf8(row.used));
        EXPECT_EQ(count_of(log, "Dosya: '" + std::string(row.file) + "' | Şablon: '" + row.used + "'"), 1u) << log;
        for (const char* choice : row.choices)
            EXPECT_EQ(count_of(log, *choice ? "[INFO] - Şablon elle seçildi: " + std::string(row.file) + " -> '" + choice + "'\n"
                                            : "[INFO] - Şablon seçimi kaldırıldı: " + std::string(row.file) + "\n"),
                      1u)
                << log;
        const std::string out = s.f.out + "/CROPPED_" + fs::path(row.file).stem().string() + ".pdf";
        if (row.label_w == 0) {
            EXPECT_EQ(row_status_text(job.status), QStringLiteral("Hata: Şablon Tanımsız"));
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        EXPECT_EQ(job.state, JobState::Done) << row_status_text(job.status).toStdString();
        const auto labels = test::inspect_image_pages(out);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_NEAR(labels[0].mediabox_w, row.label_w, 0.5);
        EXPECT_NEAR(labels[0].mediabox_h, row.label_h, 0.5);
    }
}

}  // namespace
}  // namespace velmaris
