/*
 * Builds real main windows on the test's data folder and checks what they leave in the log, on
 * stdout, in the labels and on disk. Settings, templates and old logs are written before the
 * window is constructed, because construction is what reads, copies or rotates them. The folder
 * and its log outlive a single window, so tests clear the log or remove files where an earlier
 * window's traces would blur the result. Stdout is captured around construction where the start
 * messages matter.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>

#include "core_logger/logger.h"
#include "main/main_window.h"
#include "modal_answerer.h"
#include "temp_home.h"
#include "ui_common/window_fit.h"

namespace fs = std::filesystem;
using velmaris::MainWindow;
using velmaris::test::ModalAnswerer;
using velmaris::test::read_file_bytes;
using velmaris::test::write_file_bytes;

namespace {

std::string data_dir() { return velmaris::get_app_data_dir(); }

// Points the window at a temporary program folder for the object's lifetime. The override is
// static, so it is cleared at the end, or later windows would go on looking in this folder.
// Declare it before the window it is meant for.
struct ProgramFolder {
    ProgramFolder() : path(velmaris::test::make_temp_dir("prog"))
    {
        MainWindow::program_folder_override = QString::fromStdString(path);
    }
    ~ProgramFolder() { MainWindow::program_folder_override.clear(); }
    std::string path;
};

}  // namespace

TEST(MainWindowStart, StartLineComesFirstThenTheWindowIsReady)
{
    ASSERT_TRUE(velmaris::clear_logs());
    testing::internal::CaptureStdout();
    MainWindow w;
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string log = read_file_bytes(velmaris::get_log_file_path());
    const std::string start_line = "] - Velmaris v1.0.5 Başlatıldı (Veri Klasörü: " + data_dir() + ").\n";
    ASSERT_NE(log.find('\n'), std::string::npos);
    // The cut keeps the newline, so the search in stdout below asks for the same complete line
    // that went to the file.
    const std::string first = log.substr(0, log.find('\n') + 1);
    EXPECT_NE(first.find("[INFO" + start_line), std::string::npos) << log;
    EXPECT_NE(out.find(first), std::string::npos);

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmaris v1.0.5 - Otomatik PDF Etiket Kırpma & Yazdırma Sistemi"));
    // 980 x 620 where the screen has room (the table of screens is in window_fit_test.cpp);
    // the test's screen is 800 x 800.
    EXPECT_EQ(w.size(),
              QSize(980, 620).boundedTo(velmaris::usable_screen_area(&w).size()).expandedTo(w.minimumSizeHint()));
    EXPECT_TRUE(w.windowIcon().isNull());
    // The reload at the end of construction replaced the initial "Sistem Hazır." text.
    EXPECT_EQ(w.lbl_status->text(),
              QStringLiteral("İzleme klasörü belirtilmedi veya klasör bulunamadı (⚙️ Ayarlar'dan seçin)."));
    EXPECT_EQ(w.settings_file.toStdString(), data_dir() + "/settings.json");
    EXPECT_EQ(w.templates_file.toStdString(), data_dir() + "/templates.json");
    EXPECT_TRUE(w.lbl_website->openExternalLinks());
}

TEST(LegacyConfig, CopiedOnceAndNeverOverAnExistingFile)
{
    ProgramFolder prog;
    write_file_bytes(prog.path + "/settings.json", "{\"mode\": \"manual\", \"x\": \"ş\"}");
    write_file_bytes(prog.path + "/templates.json", "{}");
    { MainWindow w; }
    EXPECT_EQ(read_file_bytes(data_dir() + "/settings.json"), "{\"mode\": \"manual\", \"x\": \"ş\"}");
    EXPECT_EQ(read_file_bytes(data_dir() + "/templates.json"), "{}");
    EXPECT_TRUE(fs::exists(prog.path + "/settings.json"));  // the source stays

    // Later starts copy nothing, even when the legacy file changed.
    write_file_bytes(prog.path + "/settings.json", "{\"mode\": \"auto\"}");
    { MainWindow w; }
    EXPECT_EQ(read_file_bytes(data_dir() + "/settings.json"), "{\"mode\": \"manual\", \"x\": \"ş\"}");
}

TEST(LegacyConfig, InvalidUtf8IsNotCopiedAndReportedOnStdoutOnly)
{
    ProgramFolder prog;
    // The byte 0xFF never occurs in valid UTF-8, so this file cannot be decoded even though its
    // JSON structure is complete.
    write_file_bytes(prog.path + "/settings.json", "{\"a\": \"\xff\"}");
    write_file_bytes(prog.path + "/templates.json", "{\"T\": {}}");
    ASSERT_TRUE(velmaris::clear_logs());
    testing::internal::CaptureStdout();
    { MainWindow w; }
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(fs::exists(data_dir() + "/settings.json"));
    const std::size_t at = out.find("Legacy settings taşıma hatası: ");
    ASSERT_NE(at, std::string::npos) << out;
    // The message has to begin a line, which rules out a log prefix such as a time and level in
    // front of it.
    EXPECT_TRUE(at == 0 || out[at - 1] == '\n');
    EXPECT_EQ(read_file_bytes(velmaris::get_log_file_path()).find("Legacy"), std::string::npos);
    // A failure with the first file does not stop the second.
    EXPECT_EQ(read_file_bytes(data_dir() + "/templates.json"), "{\"T\": {}}");
}

TEST(MainWindowStart, TypoInAStoredFileLeavesTheLogReadable)
{
    // A letter where a JSON value should be: the parser's excerpt ends inside that letter.
    write_file_bytes(data_dir() + "/settings.json", "{\"active_template\": Çanta}");
    // The letter takes two bytes in UTF-8, so an excerpt cut after the first would put a broken
    // sequence into the log.
    write_file_bytes(data_dir() + "/templates.json", "{\"Kargo\": ş}");
    ASSERT_TRUE(velmaris::clear_logs());
    {
        MainWindow first;
        MainWindow second;  // the next start still finds its start line in a readable log
    }
    fs::remove(data_dir() + "/settings.json");
    fs::remove(data_dir() + "/templates.json");

    const std::string log = velmaris::read_logs();
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the read error.
    EXPECT_EQ(log.rfind("Log dosyası okunamadı", 0), std::string::npos) << log;
    EXPECT_EQ(log, read_file_bytes(velmaris::get_log_file_path()));  // nothing needed replacing
    EXPECT_NE(log.find("[ERROR] - Ayarlar okunamadı: "), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] - Şablonlar okunamadı: "), std::string::npos) << log;
    // The last start line and the first are at different places only if the log holds at least
    // two, one for each window.
    const std::size_t second_start = log.rfind("Başlatıldı");
    EXPECT_NE(second_start, log.find("Başlatıldı"));
}

TEST(MainWindowStart, EveryLogFileBeginsWithTheStartLine)
{
    // A log left by an earlier version without a size bound moves aside at the start.
    const std::string path = velmaris::get_log_file_path();
    // One byte over the bound, filled with a single letter so that the file can be recognised
    // after each move.
    const std::string old_log(velmaris::LOG_ROTATION_BYTES + 1, 'x');
    write_file_bytes(path, old_log);
    testing::internal::CaptureStdout();
    MainWindow w;
    const std::string start = read_file_bytes(path);
    EXPECT_NE(start.find("] - Velmaris v1.0.5 Başlatıldı (Veri Klasörü: "), std::string::npos) << start;
    EXPECT_EQ(read_file_bytes(path + ".1"), old_log);

    // A rotation while the program runs begins the new file with the same line.
    const std::string record(1024 * 1024, 'r');
    // Eleven records of 1 MiB push the log over its bound while the window lives. The old log
    // stood in .1 after the start, so finding it in .2 shows that another rotation took place.
    for (int i = 0; i < 11; ++i)
        velmaris::log_info(record);
    // Ends the capture and drops its text, which keeps the large records out of the test's own
    // output.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file_bytes(path + ".2"), old_log);
    const std::string now = read_file_bytes(path);
    // The first lines are compared byte for byte, so the new file must repeat the line of this
    // start, with whatever stands before its level.
    EXPECT_EQ(now.substr(0, start.find('\n') + 1), start.substr(0, start.find('\n') + 1));
    EXPECT_LT(now.size(), velmaris::LOG_ROTATION_BYTES);
    ASSERT_TRUE(velmaris::clear_logs());
}

TEST(CloseQuestion, OnlyEvetClosesAndLogs)
{
    struct Row { const char* answer; bool closes; };
    // Enter is among the answers that keep the window open, so a stray key press must not close
    // the program.
    const Row rows[] = {{"Hayır", false}, {"<Escape>", false}, {"<Enter>", false}, {"<Close>", false}, {"Evet", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        MainWindow w;
        w.show();
        ASSERT_TRUE(velmaris::clear_logs());
        ModalAnswerer answerer;
        // The answer is set up before close(), which does not return until the question has been
        // dealt with.
        answerer.answer(QString::fromUtf8(row.answer));
        w.close();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Uygulamayı Kapat"));
        EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Velmaris uygulamasını kapatmak istediğinize emin misiniz?"));
        EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{QStringLiteral("Evet"), QStringLiteral("Hayır")}));
        EXPECT_EQ(w.isVisible(), !row.closes);
        const std::string log = read_file_bytes(velmaris::get_log_file_path());
        EXPECT_EQ(log.find("Velmaris Uygulaması Kapatıldı.") != std::string::npos, row.closes) << log;
    }
}

TEST(MainWindowStart, DataFolderThatCannotBeCreatedStillStartsAndTellsTheOperator)
{
    // Runs in a process of its own: the log unit has not started yet.
    const std::string blocker = velmaris::test::private_home() + "/not-a-folder";
    // A regular file stands where the home folder should be, so creating a folder below it fails
    // even for root, whom missing permissions would not stop.
    write_file_bytes(blocker, "x");
    // HOME has to change before the window is built, since the data folder's path is derived from
    // it.
    setenv("HOME", blocker.c_str(), 1);
    testing::internal::CaptureStdout();
    MainWindow w;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[INFO] - Velmaris v1.0.5 Başlatıldı (Veri Klasörü: " + blocker + "/Velmaris)."), std::string::npos) << out;
    EXPECT_TRUE(w.lbl_status->text().startsWith(QStringLiteral("Veri klasörü oluşturulamadı: "))) << w.lbl_status->text().toStdString();
    EXPECT_FALSE(fs::exists(blocker + "/Velmaris"));
}

TEST(MainWindowStatusLine, ShowsNamesAndErrorsAsPlainText)
{
    MainWindow w;
    // By default a QLabel guesses the format and would render these tags as markup. Its text()
    // returns the same string either way, so the format is checked as well.
    const QString message = QStringLiteral("Hata (<b>Kalın</b>.pdf): <i>bozuk</i> & eksik");
    w.update_status_message(message);
    EXPECT_EQ(w.lbl_status->text(), message);
    EXPECT_EQ(w.lbl_status->textFormat(), Qt::PlainText);
}

TEST(MainWindowStart, SaysWhatToDoFirstUntilATemplateExists)
{
    const std::string templates = data_dir() + "/templates.json";
    struct Row {
        const char* name;
        const char* file;  // nullptr: no templates file
        bool shown;
    };
    const Row rows[] = {
        {"no templates file", nullptr, true},
        {"empty table", "{}", true},
        {"one template", "{\"Kargo\": {\"rectangles\": [{\"x\": 0, \"y\": 0, \"w\": 1, \"h\": 1}]}}", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing a file that is not there is no error, so each row starts without templates
        // whatever the row before it left.
        fs::remove(templates);
        if (row.file)
            write_file_bytes(templates, row.file);
        MainWindow w;
        // The window is never shown, so isVisible() would be false in every row. isVisibleTo()
        // asks whether the label would appear if the window did.
        EXPECT_EQ(w.lbl_first_step->isVisibleTo(&w), row.shown);
        EXPECT_EQ(w.lbl_first_step->text(), QStringLiteral("Önce 📐 Şablon Yöneticisi ile bir şablon çizin"));
    }
    // The line goes as soon as the manager has saved one (the window reloads after it).
    fs::remove(templates);
    MainWindow w;
    // A template without rectangles is enough to hide the line, and the same window picks it up on
    // reload without a restart.
    write_file_bytes(templates, "{\"Kargo\": {}}");
    w.reload_config_and_settings();
    EXPECT_FALSE(w.lbl_first_step->isVisibleTo(&w));
    fs::remove(templates);
}

