// The watch folder seen through the real window, watcher and job runner: a folder that goes
// away and comes back, and file names that are not UTF-8.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <chrono>
#include <filesystem>
#include <string>

#include "core_logger/logger.h"
#include "core_store/data_files.h"
#include "core_types/utf8_text.h"
#include "core_watchdog/folder_retry.h"
#include "main/main_window.h"
#include "modal_answerer.h"
#include "pdf_fixture.h"
#include "platform_text.h"
#include "temp_home.h"
#include "ui_common/qt_text.h"
#include "ui_dashboard/dashboard_widget.h"
#include "wait_until.h"
#include "watch_folders.h"

namespace fs = std::filesystem;
using velmaris::DashboardWidget;
using velmaris::MainWindow;
using velmaris::to_qstring;
using velmaris::test::data_file;
using velmaris::test::json_str;
using velmaris::test::wait_until;
using velmaris::test::write_file_bytes;
using velmaris::test::write_simple_pdf;

namespace {

const char* const TEMPLATES =
    "{\"Kargo\": {\"rectangles\": [{\"x\": 0.0, \"y\": 0.0, \"width\": 0.5, \"height\": 0.5}]}}";
const QString DONE = QStringLiteral("Yazdırıldı (Sanal PDF)");



// Fresh folders and data files for each test; the virtual PDF target, automatic mode.
struct Scene {
    std::string watch = velmaris::test::make_temp_dir("watch");
    std::string out = velmaris::test::make_temp_dir("out");
    std::string elsewhere = velmaris::test::make_temp_dir("elsewhere");

    explicit Scene(const std::string& mode = "auto", const std::string& extra = "")
    {
        fs::remove_all(data_file(velmaris::LEDGER_FILE_NAME));
        velmaris::clear_logs();
        write_file_bytes(data_file("templates.json"), TEMPLATES);
        write_file_bytes(data_file("settings.json"),
                         "{\"watch_folder\": " + json_str(watch) + ", \"output_folder\": " + json_str(out) +
                             ", \"mode\": " + json_str(mode) + ", \"active_template\": \"Kargo\"" + extra + "}");
    }
};

// Changed a minute ago: its job reads it as complete at once.
void write_old_pdf(const std::string& path)
{
    write_simple_pdf(path);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(1));
}

using velmaris::test::log_text;
bool log_has(const std::string& s) { return log_text().find(s) != std::string::npos; }

QString status_of(MainWindow& w, const std::string& path)
{
    return w.dashboard->row_status(w.dashboard->find_row_by_path(DashboardWidget::normalize_path(to_qstring(path))));
}

// Generous: the folder is looked for every few seconds; the limit only catches a hang.
constexpr int FOLDER_BACK_LIMIT_MS = 60000;

}  // namespace

TEST(WatchFolder, FolderThatGoesAwayIsWaitedForAndWhatCameMeanwhileIsProcessedOnceBack)
{
    Scene s;
    write_old_pdf(s.watch + "/once.pdf");
    MainWindow w;
    w.show();
    ASSERT_TRUE(wait_until([&] { return w.is_idle(); }));
    ASSERT_EQ(status_of(w, s.watch + "/once.pdf"), DONE);

    // The folder goes, as a dropped share or a removal does (the file done before is kept
    // aside as it is).
    const std::string back = s.elsewhere + "/back";
    fs::create_directory(back);
    fs::rename(s.watch + "/once.pdf", back + "/once.pdf");
    fs::remove_all(s.watch);
    const QString waiting = to_qstring("Klasör bekleniyor: " + s.watch);
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == waiting; }));
    EXPECT_TRUE(log_has("[ERROR] - İzleme klasörüne ulaşılamıyor: " + s.watch +
                        " (klasör bulunamadı). Klasör geri gelene kadar " +
                        std::to_string(velmaris::FOLDER_RETRY_SECONDS) +
                        " saniyede bir yeniden deneniyor.\n"));

    // It comes back whole, with a new file in it and the one done before: no event tells of
    // either, so only the scan finds them, and the ledger keeps the old one from a second run.
    write_old_pdf(back + "/meanwhile.pdf");
    fs::rename(back, s.watch);
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() != waiting; }, FOLDER_BACK_LIMIT_MS));
    ASSERT_TRUE(wait_until([&] { return status_of(w, s.watch + "/meanwhile.pdf") == DONE; }));
    EXPECT_TRUE(fs::exists(s.out + "/CROPPED_meanwhile.pdf"));
    EXPECT_TRUE(log_has("[INFO] - Klasör izleme yeniden başladı: " + s.watch + "\n"));
    ASSERT_TRUE(wait_until([&] { return w.is_idle(); }));
    EXPECT_TRUE(log_has("[INFO] - Daha önce işlendi, atlanıyor: once.pdf\n"));
    const std::string log = log_text();
    std::size_t runs = 0;
    for (std::size_t at = log.find("Dosya: 'once.pdf'"); at != std::string::npos; at = log.find("Dosya: 'once.pdf'", at + 1))
        ++runs;
    EXPECT_EQ(runs, 1u);

    // Watched again: a new file is processed as it comes.
    write_old_pdf(s.elsewhere + "/new.part");
    fs::rename(s.elsewhere + "/new.part", s.watch + "/new.pdf");
    ASSERT_TRUE(wait_until([&] { return status_of(w, s.watch + "/new.pdf") == DONE; }));
    EXPECT_TRUE(fs::exists(s.out + "/CROPPED_new.pdf"));
}

// A name from an old zip or share: Latin-1 "ç" is one byte that is not UTF-8. The file is
// opened, written out and deleted under its own bytes; the row and the log show U+FFFD.
TEST(WatchFolder, NameThatIsNotUtf8IsProcessedUnderItsOwnBytes)
{
    struct Row {
        const char* name;
        const char* mode;
        bool at_start;  // in the folder before the window: the scan finds it
        bool delete_after_print;
    };
    const Row rows[] = {
        {"watched, automatic, deleted after", "auto", false, true},
        {"scanned at start, automatic", "auto", true, false},
        {"scanned at start, manual, Yazdır", "manual", true, true},
    };
    const std::string name = "etiket_\xE7.pdf";
    const QString shown = QString::fromUtf8("etiket_\xEF\xBF\xBD.pdf");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scene s(row.mode, std::string(", \"delete_after_print\": ") + (row.delete_after_print ? "true" : "false"));
        const std::string source = s.watch + "/" + name;
        const QString done = row.delete_after_print ? DONE + QStringLiteral(" (Dosya Silindi)") : DONE;
        // A job's error box would be answered (and named below) instead of holding the test.
        velmaris::test::ModalAnswerer boxes;
        boxes.answer("<Escape>").answer("<Escape>");
        if (row.at_start)
            write_old_pdf(source);
        {
            MainWindow w;
            w.show();
            ASSERT_TRUE(wait_until([&] { return w.is_idle(); }));
            if (!row.at_start) {
                ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + s.watch); }));
                write_old_pdf(s.elsewhere + "/gelen.part");
                fs::rename(s.elsewhere + "/gelen.part", source);
            }
            ASSERT_TRUE(wait_until([&] { return w.dashboard->row_count() == 1; }));
            ASSERT_EQ(w.dashboard->row_count(), 1);
            EXPECT_EQ(w.dashboard->table->model()->index(0, 0).data().toString(), shown);
            if (std::string(row.mode) == "manual") {
                QPushButton* print = nullptr;
                for (QPushButton* b : w.dashboard->table->indexWidget(w.dashboard->table->model()->index(0, 3))->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("Yazdır"))
                        print = b;
                ASSERT_NE(print, nullptr);
                print->click();
            }
            ASSERT_TRUE(wait_until([&] { return w.is_idle() && w.dashboard->row_status(0) == done; }, 30000))
                << w.dashboard->row_status(0).toStdString();
            EXPECT_TRUE(fs::exists(s.out + "/CROPPED_etiket_\xE7.pdf"));
            EXPECT_EQ(fs::exists(source), !row.delete_after_print);
            const std::string log = log_text();
            EXPECT_TRUE(velmaris::is_valid_utf8(log));
            EXPECT_NE(log.find("BAŞARILI: 'etiket_\xEF\xBF\xBD.pdf'"), std::string::npos) << log;
            EXPECT_EQ(log.find("bulunamad"), std::string::npos) << log;
            EXPECT_TRUE(boxes.seen().isEmpty()) << boxes.seen().value(0).text.toStdString();
        }
        if (row.delete_after_print || std::string(row.mode) != "auto")
            continue;
        // Each file once, by its own bytes: the next start finds it done.
        MainWindow again;
        again.show();
        ASSERT_TRUE(wait_until([&] { return again.is_idle(); }));
        EXPECT_EQ(again.dashboard->row_status(0), done);
        const std::string later = log_text();
        EXPECT_NE(later.find("Daha önce işlendi, atlanıyor: etiket_\xEF\xBF\xBD.pdf"), std::string::npos) << later;
        EXPECT_EQ(later.find("BAŞARILI", later.find("BAŞARILI") + 1), std::string::npos) << later;
    }
}
