// The log viewer: layout, what it shows for each state of the file, reload, clear, folder.
#include <cstdlib>
#include <filesystem>
#include <initializer_list>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "dashboard_fixture.h"
#include "ui_dashboard/log_viewer_dialog.h"
#include "modal_answerer.h"
#include "ui_dashboard/open_folder.h"

namespace fs = std::filesystem;

namespace velmaris::test {
namespace {

// Runs LogViewerDialog against a real log file, written through log_info or directly with
// write_file_bytes, and compares the text view with what that file should give. The dialog reads
// the file when it is built and again when refresh is clicked, so the file has to be ready before
// either step. Modal windows are answered by a ModalAnswerer set up before the call that opens
// them. For the folder button the tests replace the dialog's open_folder callback or empty PATH,
// and they also call open_folder_in_file_manager directly.
QString view_text(const LogViewerDialog& dialog) { return dialog.txt_logs->toPlainText(); }

TEST_F(DashboardTest, LogViewerLayout)
{
    LogViewerDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("İşlem Geçmişi ve Sistem Logları"));
    EXPECT_TRUE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.size(), QSize(700, 480));

    auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(10, 10, 10, 10));
    EXPECT_EQ(layout->spacing(), 8);
    // A hard stop, because the lines below use itemAt() results without a null check, and itemAt()
    // returns null past the end.
    ASSERT_EQ(layout->count(), 4);  // the filter row between the path and the view

    auto* label = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), QStringLiteral("hintLabel"));
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_EQ(label->text(), QStringLiteral("📄 Log Dosyası Konumu: <b>%1</b>").arg(to_qstring(get_log_file_path())));

    auto* filter = qobject_cast<QHBoxLayout*>(layout->itemAt(1)->layout());
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->itemAt(1)->widget(), dialog.cmb_level);
    EXPECT_EQ(filter->itemAt(2)->widget(), dialog.txt_search);
    EXPECT_EQ(layout->itemAt(2)->widget(), dialog.txt_logs);
    // The view is the item with the stretch, so it takes the extra height when the dialog grows.
    EXPECT_EQ(layout->stretch(2), 1);
    EXPECT_TRUE(dialog.txt_logs->isReadOnly());
    EXPECT_EQ(dialog.txt_logs->styleSheet(),
              QStringLiteral("font-family: 'Consolas', 'Courier New', monospace; font-size: 11px; background-color: #ffffff;"));

    auto* row = qobject_cast<QHBoxLayout*>(layout->itemAt(3)->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->spacing(), 8);
    ASSERT_EQ(row->count(), 5);
    EXPECT_EQ(row->itemAt(0)->widget(), dialog.btn_refresh);
    EXPECT_EQ(row->itemAt(1)->widget(), dialog.btn_open_folder);
    EXPECT_EQ(row->itemAt(2)->widget(), dialog.btn_clear);
    // The spacer keeps the close button at the far end, apart from the three action buttons.
    EXPECT_NE(row->itemAt(3)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(4)->widget(), dialog.btn_close);
    EXPECT_EQ(dialog.btn_refresh->text(), QStringLiteral("🔄 Yenile"));
    EXPECT_EQ(dialog.btn_open_folder->text(), QStringLiteral("📂 Log Klasörünü Aç"));
    EXPECT_EQ(dialog.btn_clear->text(), QStringLiteral("🧹 Logları Temizle"));
    EXPECT_EQ(dialog.btn_clear->objectName(), QStringLiteral("dangerButton"));
    EXPECT_EQ(dialog.btn_close->text(), QStringLiteral("Kapat"));
    EXPECT_EQ(dialog.btn_refresh->objectName(), QString());
}

TEST_F(DashboardTest, LogViewerFiltersByLevelAndSearches)
{
    const std::string path = get_log_file_path();
    // The four records are chosen so that level and search pick different sets: INFO, WARNING,
    // ERROR, INFO, with "kargo1" in the first and last, and a capital K in "Kargo2".
    const std::string a = "2027-01-02 10:00:00 - [INFO] - Yeni PDF Yakalandı: kargo1.pdf (Mod: auto)";
    const std::string b = "2027-01-02 10:00:01 - [WARNING] - Dosya işlenirken değişti: Kargo2.pdf";
    const std::string c = "2027-01-02 10:00:02 - [ERROR] - HATA (kargo3.pdf): PDF dosyası okunamadı";
    const std::string d = "2027-01-02 10:00:03 - [INFO] - BAŞARILI: 'kargo1.pdf' -> Sanal PDF Oluşturuldu";
    write_file_bytes(path, a + "\n" + b + "\n" + c + "\n" + d + "\n");
    LogViewerDialog dialog;
    // Joins with line breaks between records and none at the end. That is how a filtered view
    // reads, while the unfiltered view keeps the file's final line break.
    const auto lines = [](std::initializer_list<const std::string*> l) {
        std::string out;
        for (const std::string* s : l)
            out += (out.empty() ? "" : "\n") + *s;
        return out;
    };
    struct Row {
        const char* name;
        int level;           // index in the level list
        const char* search;
        std::string shown;
        const char* count;   // "": no count shown
    };
    const std::string none = "[Bu süzgece uyan kayıt yok.]";
    // Level and search must both match: at level 2 only the third record is left, and it names
    // kargo3, so a search for "kargo1" gives 0 of 4. A search of blanks counts as no search and
    // shows no count.
    const Row rows[] = {
        {"everything", 0, "", a + "\n" + b + "\n" + c + "\n" + d + "\n", ""},
        {"warnings and errors", 1, "", lines({&b, &c}), "2 / 4 kayıt"},
        {"errors only", 2, "", lines({&c}), "1 / 4 kayıt"},
        {"search ignores letter case", 0, "KARGO1", lines({&a, &d}), "2 / 4 kayıt"},
        {"search and level together", 1, "kargo2", lines({&b}), "1 / 4 kayıt"},
        {"nothing matches", 2, "kargo1", none, "0 / 4 kayıt"},
        {"spaces only search nothing", 0, "   ", a + "\n" + b + "\n" + c + "\n" + d + "\n", ""},
    };
    // One dialog serves all the rows. Each row sets both filters, so nothing carries over from the
    // one before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dialog.cmb_level->setCurrentIndex(row.level);
        dialog.txt_search->setText(QString::fromUtf8(row.search));
        EXPECT_EQ(view_text(dialog).toStdString(), row.shown);
        // isVisible() would be false here in any case, as the dialog has not been shown yet.
        // isVisibleTo() tells whether the label would appear along with it.
        EXPECT_EQ(dialog.lbl_line_count->isVisibleTo(&dialog), *row.count != '\0');
        if (*row.count)
            EXPECT_EQ(dialog.lbl_line_count->text(), QString::fromUtf8(row.count));
    }
    // The filter holds over a reload, which brings the new records in.
    dialog.cmb_level->setCurrentIndex(2);
    dialog.txt_search->clear();
    const std::string e = "2027-01-02 10:00:04 - [ERROR] - HATA (kargo4.pdf): yazıcı yok";
    // Rewrites the whole file with one more error at the end. The level stays at errors only, so
    // after the reload the third and the new record must be the ones shown.
    write_file_bytes(path, a + "\n" + b + "\n" + c + "\n" + d + "\n" + e + "\n");
    dialog.btn_refresh->click();
    EXPECT_EQ(view_text(dialog).toStdString(), lines({&c, &e}));
    // Optional: saves a picture when the variable names a folder. It checks nothing, and an
    // ordinary run skips it.
    if (const char* shots = std::getenv("VELMARIS_SCREENSHOT_DIR")) {
        dialog.txt_search->setText(QStringLiteral("kargo"));
        dialog.show();
        QTest::qWait(200);
        dialog.grab().save(QString::fromUtf8(shots) + QStringLiteral("/log-viewer-filtered.png"));
    }
}

TEST_F(DashboardTest, LogViewerShowsTheFileAsItIs)
{
    const std::string path = get_log_file_path();
    // exact tells how expected_start is used: as the whole text of the view, or just as its
    // beginning when the rest of a message is not fixed.
    struct Case {
        const char* name;
        bool exists;
        std::string bytes;
        QString expected_start;
        bool exact;
    };
    // Each stray byte becomes one U+FFFD: "\xff\xfe" gives two, and the lone "\xC3" gives one
    // without swallowing the quote after it. The last case has 5 readable letters among 133 bytes
    // and is refused as a whole.
    const Case cases[] = {
        {"missing file", false, "", QStringLiteral("Henüz log kaydı bulunmuyor."), true},
        {"empty file", true, "", QString(), true},
        {"records with CR LF", true, "2025-01-02 03:04:05 - [INFO] - bir\r\n2025-01-02 03:04:06 - [ERROR] - iki ş\r\n",
         QStringLiteral("2025-01-02 03:04:05 - [INFO] - bir\n2025-01-02 03:04:06 - [ERROR] - iki ş\n"), true},
        {"some bytes that are not UTF-8, shown replaced", true,
         "2025-01-02 03:04:05 - [INFO] - \xff\xfe bozuk\n2025-01-02 03:04:06 - [ERROR] - JSON: '\xC3'\n",
         QStringLiteral("2025-01-02 03:04:05 - [INFO] - \uFFFD\uFFFD bozuk\n2025-01-02 03:04:06 - [ERROR] - JSON: '\uFFFD'\n"),
         true},
        {"mostly not text", true, std::string(64, '\xff') + "bozuk" + std::string(64, '\x01'),
         QStringLiteral("Log dosyası okunamadı: "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moved away and back rather than deleted: the logger keeps appending to this file.
        if (c.exists)
            write_file_bytes(path, c.bytes);
        else
            fs::rename(path, path + ".away");
        // The file is read here, so in the missing case it has to be away only while this line
        // runs.
        LogViewerDialog dialog;
        // Put back at once, before any check, so that a failing check cannot leave the log moved
        // away.
        if (!c.exists)
            fs::rename(path + ".away", path);
        if (c.exact)
            EXPECT_EQ(view_text(dialog), c.expected_start);
        else
            EXPECT_TRUE(view_text(dialog).startsWith(c.expected_start)) << view_text(dialog).toStdString();
        // A refused file must show the message alone, with none of its readable part mixed in.
        if (!c.exact)
            EXPECT_FALSE(view_text(dialog).contains(QStringLiteral("bozuk")));
    }
}

TEST_F(DashboardTest, LogViewerIsScrolledToTheNewestRecord)
{
    // Far more lines than a 480 pixel high dialog can show, so the view really has something to
    // scroll.
    for (int i = 0; i < 300; ++i)
        log_info("kayıt " + std::to_string(i));
    LogViewerDialog dialog;
    dialog.show();
    // The scroll bar gets its final range only once the shown dialog has been laid out.
    QApplication::processEvents();
    const QScrollBar* bar = dialog.txt_logs->verticalScrollBar();
    // Without a range both value and maximum would be 0, and the next check would pass without
    // proving anything.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view_text(dialog).endsWith(QStringLiteral("] - kayıt 299\n")));

    // A reload after the view was scrolled up goes back to the end.
    dialog.txt_logs->verticalScrollBar()->setValue(0);
    log_info("yeni kayıt");
    dialog.btn_refresh->click();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(DashboardTest, LogViewerShowsTheNewestLinesAndWhereTheOlderOnesAre)
{
    ASSERT_TRUE(clear_logs());
    std::string bytes;
    // Records are numbered from 0 to 6999. With the newest 5000 shown, the first visible one is
    // 7000 - 5000 = 2000.
    for (int i = 0; i < 7000; ++i)
        bytes += "2025-01-02 03:04:05 - [INFO] - kayıt " + std::to_string(i) + "\n";
    const std::string path = get_log_file_path();
    struct Case {
        const char* name;
        std::vector<std::string> rotated;
        std::string log;
        QString note;  // the view's first line
        int lines;     // record lines shown
    };
    // The note depends on two things: whether the log was cut to 5000 lines and which rotated
    // files exist. A short log with a rotated file still gets a note, though none of its own lines
    // are hidden.
    const Case cases[] = {
        {"long log", {}, bytes,
         QStringLiteral("[Son 5000 satır gösteriliyor. Daha eski kayıtlar log dosyasının başında.]"), 5000},
        {"long log after rotations", {"velmaris.log.1", "velmaris.log.2", "velmaris.log.3"}, bytes,
         QStringLiteral("[Son 5000 satır gösteriliyor. Daha eski kayıtlar log dosyasının başında ve "
                        "velmaris.log.1 … velmaris.log.3 dosyalarında.]"),
         5000},
        {"short log after a rotation", {"velmaris.log.1"}, "2025-01-02 03:04:05 - [INFO] - kayıt 6999\n",
         QStringLiteral("[Daha eski kayıtlar velmaris.log.1 dosyasında.]"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rotated files must exist before the dialog is built, and they are removed at the end
        // of the loop so that the next case sees only its own.
        for (const std::string& name : c.rotated)
            write_file_bytes(get_app_data_dir() + "/" + name, "arşivdeki satır\n");
        write_file_bytes(path, c.log);
        LogViewerDialog dialog;
        // Skipping empty parts drops the piece after the final line break, so the list is the note
        // plus the records: 5001 entries for a long log and 2 for the short one.
        const QStringList lines = view_text(dialog).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.lines + 1);
        EXPECT_EQ(lines.front(), c.note);
        EXPECT_TRUE(lines.back().endsWith(QStringLiteral("] - kayıt 6999")));
        // Entry 0 is the note, so entry 1 is the oldest record shown.
        if (c.lines == 5000)
            EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] - kayıt 2000")));
        // Rotated files are named in the note but their contents are not loaded.
        EXPECT_FALSE(view_text(dialog).contains(QStringLiteral("arşivdeki satır")));
        for (const std::string& name : c.rotated)
            fs::remove(get_app_data_dir() + "/" + name);
    }

    // Clearing empties the current file and takes the rotated ones with it.
    write_file_bytes(path + ".1", "arşivdeki satır\n");
    LogViewerDialog dialog;
    ModalAnswerer answers;
    answers.answer(QStringLiteral("Evet"));
    dialog.btn_clear->click();
    EXPECT_EQ(view_text(dialog), QString());
    // fs::file_size throws for a missing file, so this also shows that the current log is still
    // there and merely empty.
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_FALSE(fs::exists(path + ".1"));
}

TEST_F(DashboardTest, LogViewerShowsNewRecordsOnlyAfterRefresh)
{
    log_info("ilk");
    LogViewerDialog dialog;
    const QString before = view_text(dialog);
    EXPECT_TRUE(before.endsWith(QStringLiteral("] - ilk\n")));
    // Written while the dialog is open. The view must not follow the file by itself, or text being
    // read would move.
    log_info("sonraki");
    EXPECT_EQ(view_text(dialog), before);
    dialog.btn_refresh->click();
    EXPECT_TRUE(view_text(dialog).endsWith(QStringLiteral("] - ilk\n")) == false);
    EXPECT_TRUE(view_text(dialog).endsWith(QStringLiteral("] - sonraki\n")));
}

TEST_F(DashboardTest, LogViewerClearConfirmedEmptiesFileAndView)
{
    log_info("eski kayıt");
    LogViewerDialog dialog;
    ASSERT_FALSE(view_text(dialog).isEmpty());

    // The answer is set up first, because the confirmation holds up the click until someone
    // answers it.
    ModalAnswerer answers;
    answers.answer(QStringLiteral("Evet"));
    dialog.btn_clear->click();
    // Stops here unless exactly one box came up, since the lines below index its entry.
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Logları Temizle"));
    EXPECT_EQ(answers.seen()[0].text, QStringLiteral("Tüm işlem logları silinecek. Emin misiniz?"));
    EXPECT_EQ(answers.seen()[0].icon, QStringLiteral("question"));
    EXPECT_EQ(view_text(dialog), QString());
    EXPECT_EQ(fs::file_size(get_log_file_path()), 0u);

    // The next record becomes the file's first line and shows after a reload.
    log_info("temizlikten sonra");
    dialog.btn_refresh->click();
    const QString text = view_text(dialog);
    // One line break means one record. Clearing therefore leaves no entry of its own in the file,
    // and the old record is not brought back by the reload.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral(" - [INFO] - temizlikten sonra\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("eski kayıt")));
}

TEST_F(DashboardTest, LogViewerClearDeclinedKeepsFileAndView)
{
    log_info("kalacak kayıt");
    // A copy of the log taken before the dialog opens, so that the check after each refusal covers
    // the opening of the viewer as well as the click.
    const std::string bytes = log_text();
    LogViewerDialog dialog;
    const QString shown = view_text(dialog);
    // Three ways to turn the question down: the No button, the Escape key and closing the box.
    // None of them may count as consent.
    for (const char* answer : {"Hayır", "<Escape>", "<Close>"}) {
        SCOPED_TRACE(answer);
        // Made anew for each answer, so seen() starts out empty and a count of 1 means this click
        // opened one box.
        ModalAnswerer answers;
        answers.answer(QString::fromUtf8(answer));
        dialog.btn_clear->click();
        EXPECT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(log_text(), bytes);
        EXPECT_EQ(view_text(dialog), shown);
    }
}

TEST_F(DashboardTest, LogViewerCloseAcceptsAndEscapeRejects)
{
    {
        LogViewerDialog dialog;
        // exec() makes the viewer itself the modal window, so here the answerer presses the
        // viewer's own close button and not one in a message box.
        ModalAnswerer answers;
        answers.answer(QStringLiteral("Kapat"));
        EXPECT_EQ(dialog.exec(), int(QDialog::Accepted));
    }
    {
        LogViewerDialog dialog;
        ModalAnswerer answers;
        answers.answer(QStringLiteral("<Escape>"));
        EXPECT_EQ(dialog.exec(), int(QDialog::Rejected));
    }
}

TEST_F(DashboardTest, LogViewerOpensTheDataFolder)
{
    LogViewerDialog dialog;
    QStringList opened;
    // Records the path instead of starting a file manager, and reports success so that no warning
    // follows.
    dialog.open_folder = [&](const std::string& path) {
        opened << to_qstring(path);
        return OpenFolderResult::opened;
    };
    dialog.btn_open_folder->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], to_qstring(get_app_data_dir()));

    // A missing folder is skipped without a word.
    const QString shown = view_text(dialog);
    dialog.open_folder = [](const std::string&) { return OpenFolderResult::missing; };
    // Stays unused on purpose. A box opened by the click would take the waiting answer, so one
    // answer still pending means that none appeared.
    ModalAnswerer sentinel;
    sentinel.answer(QStringLiteral("<Close>"));
    dialog.btn_open_folder->click();
    // Gives a box opened with a delay the chance to appear and be answered before the count is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(sentinel.pending(), 1);
    EXPECT_EQ(view_text(dialog), shown);
}

// Unix desktops hand a folder to a launcher found on PATH; an empty PATH leaves none.
struct NoFileManager {
    // PATH is saved and the folder made before the body replaces PATH, so setting up still runs
    // with the normal environment.
    NoFileManager() : saved(qgetenv("PATH")), empty_dir(make_temp_dir("no-launcher"))
    {
        qputenv("PATH", QByteArray::fromStdString(empty_dir));
    }
    // The environment belongs to the whole process, so without this later tests would run with no
    // usable PATH.
    ~NoFileManager() { qputenv("PATH", saved); }
    QByteArray saved;
    std::string empty_dir;
};

TEST_F(DashboardTest, LogFolderThatCannotBeShownGivesAWarningWithItsPath)
{
#ifdef _WIN32
    // The rest of the test is compiled only off Windows, because emptying PATH would not make
    // opening fail there.
    GTEST_SKIP() << "the shell's open action is always there";
#else
    // Declared before the dialog so that PATH stays empty through the click and is restored after
    // the dialog is gone.
    NoFileManager none;
    // The folder exists, so the result must be failed and not missing. The dialog warns about the
    // first and stays silent about the second.
    EXPECT_EQ(open_folder_in_file_manager(get_app_data_dir()), OpenFolderResult::failed);

    LogViewerDialog dialog;  // with the platform's own opener
    const QString shown = view_text(dialog);
    ModalAnswerer answers;
    answers.answer(QStringLiteral("Tamam"));
    dialog.btn_open_folder->click();
    ASSERT_EQ(answers.seen().size(), 1);
    const SeenBox& box = answers.seen().front();
    EXPECT_EQ(box.icon, QStringLiteral("warning"));
    EXPECT_EQ(box.title, QStringLiteral("Uyarı"));
    // The path is on a line of its own and uses the platform's separators, so the user can copy it
    // and open the folder by hand.
    EXPECT_EQ(box.text, QStringLiteral("Log klasörü açılamadı:\n%1").arg(QDir::toNativeSeparators(to_qstring(get_app_data_dir()))));
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("Tamam")});
    EXPECT_EQ(view_text(dialog), shown);
#endif
}

TEST(OpenFolder, MissingFolderOrPlainFileStartsNothing)
{
    const std::string dir = make_temp_dir("open");
    const std::string file = dir + "/dosya.txt";
    // The file really exists, so the second check below shows that existing is not enough: the
    // path has to be a folder.
    write_file_bytes(file, "x");
    EXPECT_EQ(open_folder_in_file_manager(dir + "/yok"), OpenFolderResult::missing);
    EXPECT_EQ(open_folder_in_file_manager(file), OpenFolderResult::missing);
    // An empty path counts as a missing folder too; it is not taken to mean the current one.
    EXPECT_EQ(open_folder_in_file_manager(""), OpenFolderResult::missing);
}

}  // namespace
}  // namespace velmaris::test
