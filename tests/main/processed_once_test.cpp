// Each file once: the real window, watcher and job runner, across dialogs and restarts, with
// the ledger of processed files in the data folder. CTest runs it under Xvfb on the xcb
// platform when xvfb-run is installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "core_logger/logger.h"
#include "core_printer/printer_manager.h"
#include "core_store/processed_ledger.h"
#include "main/main_window.h"
#include "modal_answerer.h"
#include "pdf_fixture.h"
#include "recording_print_system.h"
#include "temp_home.h"
#include "ui_dashboard/dashboard_widget.h"
#include "wait_until.h"
#include "watch_folders.h"
#include "fake_spooler.h"
#include "write_failure.h"

namespace fs = std::filesystem;
using velmaris::DashboardWidget;
using velmaris::MainWindow;
using velmaris::test::ModalAnswerer;
using velmaris::test::read_file_bytes;
using velmaris::test::data_file;
using velmaris::test::json_str;
using velmaris::test::wait_until;
using velmaris::test::write_file_bytes;
using velmaris::test::write_simple_pdf;

namespace {

// The non-ASCII letters take the name through the settings JSON, the fake spooler and the status
// row, so a wrong encoding in any of these would show as a mismatch.
const char* const PRINTER = "Etiket Yazıcısı";
// The key must stay equal to the active_template that Scene::settings writes, since the tests pick
// this template by name.
const char* const TEMPLATES =
    "{\"Kargo\": {\"rectangles\": [{\"x\": 0.0, \"y\": 0.0, \"width\": 0.5, \"height\": 0.5}]}}";


QString qs(const std::string& s) { return QString::fromStdString(s); }

using velmaris::test::FakeSpooler;

// One data folder (the private HOME's), emptied for each test, and the test's own folders.
struct Scene {
    std::string watch = velmaris::test::make_temp_dir("watch");
    std::string out = velmaris::test::make_temp_dir("out");

    Scene()
    {
        // remove_all copes with a name that does not exist and also with a folder, which matters
        // because one damaged-ledger case puts a folder where the ledger belongs.
        for (const char* name : {"settings.json", "templates.json", velmaris::LEDGER_FILE_NAME})
            fs::remove_all(data_file(name));
        // Copies of unreadable ledgers left by an earlier scene must go too: the damaged-ledger
        // test looks for such a copy by the same prefix, and its folder case expects to find none.
        // rfind with position 0 is a starts-with check.
        for (const auto& e : fs::directory_iterator(velmaris::get_app_data_dir()))
            if (e.path().filename().string().rfind(std::string(velmaris::LEDGER_FILE_NAME) + ".unreadable", 0) == 0)
                fs::remove_all(e.path());
        // jobs_of counts over the whole log and tests reuse names such as a.pdf, so old lines
        // would be added to the new counts.
        velmaris::clear_logs();
        write_file_bytes(data_file("templates.json"), TEMPLATES);
    }

    // Call this before a MainWindow is made, as the tests do. An empty output_folder means the
    // scene's own `out`; a test passes `watch` to make both folders the same.
    void settings(const std::string& printer, const std::string& output_folder = "") const
    {
        // json_str supplies the quotes around each value, which is why the literals here have none
        // next to it.
        write_file_bytes(data_file("settings.json"),
                         "{\"watch_folder\": " + json_str(watch) + ", \"output_folder\": " +
                             json_str(output_folder.empty() ? out : output_folder) +
                             ", \"selected_printer\": " + json_str(printer) +
                             ", \"mode\": \"auto\", \"active_template\": \"Kargo\"}");
    }
};

std::string log_text() { return read_file_bytes(velmaris::get_log_file_path()); }

// Counts matches that do not overlap: "aa" is found twice in "aaaa". `piece` must not be empty,
// because the search moves forward by its length.
std::size_t count_of(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// Jobs begun for the file, by the log.
std::size_t jobs_of(const std::string& name)
{
    // The quotes on both sides are part of the match, so a job for 'CROPPED_kargo.pdf' is not
    // counted as one for 'kargo.pdf'. The count covers everything since the Scene was built,
    // across all windows.
    return count_of(log_text(), "Yazdırma Başlatıldı - Dosya: '" + name + "'");
}

// The path goes through the same normalisation the dashboard uses before the row is looked up, so
// callers can pass it just as they wrote the file. Some callers poll this before the row has
// appeared.
QString status_of(MainWindow& w, const std::string& path)
{
    return w.dashboard->row_status(w.dashboard->find_row_by_path(DashboardWidget::normalize_path(qs(path))));
}

// The window shown, its start-up work done, and some time for the watcher to report anything
// it would (its pause is 0.5 s).
void settle(MainWindow& w)
{
    // A failed ASSERT in a helper leaves only the helper: the calling test records the failure and
    // carries on with its next line.
    ASSERT_TRUE(wait_until([&] { return w.is_idle(); }, 60000));
    // The condition is never true, so this is a plain wait of 1.2 s, more than twice the watcher's
    // pause. Its result is ignored on purpose.
    wait_until([] { return false; }, 1200);
    // Jobs that began during the wait must finish as well before callers read statuses and counts.
    ASSERT_TRUE(wait_until([&] { return w.is_idle(); }, 60000));
}

// Opens the settings dialog and closes it with "İptal", as an operator does.
void open_and_cancel_settings(MainWindow& w)
{
    // The answer has to be queued before the dialog opens, because the dialog is already closed
    // again when open_settings_dialog returns and `seen` is read.
    ModalAnswerer answerer;
    answerer.answer(QString::fromUtf8("İptal"));
    w.open_settings_dialog();
    // Exactly one dialog is required, which also makes the index 0 below valid.
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, QString::fromUtf8("Sistem Ayarları"));
}

// A PDF whose content differs by `pages`.
void write_label_pdf(const std::string& path, int pages = 1) { write_simple_pdf(path, pages); }

}  // namespace

TEST(ProcessedOnce, EachFileOnceAcrossDialogsAndRestartsWhilePrintAndChangesRunAgain)
{
    struct Target {
        const char* name;
        std::string printer;
        std::string status;
    } targets[] = {
        {"virtual PDF", "VIRTUAL_PDF", "Yazdırıldı (Sanal PDF)"},
        {"printer", PRINTER, std::string("Yazdırıldı (") + PRINTER + ")"},
    };
    const std::vector<std::string> names = {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"};
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        FakeSpooler spooler;
        Scene s;
        s.settings(t.printer);
        for (const std::string& n : names)
            write_label_pdf(s.watch + "/" + n);
        auto printed = [&](const std::string& name) {
            return static_cast<std::size_t>(std::count(spooler.system->titles.begin(), spooler.system->titles.end(),
                                                       "Velmaris - " + name));
        };
        auto expect_runs = [&](const std::map<std::string, std::size_t>& extra) {
            for (const std::string& n : names) {
                const std::size_t want = 1 + (extra.count(n) ? extra.at(n) : 0);
                EXPECT_EQ(jobs_of(n), want) << n;
                if (t.printer != "VIRTUAL_PDF")
                    EXPECT_EQ(printed(n), want) << n;
            }
        };

        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            MainWindow w;
            w.show();
            settle(w);
            for (const std::string& n : names)
                EXPECT_EQ(status_of(w, s.watch + "/" + n), qs(t.status)) << n;
            if (start == 0) {
                for (int i = 0; i < 2; ++i) {
                    open_and_cancel_settings(w);
                    settle(w);
                }
            }
            expect_runs({});
        }
        // Two restarts and two dialogs later each file has been processed once; every later
        // look said why it was left alone.
        for (const std::string& n : names)
            EXPECT_EQ(count_of(log_text(), "[INFO] - Daha önce işlendi, atlanıyor: " + n + "\n"), 4u) << n;
        if (t.printer == "VIRTUAL_PDF")
            for (const std::string& n : names)
                EXPECT_TRUE(fs::exists(s.out + "/CROPPED_" + n)) << n;

        // New content in one file: that one runs again at the next start, the others do not.
        write_label_pdf(s.watch + "/c.pdf", 2);
        {
            MainWindow w;
            w.show();
            settle(w);
            expect_runs({{"c.pdf", 1}});

            // "Yazdır" on a completed row asks first; a yes runs it whatever the ledger says.
            ModalAnswerer answerer;
            answerer.answer(QStringLiteral("Evet"));
            w.dashboard->on_print_single_clicked(DashboardWidget::normalize_path(qs(s.watch + "/a.pdf")));
            ASSERT_EQ(answerer.seen().size(), 1);
            EXPECT_TRUE(answerer.seen()[0].text.endsWith(QStringLiteral("Yeniden yazdırılsın mı?")))
                << answerer.seen()[0].text.toStdString();
            settle(w);
            expect_runs({{"c.pdf", 1}, {"a.pdf", 1}});
            EXPECT_EQ(status_of(w, s.watch + "/a.pdf"), qs(t.status));
        }
        // Both of those are done now too.
        {
            MainWindow w;
            w.show();
            settle(w);
            expect_runs({{"c.pdf", 1}, {"a.pdf", 1}});
        }
    }
}

TEST(ProcessedOnce, OutputFolderIsTheWatchFolderAcrossThreeRestarts)
{
    Scene s;
    s.settings("VIRTUAL_PDF", s.watch);
    write_label_pdf(s.watch + "/kargo.pdf");
    write_label_pdf(s.watch + "/fatura.2024.PDF");
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        MainWindow w;
        w.show();
        settle(w);
        open_and_cancel_settings(w);
        settle(w);
        EXPECT_EQ(status_of(w, s.watch + "/kargo.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
        // The outputs never get a row of their own.
        EXPECT_EQ(w.dashboard->row_count(), 2);
    }
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(s.watch))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"CROPPED_fatura.2024.pdf", "CROPPED_kargo.pdf", "fatura.2024.PDF",
                                               "kargo.pdf"}));
    EXPECT_EQ(jobs_of("kargo.pdf"), 1u);
    EXPECT_EQ(jobs_of("fatura.2024.PDF"), 1u);
    EXPECT_EQ(count_of(log_text(), "Dosya: 'CROPPED_"), 0u);
}

// Outputs written into the watch folder that the ledger does not know (it could not be
// written, or was lost): files bearing an output's name are never inputs there, at the scan
// and from the watcher; elsewhere such a name is an ordinary input.
TEST(ProcessedOnce, NamesOfOutputsInTheWatchFolderAreNeverInputsLedgerOrNot)
{
    Scene s;
    s.settings("VIRTUAL_PDF", s.watch);
    for (const char* name : {"CROPPED_dun.pdf", "CROPPED_dun (2).pdf", "cropped_eski.PDF"})
        write_label_pdf(s.watch + "/" + name);
    write_label_pdf(s.watch + "/kargo.pdf");
    {
        MainWindow w;
        w.show();
        settle(w);
        write_label_pdf(s.watch + "/CROPPED_yeni.pdf");
        settle(w);
        EXPECT_EQ(w.dashboard->row_count(), 1);
        EXPECT_EQ(status_of(w, s.watch + "/kargo.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    }
    EXPECT_EQ(jobs_of("kargo.pdf"), 1u);
    EXPECT_EQ(count_of(log_text(), "Dosya: 'CROPPED_"), 0u) << log_text();
    EXPECT_EQ(count_of(log_text(), "Dosya: 'cropped_"), 0u) << log_text();
    EXPECT_FALSE(fs::exists(s.watch + "/CROPPED_CROPPED_dun.pdf"));

    // With the outputs in a folder of their own, the same name in the watch folder is a file like any other.
    Scene elsewhere;
    elsewhere.settings("VIRTUAL_PDF");
    write_label_pdf(elsewhere.watch + "/CROPPED_gelen.pdf");
    {
        MainWindow w;
        w.show();
        settle(w);
        EXPECT_EQ(status_of(w, elsewhere.watch + "/CROPPED_gelen.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    }
    EXPECT_TRUE(fs::exists(elsewhere.out + "/CROPPED_CROPPED_gelen.pdf"));
}

TEST(ProcessedOnce, FailedFileRunsAgainAtTheNextStartAndInManualModeNothingChanges)
{
    Scene s;
    s.settings("VIRTUAL_PDF");
    write_file_bytes(s.watch + "/bozuk.pdf", "bir PDF değil");
    write_label_pdf(s.watch + "/iyi.pdf");
    std::size_t first_start = 0;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        MainWindow w;
        ModalAnswerer answerer;
        answerer.answer("Tamam");
        w.show();
        ASSERT_TRUE(wait_until([&] { return answerer.seen().size() == 1; }, 30000));
        settle(w);
        EXPECT_TRUE(status_of(w, s.watch + "/bozuk.pdf").startsWith(QStringLiteral("Hata: ")));
        if (start == 0)
            first_start = jobs_of("bozuk.pdf");
    }
    // As many runs again (a fresh file that cannot be read gets one more try in each).
    EXPECT_GE(first_start, 1u);
    EXPECT_EQ(jobs_of("bozuk.pdf"), 2 * first_start);
    EXPECT_EQ(jobs_of("iyi.pdf"), 1u);

    // Manual mode: a version already done keeps its status, as in automatic mode; nothing runs.
    write_file_bytes(data_file("settings.json"), "{\"watch_folder\": " + json_str(s.watch) +
                                                     ", \"output_folder\": " + json_str(s.out) +
                                                     ", \"mode\": \"manual\", \"active_template\": \"Kargo\"}");
    MainWindow w;
    w.show();
    settle(w);
    EXPECT_EQ(status_of(w, s.watch + "/iyi.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_EQ(jobs_of("iyi.pdf"), 1u);
}

TEST(ProcessedOnce, DamagedLedgerNeverStopsTheProgram)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& ledger)> damage;
        bool kept_aside;      // a copy of the damaged file is kept next to it
        bool remembers;       // the next start knows what this one did
        bool held = false;    // cannot be written: automatic jobs wait rather than print again at a restart
    } cases[] = {
        {"truncated",
         [](const std::string& l) {
             write_file_bytes(l, "{\n    \"version\": 1,\n    \"entries\": [\n        {\"source\": \"/eski/a.pd");
         },
         true, true},
        {"invalid JSON", [](const std::string& l) { write_file_bytes(l, "{\"version\": 1, \"entries\": [}"); }, true,
         true},
        {"a folder in its place", [](const std::string& l) { fs::create_directory(l); }, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.settings("VIRTUAL_PDF");
        const std::string ledger = data_file(velmaris::LEDGER_FILE_NAME);
        c.damage(ledger);
        const std::string damaged = fs::is_directory(ledger) ? "" : read_file_bytes(ledger);
        write_label_pdf(s.watch + "/eski.pdf");
        {
            ModalAnswerer answerer;
            if (c.held)
                answerer.answer(QStringLiteral("Tamam"));
            MainWindow w;
            w.show();
            settle(w);
            if (c.held) {
                // Nothing is done that the next start would do again; the operator is told once.
                EXPECT_EQ(status_of(w, s.watch + "/eski.pdf"), QStringLiteral("Bekliyor"));
                write_label_pdf(s.watch + "/yeni.pdf");
                ASSERT_TRUE(wait_until([&]() -> bool { return status_of(w, s.watch + "/yeni.pdf") == QStringLiteral("Bekliyor"); }));
                settle(w);
                EXPECT_EQ(jobs_of("eski.pdf"), 0u);
                EXPECT_EQ(jobs_of("yeni.pdf"), 0u);
                ASSERT_EQ(answerer.seen().size(), 1);
                EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Veri Klasörü"));
                EXPECT_EQ(answerer.seen()[0].icon, QStringLiteral("warning"));
                EXPECT_TRUE(w.lbl_data_folder->isVisible());
                EXPECT_TRUE(w.lbl_data_folder->text().startsWith(
                    qs("Veri klasörüne yazılamıyor: " + velmaris::get_app_data_dir() + " - ")))
                    << w.lbl_data_folder->text().toStdString();
                const QModelIndex tip_at = w.dashboard->table->model()->index(
                    w.dashboard->find_row_by_path(DashboardWidget::normalize_path(qs(s.watch + "/yeni.pdf"))), 2);
                EXPECT_TRUE(tip_at.data(Qt::ToolTipRole).toString().contains(QStringLiteral("işlenen dosyalar kaydı yazılamıyor")))
                    << tip_at.data(Qt::ToolTipRole).toString().toStdString();
            } else {
                EXPECT_EQ(status_of(w, s.watch + "/eski.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
                // A file that comes in while the program runs is processed too.
                write_label_pdf(s.watch + "/yeni.pdf");
                ASSERT_TRUE(wait_until(
                    [&]() -> bool { return status_of(w, s.watch + "/yeni.pdf") == QStringLiteral("Yazdırıldı (Sanal PDF)"); }));
                EXPECT_TRUE(answerer.seen().isEmpty());
                settle(w);
                // Within the session the files are known even when the ledger cannot be written.
                open_and_cancel_settings(w);
                settle(w);
                EXPECT_EQ(jobs_of("eski.pdf"), 1u);
                EXPECT_EQ(jobs_of("yeni.pdf"), 1u);
            }
        }
        const std::string log = log_text();
        EXPECT_NE(log.find("[ERROR] - İşlenen dosyalar kaydı okunamadı: "), std::string::npos) << log;
        std::string copy;
        for (const auto& e : fs::directory_iterator(velmaris::get_app_data_dir()))
            if (e.path().filename().string().rfind(std::string(velmaris::LEDGER_FILE_NAME) + ".unreadable-", 0) == 0)
                copy = e.path().string();
        EXPECT_EQ(!copy.empty(), c.kept_aside);
        if (!copy.empty())
            EXPECT_EQ(read_file_bytes(copy), damaged);
        if (!c.kept_aside)
            EXPECT_NE(log.find("[ERROR] - İşlenen dosyalar kaydı yazılamadı: "), std::string::npos) << log;
        EXPECT_EQ(log.find("[ERROR] - Veri klasörüne yazılamıyor: " + velmaris::get_app_data_dir() + " - ") != std::string::npos,
                  c.held)
            << log;

        ModalAnswerer answerer;
        if (c.held)
            answerer.answer(QStringLiteral("Tamam"));
        MainWindow w;
        w.show();
        settle(w);
        const std::size_t jobs = c.held ? 0u : c.remembers ? 1u : 2u;
        EXPECT_EQ(jobs_of("eski.pdf"), jobs);
        EXPECT_EQ(jobs_of("yeni.pdf"), jobs);
    }
}

TEST(ProcessedOnce, ReadOnlyDataFolderStillProcessesNewFiles)
{
    if (!velmaris::test::permissions_apply())
        GTEST_SKIP() << "folder permissions do not stop this user (root); the folder-in-its-place case covers "
                        "a ledger that cannot be written";
    Scene s;
    s.settings("VIRTUAL_PDF");
    const std::string data = velmaris::get_app_data_dir();
    write_label_pdf(s.watch + "/a.pdf");
    fs::permissions(data, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        ModalAnswerer answerer;  // the data folder's warning
        answerer.answer(QStringLiteral("Tamam"));
        MainWindow w;
        w.show();
        settle(w);
        EXPECT_EQ(status_of(w, s.watch + "/a.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
        open_and_cancel_settings(w);
        settle(w);
        EXPECT_EQ(jobs_of("a.pdf"), 1u);
    }
    fs::permissions(data, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_NE(log_text().find("[ERROR] - İşlenen dosyalar kaydı yazılamadı: "), std::string::npos);
}

TEST(ProcessedOnce, EmptyFileFailsWithinTenSecondsAndAGrowingFileRunsOnceWhole)
{
    Scene s;
    s.settings("VIRTUAL_PDF");
    // The complete PDF is made outside the watched folder and kept in memory, so the watcher sees
    // these bytes only through the slow copy further down.
    write_label_pdf(s.out + "/tam.pdf", 3);
    const std::string whole = read_file_bytes(s.out + "/tam.pdf");
    fs::remove(s.out + "/tam.pdf");
    // One empty at start-up, one that comes in empty later.
    write_file_bytes(s.watch + "/bos_baslangic.pdf", "");

    MainWindow w;
    w.show();
    ModalAnswerer answerer;
    answerer.answer("Tamam").answer("Tamam");
    const auto started = std::chrono::steady_clock::now();
    write_file_bytes(s.watch + "/bos.pdf", "");
    // The row shows just the first 20 characters of the message after "Hata: ", while the box
    // checked below carries it in full.
    const QString failed = QStringLiteral("Hata: PDF dosyası boş (0 b");
    ASSERT_TRUE(wait_until(
        [&]() -> bool {
            return status_of(w, s.watch + "/bos.pdf") == failed && status_of(w, s.watch + "/bos_baslangic.pdf") == failed;
        },
        10000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("empty file: error row after %.1f s\n", seconds);
    ASSERT_TRUE(wait_until([&] { return answerer.seen().size() == 2; }));
    for (const auto& box : answerer.seen()) {
        EXPECT_EQ(box.title, QString::fromUtf8("İşlem Hatası"));
        EXPECT_EQ(box.text, QString::fromUtf8("PDF işlenirken bir hata oluştu:\nPDF dosyası boş (0 bayt)."));
    }

    // A slow copy: a few bytes at a time over 3 s, the file held open all along.
    const std::string slow = s.watch + "/yavas.pdf";
    std::FILE* writer = std::fopen(slow.c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    // Adding 1 keeps the copy to ten pieces at most: 1000 bytes give a step of 101, so nine full
    // pieces and a last one of 91. At 300 ms each that makes about 3 s.
    const std::size_t step = whole.size() / 10 + 1;
    for (std::size_t at = 0; at < whole.size(); at += step) {
        std::fwrite(whole.data() + at, 1, std::min(step, whole.size() - at), writer);
        // Without the flush the bytes could sit in the C library's buffer until fclose, and the
        // file would not be seen to grow.
        std::fflush(writer);
        // The gap is shorter than the watcher's 0.5 s pause, so the file keeps changing within it.
        wait_until([] { return false; }, 300);
    }
    std::fclose(writer);
    ASSERT_TRUE(
        wait_until([&]() -> bool { return status_of(w, slow) == QStringLiteral("Yazdırıldı (Sanal PDF)"); }, 20000));
    settle(w);
    EXPECT_EQ(jobs_of("yavas.pdf"), 1u);
    // Three pages in the output prove that the single run read the finished file and not a part of
    // it.
    EXPECT_EQ(velmaris::test::pdf_page_count(s.out + "/CROPPED_yavas.pdf"), 3);
}
