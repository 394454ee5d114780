// The watch folder seen through the real window, watcher and job runner: a folder that goes
// away and comes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <chrono>
#include <filesystem>
#include <string>

#include "core_logger/logger.h"
#include "core_store/data_files.h"
#include "core_watchdog/pdf_watchdog_worker.h"
#include "main/main_window.h"
#include "pdf_fixture.h"
#include "temp_home.h"
#include "ui_common/qt_text.h"
#include "ui_dashboard/dashboard_widget.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using velmaris::DashboardWidget;
using velmaris::MainWindow;
using velmaris::to_qstring;
using velmaris::test::read_file_bytes;
using velmaris::test::wait_until;
using velmaris::test::write_file_bytes;
using velmaris::test::write_simple_pdf;

namespace {

const char* const TEMPLATES =
    "{\"Kargo\": {\"rectangles\": [{\"x\": 0.0, \"y\": 0.0, \"width\": 0.5, \"height\": 0.5}]}}";
const QString DONE = QStringLiteral("Yazdırıldı (Sanal PDF)");

std::string data_file(const char* name) { return velmaris::get_app_data_dir() + "/" + name; }

std::string json_str(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Fresh folders and data files for each test; the virtual PDF target, automatic mode.
struct Scene {
    std::string watch = velmaris::test::make_temp_dir("watch");
    std::string out = velmaris::test::make_temp_dir("out");
    std::string elsewhere = velmaris::test::make_temp_dir("elsewhere");

    explicit Scene(const std::string& extra = "")
    {
        fs::remove_all(data_file(velmaris::LEDGER_FILE_NAME));
        velmaris::clear_logs();
        write_file_bytes(data_file("templates.json"), TEMPLATES);
        write_file_bytes(data_file("settings.json"),
                         "{\"watch_folder\": " + json_str(watch) + ", \"output_folder\": " + json_str(out) +
                             ", \"mode\": \"auto\", \"active_template\": \"Kargo\"" + extra + "}");
    }
};

// Changed a minute ago: its job reads it as complete at once.
void write_old_pdf(const std::string& path)
{
    write_simple_pdf(path);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(1));
}

std::string log_text() { return read_file_bytes(velmaris::get_log_file_path()); }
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
                        std::to_string(velmaris::PDFWatchdogWorker::FOLDER_RETRY_SECONDS) +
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
