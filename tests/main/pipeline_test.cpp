// End-to-end jobs on the real main window: real files, real watcher, offscreen widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>

#include "ui_common/qt_text.h"
#include "ui_dashboard/dashboard_widget.h"
#include "ui_dashboard/job_queue_model.h"
#include "core_watchdog/file_probe.h"
#include "core_logger/logger.h"
#include "main/main_window.h"
#include "modal_answerer.h"
#include "pdf_fixture.h"
#include "recording_print_system.h"
#include "wait_until.h"
#include "watch_folders.h"
#include "fake_spooler.h"
#include "core_printer/print_system.h"
#include "core_printer/printer_manager.h"
#include "platform_text.h"
#include "temp_home.h"

namespace fs = std::filesystem;
using velmaris::MainWindow;
using velmaris::to_qstring;
using velmaris::WorkMode;
using velmaris::test::ModalAnswerer;
using velmaris::test::read_file_bytes;
using velmaris::test::write_file_bytes;
using velmaris::test::data_file;
using velmaris::test::json_str;
using velmaris::test::log_text;
using velmaris::test::native_separators;
using velmaris::test::wait_until;
using velmaris::test::write_simple_pdf;

namespace {


// Jobs run on the runner's thread and the scan queues files from the event loop: wait
// until every job handed in has its outcome on the window.
bool wait_idle(MainWindow& w, int ms = 20000)
{
    // The window's own is_idle() is polled, so this covers the scan as well as the jobs: tests
    // read the row count right after it and expect the files found at start to be there. On a
    // timeout it returns false, which callers turn into a failed assertion.
    return wait_until([&] { return w.is_idle(); }, ms);
}

// A file last changed a minute ago: a job reads it as complete at once (a file changed a
// moment ago that cannot be read gets a second try a few seconds later).
void written_long_ago(const std::string& path)
{
    // Call this after the last write to the file, since writing sets the time anew. The overload
    // used here throws if the file does not exist, so a mistyped path ends the test instead of
    // passing unnoticed.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(1));
}



using velmaris::test::Folders;
using velmaris::test::TWO_RECTS;
using velmaris::test::write_settings;
using velmaris::test::write_templates;

// The most message boxes open at once, counted each time one opens: a timer that looks now and
// then misses a box answered before it looks (under Windows both are timers of the same tick).
class OpenBoxes : public QObject {
public:
    // A filter on the application object sees the events of the widgets before they do, so boxes
    // need not be known in advance. The QApplication must exist by now; the QObject destructor
    // takes the filter off again, which limits the count to this object's lifetime.
    OpenBoxes() { qApp->installEventFilter(this); }
    int most() const { return m_most; }

protected:
    // Qt marks a widget visible before it sends the Show event, so the box being opened counts
    // itself: one box alone gives 1, and a second opened over it gives 2. Boxes that exist but are
    // hidden are left out by the isVisible() test.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) {
            int open = 0;
            for (QWidget* tl : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox*>(tl) && tl->isVisible())
                    ++open;
            // Keeps the highest count seen, so boxes that have closed since do not lower it.
            m_most = std::max(m_most, open);
        }
        // False lets the event go on to its widget; true would swallow it and the box would not
        // get its Show event.
        return false;
    }

private:
    int m_most = 0;
};

// The path is put through the dashboard's own normalising first, because rows are looked up by
// that form and a test's "folder/name" string may be spelled differently. A result below zero
// means that the path has no row, which is what the waits test for.
int row_of(MainWindow& w, const std::string& path)
{
    return w.dashboard->find_row_by_path(velmaris::DashboardWidget::normalize_path(to_qstring(path)));
}

// Waits poll this before the scan or the watcher has made the row, so row_status is then asked for
// a negative row. Comparing with the expected text simply fails until the row is there.
QString status_of(MainWindow& w, const std::string& path)
{
    return w.dashboard->row_status(row_of(w, path));
}

// Plain substring search over the whole log. An expected text that ends in "\n" also pins the end
// of the record, while one without it allows a tail. Lines from before count too, so tests that
// look for repeated text call clear_logs() first.
bool log_has(const std::string& s) { return log_text().find(s) != std::string::npos; }

// The status line names the watch folder as soon as its watch is asked for; the files lying
// there get their rows from the scan once the watch is open (late under a slow watcher).
// "Yazdır" is for a row that is there: a job of a file the scan has not reached yet leaves
// it no row, or one the scan gives "Bekliyor" after the job.
bool wait_for_row(MainWindow& w, const std::string& path)
{
    // Both conditions are needed: the window can be idle before the scan has begun, and a row can
    // appear while work is still going on.
    return wait_until([&] { return w.is_idle() && row_of(w, path) >= 0; });
}

}  // namespace

// Follows one file through manual mode: found and queued by the scan at start, left alone while it
// waits, then printed by the same slot that the row's button uses. Settings and templates are
// written before the window is built, because it reads them as it starts.
TEST(Pipeline, ManualModeQueuesAndWaitsForYazdir)
{
    Folders f;
    write_simple_pdf(f.watch + "/a.pdf", 2);
    write_settings(f, "manual");
    write_templates(TWO_RECTS);
    MainWindow w;
    ASSERT_TRUE(wait_idle(w));

    EXPECT_EQ(w.dashboard->row_count(), 1);
    EXPECT_EQ(status_of(w, f.watch + "/a.pdf"), QStringLiteral("Bekliyor"));
    EXPECT_TRUE(log_has("[INFO] - Yeni PDF Yakalandı: a.pdf (Mod: manual)\n"));
    EXPECT_TRUE(log_has("[INFO] - Klasör izleme aktif: " + f.watch + "\n"));
    // The window is idle and the row waits, so an output here would mean that manual mode had
    // started a job by itself.
    EXPECT_FALSE(fs::exists(f.out + "/CROPPED_a.pdf"));

    // The slot identifies the row by its path, so it is given the normalised form, the same one
    // that row_of looks up.
    w.dashboard->on_print_single_clicked(velmaris::DashboardWidget::normalize_path(to_qstring(f.watch + "/a.pdf")));
    ASSERT_TRUE(wait_idle(w));
    EXPECT_EQ(status_of(w, f.watch + "/a.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_TRUE(fs::file_size(f.out + "/CROPPED_a.pdf") > 0);
    EXPECT_EQ(w.lbl_status->text(), to_qstring("Sanal PDF Kaydedildi: " + native_separators(f.out + "/CROPPED_a.pdf")));
    EXPECT_TRUE(log_has("[INFO] - Yazdırma Başlatıldı - Dosya: 'a.pdf' | Şablon: 'Kargo' | Hedef: 'VIRTUAL_PDF'\n"));
    EXPECT_TRUE(log_has("[INFO] - BAŞARILI: 'a.pdf' -> Sanal PDF Oluşturuldu: " +
                        native_separators(f.out + "/CROPPED_a.pdf") + "\n"));
}

// The settings ask for deletion after printing, so a job that took the repaired blank pages for a
// success would also remove the source. The test therefore checks the status, the source, the
// output and the log together.
TEST(Pipeline, CutPdfFailsAndItsSourceIsKept)
{
    // A file cut short is repaired by MuPDF into blank pages: the job must fail, and the
    // only copy must not be deleted.
    Folders f;
    const std::string whole = f.out + "/tam.pdf";
    write_simple_pdf(whole, 6);
    const std::string bytes = read_file_bytes(whole);
    fs::remove(whole);
    const std::string src = f.watch + "/yarim.pdf";
    // Keeps the first 70 percent of the bytes: of 1000 bytes, 700 stay. A PDF has its
    // cross-reference table and trailer at the end, so the cut takes them away and leaves the
    // reader to rebuild the file. Multiplying before dividing keeps the integer result from
    // becoming zero.
    write_file_bytes(src, bytes.substr(0, bytes.size() * 7 / 10));
    written_long_ago(src);
    // The last argument is spliced into the settings object as raw JSON text, which is why it
    // begins with a comma.
    write_settings(f, "manual", "Kargo", ", \"delete_after_print\": true");
    write_templates(TWO_RECTS);
    MainWindow w;
    ASSERT_TRUE(wait_idle(w));
    // The answerer has to exist before the job starts: the failure opens a modal box, and with
    // nobody to press its button the wait below would not end in time.
    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("Tamam"));
    w.dashboard->on_print_single_clicked(velmaris::DashboardWidget::normalize_path(to_qstring(src)));
    ASSERT_TRUE(wait_idle(w));
    EXPECT_TRUE(status_of(w, src).startsWith(QStringLiteral("Hata: "))) << status_of(w, src).toStdString();
    EXPECT_TRUE(fs::exists(src));
    EXPECT_FALSE(fs::exists(f.out + "/CROPPED_yarim.pdf"));
    EXPECT_TRUE(log_has("PDF dosyası eksik veya bozuk görünüyor: ")) << log_text();
}

// Four entries lie in the folder and two count. "B.PDF" shows that the extension is matched
// without regard to case, "notes.txt" has the wrong extension, and "old.pdf" has the right one but
// is a directory.
TEST(Pipeline, AutoModeScanAtStartCountsOnlyRegularPdfFiles)
{
    Folders f;
    write_simple_pdf(f.watch + "/a.pdf");
    write_simple_pdf(f.watch + "/B.PDF");
    write_file_bytes(f.watch + "/notes.txt", "not a pdf");
    fs::create_directory(f.watch + "/old.pdf");
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    MainWindow w;
    // The window comes first: nothing is queued (or processed) before the event loop runs.
    EXPECT_EQ(w.dashboard->row_count(), 0);
    w.show();
    ASSERT_TRUE(wait_idle(w));

    EXPECT_EQ(w.dashboard->row_count(), 2);
    EXPECT_EQ(status_of(w, f.watch + "/a.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_EQ(status_of(w, f.watch + "/B.PDF"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_a.pdf"));
    // The output keeps the case of the base name but has a lower-case extension: "B.PDF" becomes
    // "CROPPED_B.pdf".
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_B.pdf"));
    EXPECT_TRUE(log_has("[INFO] - İzleme klasöründe 2 adet mevcut PDF tespit edilerek kuyruğa eklendi.\n"));
    EXPECT_TRUE(log_has("Yeni PDF Yakalandı: a.pdf (Mod: auto)"));
}

// Covers the two ways in besides the scan at start: a file that turns up in the watch folder, and
// one the operator picks from another folder. In automatic mode both are processed without a click
// on print.
TEST(Pipeline, AutoModeProcessesFilesFromTheWatcherAndFromTheOperator)
{
    Folders f;
    const std::string elsewhere = velmaris::test::make_temp_dir("in");
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    MainWindow w;
    // "Klasör dinleniyor" is the text for a watch that is open, unlike "Klasör izleniyor", which
    // stands there as soon as it is asked for. Waiting for it makes sure that the next file comes
    // through the watcher and not through the scan at start.
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + f.watch); }));

    write_simple_pdf(elsewhere + "/tmp.part");
    // The file is completed under another name and then moved in, so the watcher meets it whole,
    // under its final name, in one step. A rename like this works within one file system only.
    fs::rename(elsewhere + "/tmp.part", f.watch + "/gelen.pdf");
    ASSERT_TRUE(wait_until([&] { return status_of(w, f.watch + "/gelen.pdf") == QStringLiteral("Yazdırıldı (Sanal PDF)"); }));
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_gelen.pdf"));

    write_simple_pdf(elsewhere + "/elle.pdf");
    // Replaces the file dialog with a fixed choice, so the button's slot runs to its end without a
    // dialog waiting for someone.
    w.dashboard->choose_pdf_files = [&](QWidget*) { return QStringList{to_qstring(elsewhere + "/elle.pdf")}; };
    w.dashboard->on_add_pdf_clicked();
    ASSERT_TRUE(wait_idle(w));
    EXPECT_EQ(status_of(w, elsewhere + "/elle.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_TRUE(log_has("[INFO] - Manuel PDF Eklendi: elle.pdf\n"));
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_elle.pdf"));
}

// Each row breaks one step of finding the template: no name is set, the name is not stored, or the
// template has no rectangles, be it an empty list or no list at all. The job has to stop there
// with a warning box instead of the critical box of a processing failure.
TEST(Pipeline, TemplateChecksStopTheJobWithTheirStatusAndWarning)
{
    struct Row { const char* active; const char* templates; const char* status; const char* message; };
    const Row rows[] = {
        {"", TWO_RECTS, "Hata: Şablon Yok",
         "Varsayılan şablon seçilmemiş! Lütfen ⚙️ Ayarlar menüsünden bir şablon seçin."},
        {"Yok", TWO_RECTS, "Hata: Şablon Tanımsız",
         "'Yok' şablonu bulunamadı! Lütfen Şablon Yöneticisini kontrol edin."},
        {"Boş", "{\"Boş\": {\"rectangles\": []}}", "Hata: Çerçeve Yok",
         "'Boş' şablonunda kırpma çerçevesi tanımlanmamış!"},
        {"Boş", "{\"Boş\": {\"canvas_width\": 595}}", "Hata: Çerçeve Yok",
         "'Boş' şablonunda kırpma çerçevesi tanımlanmamış!"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        // New folders and a new window for each row keep the queue at one file, so row 0, passed
        // to the request below, is the row of a.pdf.
        Folders f;
        write_simple_pdf(f.watch + "/a.pdf");
        write_settings(f, "manual", r.active);
        write_templates(r.templates);
        MainWindow w;
        ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + f.watch); }));
        ASSERT_TRUE(wait_for_row(w, f.watch + "/a.pdf"));
        // Cleared after the start so that the error found below belongs to this row's job and not
        // to the row before, whose file has the same name.
        ASSERT_TRUE(velmaris::clear_logs());
        // Remembered because a template failure leaves the status line as it was; the check at the
        // end compares with this text.
        const QString status_line = w.lbl_status->text();
        ModalAnswerer answerer;
        answerer.answer(QStringLiteral("Tamam"));
        w.on_process_pdf_requested(to_qstring(f.watch + "/a.pdf"), 0);
        ASSERT_TRUE(wait_idle(w));
        EXPECT_EQ(status_of(w, f.watch + "/a.pdf"), QString::fromUtf8(r.status));
        // ASSERT and not EXPECT, since the lines below read element 0 and would go out of range if
        // no box had been seen.
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Hata"));
        EXPECT_EQ(answerer.seen()[0].icon, QStringLiteral("warning"));
        EXPECT_EQ(answerer.seen()[0].text, QString::fromUtf8(r.message));
        EXPECT_TRUE(log_has(std::string("[ERROR] - İşlem Başarısız (a.pdf): ") + r.message + "\n")) << log_text();
        EXPECT_EQ(w.lbl_status->text(), status_line);
        EXPECT_FALSE(fs::exists(f.out + "/CROPPED_a.pdf"));
    }
}

// A failure during processing is reported in four places, and each gets its own form: the row a
// shortened text, the status line and the box the full message, the log the message with the
// library's words where there are any. The source stays and no output appears.
TEST(Pipeline, FailuresReachRowStatusLineLogAndCriticalBox)
{
    // `detail`: MuPDF's own words, in the log line only.
    struct Row { const char* name; std::function<void(Folders&)> setup; const char* row_status; const char* message_start;
                 const char* detail = ""; };
    // Off Windows nothing prints; on Windows the spooler has no printer of that name.
    const bool spooler = velmaris::make_platform_print_system()->is_supported();
    const Row rows[] = {
        {"missing output folder",
         [](Folders& f) { write_settings(f, "manual", "Kargo", ""); fs::remove_all(f.out); },
         "Hata: Geçerli bir Sanal PD", "Geçerli bir Sanal PDF Çıktı Klasörü belirtilmemiş! (⚙️ Ayarlar'dan seçin)"},
        {"printer the platform cannot print to",
         [](Folders& f) { write_settings(f, "manual", "Kargo", ", \"selected_printer\": \"HP LaserJet\""); },
         spooler ? "Hata: Yazıcıya gönderilirk" : "Hata: Fiziksel yazdırma iş",
         spooler ? "Yazıcıya gönderilirken hata oluştu (HP LaserJet): "
                 : "Fiziksel yazdırma işlemi yalnızca Windows işletim sisteminde desteklenmektedir."},
        {"not a PDF",
         [](Folders& f) {
             write_settings(f, "manual");
             write_file_bytes(f.watch + "/a.pdf", "çöp veri, PDF değil");
             written_long_ago(f.watch + "/a.pdf");
         },
         "Hata: PDF dosyası okun", "PDF dosyası okunamadı (bozuk veya PDF değil)", "no objects found"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Folders f;
        write_simple_pdf(f.watch + "/a.pdf");
        write_templates(TWO_RECTS);
        // Comes after the valid a.pdf has been written, so that a row can put its bad content over
        // it, and before the window, which reads the settings as it starts.
        r.setup(f);
        MainWindow w;
        ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + f.watch); }));
        ASSERT_TRUE(wait_for_row(w, f.watch + "/a.pdf"));
        ModalAnswerer answerer;
        answerer.answer(QStringLiteral("Tamam"));
        w.on_process_pdf_requested(to_qstring(f.watch + "/a.pdf"), 0);
        ASSERT_TRUE(wait_idle(w));
        const QString status = status_of(w, f.watch + "/a.pdf");
        EXPECT_TRUE(status.startsWith(QString::fromUtf8(r.row_status))) << status.toStdString();
        // The row shows "Hata: " and at most the first 20 characters of the message, 6 + 20 = 26.
        // "Geçerli bir Sanal PD" is such a cut at exactly 20. QString counts UTF-16 units, so the
        // Turkish letters count as one each and not as two bytes.
        EXPECT_LE(status.size(), 26);
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("İşlem Hatası"));
        EXPECT_EQ(answerer.seen()[0].icon, QStringLiteral("critical"));
        EXPECT_TRUE(answerer.seen()[0].text.startsWith(QStringLiteral("PDF işlenirken bir hata oluştu:\n") + QString::fromUtf8(r.message_start)));
        EXPECT_TRUE(w.lbl_status->text().startsWith(QStringLiteral("Hata (a.pdf): ") + QString::fromUtf8(r.message_start)));
        EXPECT_TRUE(log_has(std::string("[ERROR] - HATA (a.pdf): ") + r.message_start));
        // An empty string has its terminator as first character, so rows without a detail skip
        // this. For the others the box and the status line must equal the message exactly, which
        // proves that the library's words are left out there, while the log has them after a
        // colon.
        if (*r.detail) {
            EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("PDF işlenirken bir hata oluştu:\n") + QString::fromUtf8(r.message_start));
            EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Hata (a.pdf): ") + QString::fromUtf8(r.message_start));
            EXPECT_TRUE(log_has(std::string("[ERROR] - HATA (a.pdf): ") + r.message_start + ": " + r.detail + "\n"))
                << log_text();
        }
        EXPECT_TRUE(fs::exists(f.watch + "/a.pdf"));
        EXPECT_FALSE(fs::exists(f.out + "/CROPPED_a.pdf"));
    }
}

// An empty printer name is treated like the virtual PDF target. The name shows that only the last
// extension is replaced: "fatura.2024.PDF" becomes "CROPPED_fatura.2024.pdf", with the inner dot
// kept.
TEST(Pipeline, OutputNameAndEmptyPrinterMeanTheVirtualPdf)
{
    Folders f;
    write_simple_pdf(f.watch + "/fatura.2024.PDF", 3);
    write_settings(f, "manual", "Kargo", ", \"selected_printer\": \"\"");
    write_templates(TWO_RECTS);
    MainWindow w;
    ASSERT_TRUE(wait_idle(w));
    w.on_process_pdf_requested(to_qstring(f.watch + "/fatura.2024.PDF"), 0);
    ASSERT_TRUE(wait_idle(w));
    EXPECT_EQ(status_of(w, f.watch + "/fatura.2024.PDF"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_fatura.2024.pdf"));
    // Processing again writes the same name again.
    fs::remove(f.out + "/CROPPED_fatura.2024.pdf");
    // The earlier output was removed just before, so its name is free again. Had it stayed, the
    // job would have taken the next free name, ending in " (2).pdf", and the check below would not
    // tell the two runs apart.
    w.on_process_pdf_requested(to_qstring(f.watch + "/fatura.2024.PDF"), 0);
    ASSERT_TRUE(wait_idle(w));
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_fatura.2024.pdf"));
}

// The steps run in one window and build on each other: each leaves its output behind, which the
// next must not touch. Deleting after printing is switched on so that the source name is free for
// the next step, as with a downloader that reuses a name.
TEST(Pipeline, AnOutputThatIsThereIsNeverReplacedTheNextFreeNameIsTaken)
{
    Folders f;
    write_settings(f, "auto", "Kargo", ", \"delete_after_print\": true");
    write_templates(TWO_RECTS);
    // This content is no PDF and is compared byte for byte at the end, so any write to the
    // occupied name would show.
    write_file_bytes(f.out + "/CROPPED_x.pdf", "yesterday");
    MainWindow w;
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + f.watch); }));

    // Two different files of one name after each other (a downloader's "x.pdf"), then a
    // name that differs in case only.
    struct Step {
        const char* source;
        int pages;
        const char* output;
    } steps[] = {
        {"x.pdf", 1, "CROPPED_x (2).pdf"},
        {"x.pdf", 3, "CROPPED_x (3).pdf"},
        {"y.pdf", 1, "CROPPED_y.pdf"},
        {"y.PDF", 2, "CROPPED_y (2).pdf"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.source) + " -> " + s.output);
        const std::string source = f.watch + "/" + s.source, output = native_separators(f.out + "/" + s.output);
        write_simple_pdf(source, s.pages);
        // The job deletes the source after it has written the output, so both conditions together
        // mark its end. Checking the output alone could let the next step write to a source that
        // is about to be removed.
        ASSERT_TRUE(wait_until([&] { return !fs::exists(source) && fs::exists(output); }));
        ASSERT_TRUE(wait_idle(w));
        EXPECT_TRUE(log_has("[INFO] - BAŞARILI: '" + std::string(s.source) + "' -> Sanal PDF Oluşturuldu: " + output + "\n"));
        EXPECT_EQ(w.lbl_status->text(), to_qstring("Sanal PDF Kaydedildi: " + output));
        // The ledger is searched for the path in its JSON form, with quotes and escapes, because
        // the backslashes of a Windows path are doubled in the file.
        EXPECT_NE(read_file_bytes(data_file("processed_files.json")).find(json_str(output)), std::string::npos)
            << "the ledger names the output";
    }
    EXPECT_EQ(read_file_bytes(f.out + "/CROPPED_x.pdf"), "yesterday");
    // Each source page gives one output page per rectangle, and the template has two: 1 page gives
    // 2, and 3 pages give 6. The counts show which version of x.pdf went into which output.
    EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_x (2).pdf"), 2);
    EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_x (3).pdf"), 6);
}

// A file name is text from outside. If its line breaks reached the log unchanged, the middle part
// of this name would stand there as a success record for a file that was never printed.
TEST(Pipeline, ANameWithLineBreaksIsOneLineInTheLogTheStatusLineAndItsRow)
{
    Folders f;
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    ASSERT_TRUE(velmaris::clear_logs());
    MainWindow w;
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + f.watch); }));
    // The text between the two breaks has the exact form of a log record, time stamp and level
    // included. `shown` is the same name with each break written as a backslash and the letter n,
    // two visible characters.
    const std::string name = "a\n2001-01-01 00:00:00 - [INFO] - BAŞARILI: 'sahte.pdf' -> Sanal PDF Oluşturuldu: x\nb.pdf";
    const std::string shown = "a\\n2001-01-01 00:00:00 - [INFO] - BAŞARILI: 'sahte.pdf' -> Sanal PDF Oluşturuldu: x\\nb.pdf";
    write_simple_pdf(f.watch + "/" + name);
    ASSERT_TRUE(wait_until([&] { return status_of(w, f.watch + "/" + name).startsWith(QStringLiteral("Yazdırıldı")); }));
    ASSERT_TRUE(wait_idle(w));

    // The model's display text is compared with the escaped form, while the row itself is still
    // found by the real path with its line breaks.
    EXPECT_EQ(w.dashboard->table->model()->index(row_of(w, f.watch + "/" + name), 0).data().toString(), to_qstring(shown));
    // Cutting four characters takes ".pdf" off the shown name, so that the expected text can be
    // put together as the output's name is: prefix, base name, extension.
    EXPECT_EQ(w.lbl_status->text(), to_qstring("Sanal PDF Kaydedildi: " + f.out + "/CROPPED_" +
                                                shown.substr(0, shown.size() - 4) + ".pdf"));
    const std::string log = log_text();
    EXPECT_NE(log.find("[INFO] - BAŞARILI: '" + shown + "' -> Sanal PDF Oluşturuldu: "), std::string::npos) << log;
    // Every line is a record of its own: it begins with its time stamp.
    const std::regex record(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - \[(INFO|WARNING|ERROR)\] - .*)");
    std::size_t lines = 0;
    // Walks the log line by line: `end` is the next line break, and the following line starts one
    // after it. The ASSERT also demands that the last record ends in a break, since find would
    // return npos for an unfinished one.
    for (std::size_t at = 0, end; at < log.size(); at = end + 1, ++lines) {
        end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(log.substr(at, end - at), record)) << log.substr(at, end - at);
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')));
    // The year at the beginning of a line is what a forged record would need; the escaped name may
    // hold the same digits in the middle of a line.
    EXPECT_EQ(log.find("\n2001-01-01"), std::string::npos) << "no forged record";
}

// The row outlives its file: it stays in the table with the suffix that tells of the deletion, and
// it is still found by the path of the file that is gone.
TEST(Pipeline, DeleteAfterPrintRemovesTheSourceAndMarksTheRow)
{
    Folders f;
    write_simple_pdf(f.watch + "/a.pdf");
    write_settings(f, "manual", "Kargo", ", \"delete_after_print\": true");
    write_templates(TWO_RECTS);
    MainWindow w;
    ASSERT_TRUE(wait_idle(w));
    w.on_process_pdf_requested(to_qstring(f.watch + "/a.pdf"), 0);
    ASSERT_TRUE(wait_idle(w));
    EXPECT_EQ(status_of(w, f.watch + "/a.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF) (Dosya Silindi)"));
    EXPECT_FALSE(fs::exists(f.watch + "/a.pdf"));
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_a.pdf"));
    EXPECT_TRUE(log_has("[INFO] - Orijinal Dosya Silindi: " + native_separators(f.watch + "/a.pdf") + "\n"));
}

TEST(Pipeline, ReloadRescansResetsRowsAndKeepsOneRowPerPath)
{
    Folders f;
    write_simple_pdf(f.watch + "/a.pdf");
    write_settings(f, "manual");
    write_templates(TWO_RECTS);
    MainWindow w;
    ASSERT_TRUE(wait_idle(w));
    const int row = row_of(w, f.watch + "/a.pdf");
    // Sets the finished state by hand, without a job, so that the reload below has something to
    // reset.
    w.dashboard->update_status(row, velmaris::JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    w.reload_config_and_settings();
    ASSERT_TRUE(wait_idle(w));
    EXPECT_EQ(w.dashboard->row_status(row), QStringLiteral("Bekliyor"));
    w.on_pdf_detected_by_watchdog(to_qstring(f.watch + "/a.pdf"));
    // Another spelling of the same path, with a doubled slash and a "." part. Normalising makes it
    // equal to the stored one, so neither detection adds a second row.
    w.on_pdf_detected_by_watchdog(to_qstring(f.watch + "//./a.pdf"));
    EXPECT_EQ(w.dashboard->row_count(), 1);
}

// Goes through the settings file in three conditions: unreadable, readable with untidy values, and
// removed while the window is open. The first falls back to defaults, the last keeps what was
// already loaded.
TEST(Pipeline, SettingsFileProblems)
{
    Folders f;
    write_templates(TWO_RECTS);

    // Invalid JSON: ERROR line, defaults, no watcher.
    write_file_bytes(data_file("settings.json"), "{\"mode\": \"auto\",");
    {
        // Lives in a block of its own so that this window is gone before the second one is built
        // on the corrected settings.
        MainWindow w;
        EXPECT_TRUE(log_has("[ERROR] - Ayarlar okunamadı: "));
        EXPECT_EQ(w.settings.mode, WorkMode::Manual);
        EXPECT_EQ(w.lbl_status->text(),
                  QStringLiteral("İzleme klasörü belirtilmedi veya klasör bulunamadı (⚙️ Ayarlar'dan seçin)."));
    }

    // A watch folder stored with blanks is used trimmed; a removed file keeps the record.
    const std::string watch = json_str(f.watch);
    write_file_bytes(data_file("settings.json"), "{\"watch_folder\": \"  " + watch.substr(1, watch.size() - 2) +
                                                     "\\t \", \"mode\": \"auto\", \"active_template\": \"Kargo\"}");
    MainWindow w;
    EXPECT_EQ(w.lbl_status->text(), to_qstring("Klasör izleniyor: " + f.watch));
    fs::remove(data_file("settings.json"));
    // The file is missing at this reload. Automatic mode is the value that tells the cases apart:
    // defaults would bring back manual, as the first part of the test shows.
    w.reload_config_and_settings();
    EXPECT_EQ(w.settings.mode, WorkMode::Automatic);
    EXPECT_EQ(w.lbl_status->text(), to_qstring("Klasör izleniyor: " + f.watch));
}

// A row number is good only until the table changes. The job is requested with the number valid
// now, a row is removed while it is under way, and its final status must still land on c.pdf and
// not on the row that has moved up.
TEST(Pipeline, JobStatusFollowsItsOwnRowWhenRowsAboveAreRemoved)
{
    Folders f;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        write_simple_pdf(f.watch + "/" + name);
    write_settings(f, "manual");
    write_templates(TWO_RECTS);
    MainWindow w;
    ASSERT_TRUE(wait_idle(w));
    ASSERT_EQ(w.dashboard->row_count(), 3);
    const int c_row = row_of(w, f.watch + "/c.pdf");
    // Picks a row that is not c.pdf, whatever order the scan used. If c.pdf is in row 2, row 0 is
    // removed and c.pdf moves to row 1; if c.pdf is in row 0, row 1 is removed.
    const int first_other = c_row == 0 ? 1 : 0;
    // Read now, because this row can no longer be asked once it has been removed.
    const QString removed_path = w.dashboard->table->model()->index(first_other, 0).data(Qt::UserRole).toString();

    // The operator removes a row above while the job's event pass runs.
    QTimer::singleShot(0, &w, [&] { w.dashboard->jobs().remove(first_other); });
    // The removal queued above runs from the event loop and not at once, so c_row is still right
    // at this call but may be out of date by the time the job reports.
    w.on_process_pdf_requested(to_qstring(f.watch + "/c.pdf"), c_row);
    ASSERT_TRUE(wait_idle(w));

    EXPECT_EQ(w.dashboard->row_count(), 2);
    EXPECT_EQ(status_of(w, f.watch + "/c.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    for (int r = 0; r < 2; ++r) {
        const QString path = w.dashboard->table->model()->index(r, 0).data(Qt::UserRole).toString();
        if (!path.endsWith(QStringLiteral("c.pdf")))
            EXPECT_EQ(w.dashboard->row_status(r), QStringLiteral("Bekliyor")) << path.toStdString();
    }
    EXPECT_NE(removed_path, QString());
}

// A box for each failure would bury the operator under 300 of them. The test checks that failures
// are gathered, that one box at most is open at a time, and that the good file behind all the bad
// ones is still printed.
TEST(Pipeline, BurstOfBadFilesInAutoModeStaysBoundedAndEveryFileRunsOnce)
{
    Folders f;
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    constexpr int bad = 300;
    for (int i = 0; i < bad; ++i)
    {
        // A PDF header with no objects after it, so reading it fails. The files are dated back so
        // that each one fails at the first try; a second try after some seconds, 300 times over,
        // would use up the wait below.
        write_file_bytes(f.out + "/../bozuk" + std::to_string(i) + ".pdf", "%PDF-1.4 bozuk");
        written_long_ago(f.out + "/../bozuk" + std::to_string(i) + ".pdf");
    }
    const std::string bad_dir = fs::path(f.out).parent_path().string();
    write_simple_pdf(bad_dir + "/iyi.pdf");

    // Keep the watcher out of it: no watch folder, detections are posted directly.
    write_settings(Folders{"", f.out}, "auto");
    // Without a watch folder neither the scan nor the watcher brings in files, so the detections
    // posted below account for all rows and can be counted exactly.
    MainWindow w;
    // One answer is laid in per bad file, the most that could be needed if no failures were
    // gathered.
    ModalAnswerer answerer;
    for (int i = 0; i < bad; ++i)
        answerer.answer(QStringLiteral("Tamam"));

    // Set up before the event loop handles the first detection, so that no box can open unseen.
    const OpenBoxes open_boxes;

    for (int i = 0; i < bad; ++i)
        QMetaObject::invokeMethod(&w, [&w, path = to_qstring(bad_dir + "/bozuk" + std::to_string(i) + ".pdf")] {
            // The call is queued, so it runs after the loop has moved on; this is why the path is
            // captured by value. Posting to the window also keeps the order, which puts iyi.pdf
            // behind the bad files.
            w.on_pdf_detected_by_watchdog(path);
        }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&w, [&w, path = to_qstring(bad_dir + "/iyi.pdf")] { w.on_pdf_detected_by_watchdog(path); },
                              Qt::QueuedConnection);

    ASSERT_TRUE(wait_until([&] { return status_of(w, bad_dir + "/iyi.pdf").startsWith(QStringLiteral("Yazdırıldı")); }, 120000));
    ASSERT_TRUE(wait_idle(w));
    // Failures that came while a box was open are listed in the next box: every file is in
    // exactly one box, and there are fewer boxes than files.
    int files_in_boxes = 0;
    // A single failure has its message in the text and an empty list, and counts as one file. A
    // gathered box has one line per file, and the number in its heading must match those lines.
    // The sum has to be 300: fewer means a lost file, more a file named twice.
    for (const velmaris::test::SeenBox& box : answerer.seen()) {
        if (box.list.isEmpty()) {
            ++files_in_boxes;
            continue;
        }
        const QStringList lines = box.list.split(QLatin1Char('\n'));
        EXPECT_EQ(box.text, QStringLiteral("%1 dosya işlenemedi:").arg(lines.size()));
        files_in_boxes += static_cast<int>(lines.size());
    }
    EXPECT_EQ(files_in_boxes, bad);
    EXPECT_LT(answerer.seen().size(), bad);
    // Shows that boxes follow one another and do not open on top of each other while the queue
    // works on.
    EXPECT_EQ(open_boxes.most(), 1);
    EXPECT_EQ(w.dashboard->row_count(), bad + 1);
    for (int i = 0; i < bad; ++i)
        EXPECT_TRUE(status_of(w, bad_dir + "/bozuk" + std::to_string(i) + ".pdf").startsWith(QStringLiteral("Hata: ")));
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_iyi.pdf"));
}

// A closer look at the gathering: the first box is held open until all five files have failed.
// This fixes what the burst test leaves to timing, namely one box for the first failure and one
// more for the other four.
TEST(Pipeline, FailuresWhileABoxIsOpenAreListedInOneBoxWhenItCloses)
{
    Folders f;
    write_templates(TWO_RECTS);
    const std::string dir = fs::path(f.out).parent_path().string();
    constexpr int files = 5;
    const auto path_of = [&](int i) { return dir + "/kirik" + std::to_string(i) + ".pdf"; };
    for (int i = 0; i < files; ++i) {
        write_file_bytes(path_of(i), "%PDF-1.4 kirik");
        written_long_ago(path_of(i));
    }
    write_settings(Folders{"", f.out}, "auto");
    MainWindow w;
    // True once each of the five rows shows an error. A file without a row yet gives no such text,
    // so it counts as not failed.
    const auto all_failed = [&] {
        for (int i = 0; i < files; ++i)
            if (!status_of(w, path_of(i)).startsWith(QStringLiteral("Hata: ")))
                return false;
        return true;
    };

    // The first box is answered only once every file has failed; the others come meanwhile.
    struct Seen { QString title, text, list; };
    QList<Seen> seen;
    QTimer answer;
    // The timer goes on firing while a box is open, because a modal box runs an event loop of its
    // own. Each firing looks for the box in front, notes its contents and presses its button.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // While nothing has been noted the box is by definition the first, and it is left open
        // until all_failed() is true. The later ones are answered at once.
        if (!box || !box->isVisible() || (seen.isEmpty() && !all_failed()))
            return;
        const auto* list = box->findChild<QPlainTextEdit*>(QStringLiteral("boxList"));
        seen.append({box->windowTitle(), box->text(), list ? list->toPlainText() : QString()});
        if (const QString shots = qEnvironmentVariable("VELMARIS_SCREENSHOT_DIR"); !shots.isEmpty())
            box->grab().save(QStringLiteral("%1/failure-box-%2.png").arg(shots).arg(seen.size()));
        // An ASSERT in this lambda leaves just the lambda, not the test. The box would then stay
        // open and the wait below would report the failure.
        ASSERT_EQ(box->buttons().size(), 1);
        box->buttons().first()->click();
    });
    answer.start(10);
    for (int i = 0; i < files; ++i)
        QMetaObject::invokeMethod(&w, [&w, path = to_qstring(path_of(i))] { w.on_pdf_detected_by_watchdog(path); },
                                  Qt::QueuedConnection);

    ASSERT_TRUE(wait_until([&] { return seen.size() == 2 && w.is_idle(); }, 60000));
    // The condition is false every time, so this simply runs the event loop for 300 ms. A box too
    // many would open in that time and be counted below.
    wait_until([] { return false; }, 300);
    ASSERT_EQ(seen.size(), 2);  // no box of its own for any gathered file
    EXPECT_EQ(seen[0].title, QStringLiteral("İşlem Hatası"));
    EXPECT_TRUE(seen[0].text.startsWith(QStringLiteral("PDF işlenirken bir hata oluştu:\n"))) << seen[0].text.toStdString();
    EXPECT_EQ(seen[0].list, QString());
    EXPECT_EQ(seen[1].title, QStringLiteral("İşlem Hatası"));
    // Five files failed and the first had a box of its own, which leaves four.
    EXPECT_EQ(seen[1].text, QStringLiteral("4 dosya işlenemedi:"));
    const QStringList lines = seen[1].list.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << seen[1].list.toStdString();
    for (int i = 1; i < files; ++i) {
        const QString prefix = QStringLiteral("• kirik%1.pdf: ").arg(i);
        EXPECT_TRUE(lines[i - 1].startsWith(prefix) && lines[i - 1].size() > prefix.size()) << lines[i - 1].toStdString();
    }
    // Every row keeps its own failure text.
    for (int i = 0; i < files; ++i)
        EXPECT_TRUE(status_of(w, path_of(i)).startsWith(QStringLiteral("Hata: "))) << i;
}

// With one folder for both, each output is itself a new PDF in the watch folder. If it were taken
// as input, "CROPPED_CROPPED_a.pdf" would follow and the program would feed itself without end.
TEST(Pipeline, OutputsWrittenIntoTheWatchFolderAreNotTakenAsInput)
{
    Folders f;
    f.out = f.watch;
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    MainWindow w;
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + f.watch); }));
    write_simple_pdf(f.watch + "/a.pdf");
    ASSERT_TRUE(wait_until([&] { return status_of(w, f.watch + "/a.pdf").startsWith(QStringLiteral("Yazdırıldı")); }));
    ASSERT_TRUE(fs::exists(f.watch + "/CROPPED_a.pdf"));

    // Give the watcher time to see the output; it must not start a job of its own.
    wait_until([] { return false; }, 2500);
    EXPECT_FALSE(fs::exists(f.watch + "/CROPPED_CROPPED_a.pdf"));
    EXPECT_EQ(w.dashboard->row_count(), 1);
    // The rescan lists the folder again, output included, and so takes a different way to the file
    // than the watcher did. The row count must stay at one here too.
    w.reload_config_and_settings();
    ASSERT_TRUE(wait_idle(w));
    EXPECT_EQ(w.dashboard->row_count(), 1);
}

// The stored files are damaged in different ways, and for each one the window must still start,
// fall back to usable values, and bring a job to a definite status. Loading problems are logged,
// while a single value of the wrong type is passed over without a required log line.
TEST(Pipeline, OddStoredFilesNeverStopTheProgram)
{
    // `log_line` is empty where no message is required. `job_succeeds` marks the rows whose job
    // gets past the template checks; it then ends at the missing output folder, since none of
    // these settings name one.
    struct Row { const char* name; std::string settings; std::string templates; const char* log_line; bool job_succeeds; };
    const std::string tmpl_ok = TWO_RECTS;
    const Row rows[] = {
        {"settings with BOM", "\xEF\xBB\xBF{\"mode\": \"manual\"}", tmpl_ok, "[ERROR] - Ayarlar okunamadı: ", false},
        {"settings top-level array", "[1, 2]", tmpl_ok, "[ERROR] - Ayarlar okunamadı: ", false},
        {"templates invalid JSON", "{\"active_template\": \"Kargo\"}", "{\"Kargo\": [", "[ERROR] - Şablonlar okunamadı: ", false},
        {"wrong types and nulls", "{\"active_template\": \"Kargo\", \"margin_mm\": \"5\", \"threshold_val\": null,"
                                   " \"sharpen\": \"yes\", \"mode\": 3, \"selected_printer\": null, \"watch_folder\": 7}",
         tmpl_ok, "", true},
        {"templates nested 60 000 deep", "{\"active_template\": \"Kargo\"}",
         "{\"T\": " + std::string(60000, '[') + std::string(60000, ']') + "}", "[ERROR] - Şablonlar okunamadı: JSON çok derin", false},
        {"settings nested 60 000 deep", "{\"T\": " + std::string(60000, '{') + "}", tmpl_ok,
         "[ERROR] - Ayarlar okunamadı: JSON çok derin", false},
        {"integer rectangles, wrong-shaped records", "{\"active_template\": \"Kargo\"}",
         "{\"Bozuk\": 5, \"Kargo\": {\"rectangles\": [7, {\"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1}]}}", "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Folders f;
        write_file_bytes(data_file("settings.json"), r.settings);
        write_templates(r.templates);
        ASSERT_TRUE(velmaris::clear_logs());
        MainWindow w;
        if (*r.log_line)
            EXPECT_TRUE(log_has(r.log_line)) << log_text();
        // Holds for each row, including the one with the number 3 as its mode: a value of the
        // wrong type leaves the default in place.
        EXPECT_EQ(w.settings.mode, WorkMode::Manual);

        // A job still runs to a clear end: the defaults apply (virtual PDF target, no output folder set).
        write_simple_pdf(f.watch + "/a.pdf");
        ModalAnswerer answerer;
        answerer.answer(QStringLiteral("Tamam"));
        // No usable watch folder is set in these files, so the scan brings nothing in and the file
        // has to be queued by hand. It is the first one, hence row 0 in the request below.
        w.dashboard->add_file_to_queue(to_qstring(f.watch + "/a.pdf"));
        w.on_process_pdf_requested(to_qstring(f.watch + "/a.pdf"), 0);
        ASSERT_TRUE(wait_idle(w));
        const QString status = status_of(w, f.watch + "/a.pdf");
        if (r.job_succeeds)
            EXPECT_EQ(status, QStringLiteral("Hata: Geçerli bir Sanal PD"));  // got past the template checks
        else
            EXPECT_TRUE(status.startsWith(QStringLiteral("Hata: Şablon"))) << status.toStdString();
    }
}

using velmaris::test::FakeSpooler;

// Runs the printer path against a fake print system that records titles and drawings. A source
// that is already gone when the job wants to delete it is treated like one it deleted itself, with
// the same suffix and the same log line.
TEST(Pipeline, PrinterTargetSendsOneJobAndTheDeletionSuffixFollows)
{
    struct Row { const char* name; bool delete_after; bool gone_before_delete; const char* status; };
    const Row rows[] = {
        {"printed", false, false, "Yazdırıldı (Etiket Yazıcısı)"},
        {"printed, source deleted", true, false, "Yazdırıldı (Etiket Yazıcısı) (Dosya Silindi)"},
        {"printed, source already gone", true, true, "Yazdırıldı (Etiket Yazıcısı) (Dosya Silindi)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Declared before the window so that it is in place when the window is built and, as
        // locals are destroyed in reverse order, still there until the window is gone.
        FakeSpooler spooler;
        Folders f;
        const std::string src = f.watch + "/a.pdf";
        write_simple_pdf(src, 2);
        write_settings(f, "manual", "Kargo",
                       std::string(", \"selected_printer\": \"Etiket Yazıcısı\", \"delete_after_print\": ") +
                           (r.delete_after ? "true" : "false"));
        write_templates(TWO_RECTS);
        // Windows refuses to remove a file the job still prints from: there the job deletes
        // it itself, as in the row before.
        if (r.gone_before_delete)
            spooler.system->at_end_doc = [&] {
                // With an error code the removal reports a failure through it and does not throw
                // out of the callback into the running job.
                std::error_code held;
                fs::remove(src, held);
            };
        MainWindow w;
        ASSERT_TRUE(wait_idle(w));
        ASSERT_TRUE(velmaris::clear_logs());
        w.on_process_pdf_requested(to_qstring(src), 0);
        ASSERT_TRUE(wait_idle(w));

        EXPECT_EQ(status_of(w, src), QString::fromUtf8(r.status));
        // Exactly one title means one print job for the whole document, not one per page or per
        // rectangle.
        EXPECT_EQ(spooler.system->titles, std::vector<std::string>{"Velmaris - a.pdf"});
        EXPECT_EQ(spooler.system->drawings.size(), 4u);  // 2 pages x 2 rectangles
        EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Fiziksel Yazıcıya Gönderildi: Etiket Yazıcısı"));
        EXPECT_TRUE(log_has("[INFO] - BAŞARILI: 'a.pdf' -> Yazıcıya Gönderildi (Etiket Yazıcısı)\n"));
        // log_has returns a bool that must equal the setting, so one line checks both sides: the
        // record is there when deletion is on and missing when it is off.
        EXPECT_EQ(log_has("[INFO] - Orijinal Dosya Silindi: " + native_separators(src) + "\n"), r.delete_after);
        EXPECT_EQ(fs::exists(src), !r.delete_after);
        EXPECT_FALSE(fs::exists(f.out + "/CROPPED_a.pdf"));
    }
}

// The writer's handle stays open over the start of the window. The file is listed and counted by
// the scan, but its job has to wait until the handle is closed, even though nothing has changed in
// the file for a while.
TEST(Pipeline, FileStillBeingCopiedAtStartIsProcessedOnceComplete)
{
    Folders f;
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    write_simple_pdf(f.out + "/tam.pdf");
    const std::string bytes = read_file_bytes(f.out + "/tam.pdf");
    fs::remove(f.out + "/tam.pdf");
    const std::string path = f.watch + "/yarim.pdf";
    std::FILE* writer = std::fopen(path.c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size() / 2, writer);  // half of it, handle kept open
    // Without this the bytes could still be in the C library's buffer, and the file on disk might
    // be empty while the test takes it for half written.
    std::fflush(writer);
    // The test rests on seeing that another handle is open for writing. Where the probe cannot
    // tell, it is skipped, after closing the handle that a skip would otherwise leave open.
    if (!velmaris::probe_file(path).in_use) {
        std::fclose(writer);
        GTEST_SKIP() << "this file system does not tell whether a file is open for writing";
    }

    MainWindow w;
    ASSERT_TRUE(wait_until([&] { return row_of(w, path) >= 0; }));
    EXPECT_EQ(status_of(w, path), QStringLiteral("Bekliyor"));
    EXPECT_TRUE(log_has("İzleme klasöründe 1 adet mevcut PDF tespit edilerek kuyruğa eklendi."));
    // Runs the event loop for 1.2 s so that a job started too early would have had time to show in
    // the status or the output folder.
    wait_until([] { return false; }, 1200);
    EXPECT_EQ(status_of(w, path), QStringLiteral("Bekliyor"));
    EXPECT_FALSE(fs::exists(f.out + "/CROPPED_yarim.pdf"));

    // The second part is the size less the first half, not another half, so that no byte is lost
    // with an odd size: 1001 bytes go out as 500 and 501.
    std::fwrite(bytes.data() + bytes.size() / 2, 1, bytes.size() - bytes.size() / 2, writer);
    std::fclose(writer);
    ASSERT_TRUE(wait_until([&] { return status_of(w, path) == QStringLiteral("Yazdırıldı (Sanal PDF)"); }));
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_yarim.pdf"));
}

namespace {

// Answers every message box as it opens and notes whether the main window was on screen.
struct BoxWatcher {
    // Keeps a reference to the window and uses it at each tick, so the window must outlive this
    // object. The timer is a member and stops when the object is destroyed.
    explicit BoxWatcher(MainWindow& w)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, &w] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            // Once false it stays false, so a single box shown before the window is enough to fail
            // the test, whatever comes later.
            window_visible_each_time = window_visible_each_time && w.isVisible();
            box->accept();
        });
        timer.start(5);
    }
    QTimer timer;
    QStringList texts;
    bool window_visible_each_time = true;
};

}  // namespace

// A broken file lies in the folder at start and its failure opens a box. The box must not come up
// before the window does, and the good file beside it must be printed all the same.
TEST(Pipeline, AtStartTheWindowIsShownBeforeTheFilesLyingThereAreProcessed)
{
    Folders f;
    write_file_bytes(f.watch + "/bozuk.pdf", "%PDF-1.4 bozuk");
    written_long_ago(f.watch + "/bozuk.pdf");
    write_simple_pdf(f.watch + "/iyi.pdf");
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    MainWindow w;
    EXPECT_EQ(w.dashboard->row_count(), 0);
    // Created before show(), so that even a box opened during the very first events is noticed.
    BoxWatcher boxes(w);
    w.show();
    ASSERT_TRUE(wait_idle(w));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("PDF işlenirken bir hata oluştu:\n")));
    EXPECT_TRUE(boxes.window_visible_each_time);
    EXPECT_EQ(status_of(w, f.watch + "/iyi.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
}

// A job takes its settings when it starts. A reload in the middle must leave the running one with
// its old output folder and its row, while the job still waiting in the queue picks up the new
// folder.
TEST(Pipeline, ReloadDuringAJobKeepsItsValuesAndRowWhileQueuedJobsTakeTheNewOnes)
{
    Folders f;
    const std::string later_out = velmaris::test::make_temp_dir("out2");
    const std::string elsewhere = velmaris::test::make_temp_dir("in");
    // Sixty large pages make the job last long enough for the steps below to happen while it runs.
    write_simple_pdf(f.watch + "/uzun.pdf", 60, 420, 595);
    write_simple_pdf(elsewhere + "/sonra.pdf");
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    MainWindow w;
    w.show();
    // The page counter appears once the job is at work on the file, which proves that it has
    // already taken its settings.
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text().startsWith(QStringLiteral("İşleniyor: uzun.pdf - sayfa ")); }, 30000));

    // Added during the job: it waits.
    w.dashboard->choose_pdf_files = [&](QWidget*) { return QStringList{to_qstring(elsewhere + "/sonra.pdf")}; };
    w.dashboard->on_add_pdf_clicked();
    EXPECT_EQ(status_of(w, elsewhere + "/sonra.pdf"), QStringLiteral("Bekliyor"));

    // A dialog closed meanwhile: new output folder, rescan of the watch folder.
    write_settings(Folders{f.watch, later_out}, "auto");
    w.reload_config_and_settings();
    // A rescan sets known rows back to "Bekliyor", as the reload test shows. The row of the
    // running job is the exception; resetting it would show as waiting, or start again, a file
    // that is being processed.
    EXPECT_EQ(status_of(w, f.watch + "/uzun.pdf"), QStringLiteral("İşleniyor..."));

    ASSERT_TRUE(wait_idle(w, 120000));
    EXPECT_EQ(status_of(w, f.watch + "/uzun.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_TRUE(fs::exists(f.out + "/CROPPED_uzun.pdf"));       // the values it started with
    EXPECT_FALSE(fs::exists(later_out + "/CROPPED_uzun.pdf"));  // and it ran once
    EXPECT_TRUE(fs::exists(later_out + "/CROPPED_sonra.pdf"));  // the values at its own start
    EXPECT_EQ(status_of(w, elsewhere + "/sonra.pdf"), QStringLiteral("Yazdırıldı (Sanal PDF)"));
}

// Closing has to stop the job quickly, remove its half-written output, leave both sources in
// place, and write the closing line after everything else, so that the log does not go on after
// the program has said that it ended.
TEST(Pipeline, CloseDuringAJobLeavesNoPartialOutputAndWritesTheClosingLineLast)
{
    Folders f;
    write_simple_pdf(f.watch + "/uzun.pdf", 100, 420, 595);
    write_simple_pdf(f.watch + "/bekleyen.pdf");
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    {
        // The block ends the window's life before the log and the folders are looked at, so the
        // checks also cover what its destructor does.
        MainWindow w;
        w.show();
        ASSERT_TRUE(wait_until([&] { return w.lbl_status->text().startsWith(QStringLiteral("İşleniyor: uzun.pdf")); }, 30000));
        ModalAnswerer answerer;
        // Closing with work in the queue asks a question first; this answer lets the close() below
        // go through.
        answerer.answer(QStringLiteral("Evet"));
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(w.close());
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_FALSE(w.isVisible());
        wait_until([] { return false; }, 300);  // anything still queued for the window
    }
    const std::string log = log_text();
    const std::string closing = "[INFO] - Velmaris Uygulaması Kapatıldı.\n";
    ASSERT_GE(log.size(), closing.size());
    // Compares the end of the log and does not search in it, so a record written after the closing
    // line makes this fail.
    EXPECT_EQ(log.substr(log.size() - closing.size()), closing) << log;
    EXPECT_FALSE(fs::exists(f.out + "/CROPPED_uzun.pdf"));
    // An output in the making must not be left behind under a temporary name either, so each name
    // in the folder is checked for ".tmp".
    for (const fs::directory_entry& e : fs::directory_iterator(f.out))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_TRUE(fs::exists(f.watch + "/uzun.pdf"));
    EXPECT_TRUE(fs::exists(f.watch + "/bekleyen.pdf"));
}

// The file changes while its job is reading it. The job has to notice and work from the new
// version, with one success in the log and no failure, whether the content was overwritten in
// place or another file took over the name.
TEST(Pipeline, FileReplacedDuringItsJobIsNeverReportedFromTheOldVersion)
{
    struct Row { const char* name; bool moved_over; };
    const Row rows[] = {{"rewritten in place", false}, {"new copy moved over it", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Folders f;
        const std::string src = f.watch + "/a.pdf";
        // 40 pages with 2 rectangles each give 80 output pages, and the 3-page version gives 6, so
        // the count tells which version was printed.
        write_simple_pdf(src, 40, 420, 595);
        written_long_ago(src);
        write_settings(f, "auto");
        write_templates(TWO_RECTS);
        ASSERT_TRUE(velmaris::clear_logs());
        MainWindow w;
        w.show();
        // Waits until at least one page is done, so that the replacement hits a job in the middle
        // of its reading. The space in " 0/" matters: "10/40" contains "0/" but not " 0/", so
        // later counts are not mistaken for the start.
        ASSERT_TRUE(wait_until([&] {
            return w.lbl_status->text().startsWith(QStringLiteral("İşleniyor: a.pdf - sayfa ")) &&
                !w.lbl_status->text().contains(QStringLiteral(" 0/"));
        }, 30000));
        // The new version: 3 pages, so its output has 6 labels against the old one's 80.
        if (r.moved_over) {
            const std::string elsewhere = velmaris::test::make_temp_dir("in") + "/yeni.pdf";
            write_simple_pdf(elsewhere, 3);
            std::error_code held;
            // The error code keeps a refused move from throwing; `held` then selects the branch
            // for platforms that protect a file in use.
            fs::rename(elsewhere, src, held);
            if (held) {
                // Windows moves nothing over a file a job reads: the file is still the one read.
                ASSERT_TRUE(wait_idle(w, 60000));
                EXPECT_EQ(status_of(w, src), QStringLiteral("Yazdırıldı (Sanal PDF)"));
                EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_a.pdf"), 80);
                continue;
            }
        } else {
            velmaris::test::rewrite_simple_pdf_in_place(src, 3);
        }
        ASSERT_TRUE(wait_idle(w, 60000));
        EXPECT_EQ(status_of(w, src), QStringLiteral("Yazdırıldı (Sanal PDF)"));
        EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_a.pdf"), 6);
        const std::string log = log_text();
        std::size_t successes = 0;
        for (std::size_t at = log.find("BAŞARILI: 'a.pdf'"); at != std::string::npos; at = log.find("BAŞARILI: 'a.pdf'", at + 1))
            ++successes;
        EXPECT_EQ(successes, 1u) << log;
        EXPECT_EQ(log.find("HATA (a.pdf)"), std::string::npos) << log;
    }
}

// Between two pieces no handle is open, so the test for a file in use does not help and the job
// may start on a part of the file. It must come to the whole file in the end without reporting a
// failure on the way.
TEST(Pipeline, WriterThatClosesTheFileBetweenChunksGetsItsFileRead)
{
    Folders f;
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    MainWindow w;
    w.show();
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + f.watch); }));
    ASSERT_TRUE(velmaris::clear_logs());

    // Eight pieces 0.7 s apart, the file closed after each: complete-looking between them.
    const std::string whole = f.out + "/tam.pdf";
    write_simple_pdf(whole, 4);
    const std::string bytes = read_file_bytes(whole);
    fs::remove(whole);
    const std::string path = f.watch + "/parca.pdf";
    constexpr int pieces = 8;
    for (int i = 0; i < pieces; ++i) {
        // The end of one piece is computed by the same formula as the start of the next, so there
        // are no gaps or overlaps. With 1001 bytes the first piece is 0 to 125 and the last 875 to
        // 1001, which takes up the remainder.
        const std::size_t from = bytes.size() * std::size_t(i) / pieces, to = bytes.size() * std::size_t(i + 1) / pieces;
        // Append mode creates the file for the first piece and adds to its end for the others.
        std::FILE* out = std::fopen(path.c_str(), "ab");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data() + from, 1, to - from, out);
        std::fclose(out);
        wait_until([] { return false; }, 700);
    }
    // The row is asked for as well, since the window is also idle before the watcher has reported
    // anything.
    ASSERT_TRUE(wait_until([&] { return row_of(w, path) >= 0 && w.is_idle(); }, 60000));
    EXPECT_EQ(status_of(w, path), QStringLiteral("Yazdırıldı (Sanal PDF)")) << log_text();
    EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_parca.pdf"), 8);
    EXPECT_EQ(log_text().find("HATA (parca.pdf)"), std::string::npos) << log_text();
}

// The search goes on one character after each hit, so overlapping matches would count separately.
// That cannot happen with the file names and log phrases counted here.
std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A program that writes its file over in place (the same inode, truncated, a new size and
// time) in the same session: each completed version is processed once.
TEST(Pipeline, FileWrittenOverInPlaceIsProcessedOncePerVersion)
{
    Folders f;
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    MainWindow w;
    w.show();
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + f.watch); }));
    ASSERT_TRUE(velmaris::clear_logs());

    const std::string path = f.watch + "/etiket.pdf";
    write_simple_pdf(path, 1);
    ASSERT_TRUE(wait_until([&] { return fs::exists(f.out + "/CROPPED_etiket.pdf") && w.is_idle(); }, 30000));
    wait_until([] { return false; }, 2500);  // past the repeat window of the first version

    const std::string elsewhere = velmaris::test::make_temp_dir("yeni") + "/iki.pdf";
    write_simple_pdf(elsewhere, 2);
    // Written to the same path and not renamed into place, since a rename would be a new file to
    // the watcher and would not test the overwriting.
    write_file_bytes(path, read_file_bytes(elsewhere));  // opened, truncated and written where it lies
    ASSERT_TRUE(wait_until([&] { return fs::exists(f.out + "/CROPPED_etiket (2).pdf") && w.is_idle(); }, 30000))
        << log_text();
    wait_until([] { return false; }, 3000);
    ASSERT_TRUE(wait_idle(w));
    // The first version had 1 page and so 2 labels, the second 2 pages and so 4. Both outputs
    // exist because the second job does not replace the first one's file.
    EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_etiket.pdf"), 2);
    EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_etiket (2).pdf"), 4);
    EXPECT_FALSE(fs::exists(f.out + "/CROPPED_etiket (3).pdf"));
    // Two records, one per version: the 3 s wait above gave a repeated report of the second
    // version time to cause a third job.
    EXPECT_EQ(count_of(log_text(), "BAŞARILI: 'etiket.pdf'"), 2u) << log_text();
    EXPECT_EQ(w.dashboard->row_count(), 1);
}

// A writer that closes the file between pieces and pauses longer than any retry of a job
// (6 s): once the file is left alone and complete, it is processed once, with no failed job
// before.
TEST(Pipeline, WriterThatPausesSecondsBetweenPiecesGetsOneJobOfTheWholeFile)
{
    Folders f;
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    MainWindow w;
    w.show();
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text() == to_qstring("Klasör dinleniyor: " + f.watch); }));
    ASSERT_TRUE(velmaris::clear_logs());

    const std::string whole = f.out + "/tam.pdf";
    write_simple_pdf(whole, 3);
    const std::string bytes = read_file_bytes(whole);
    fs::remove(whole);
    const std::string path = f.watch + "/yavas.pdf";
    constexpr int pieces = 3;
    for (int i = 0; i < pieces; ++i) {
        // The pause comes before each piece but the first, so nothing delays the end: the file is
        // complete right after the last piece.
        if (i > 0)
            wait_until([] { return false; }, 6000);
        const std::size_t from = bytes.size() * std::size_t(i) / pieces, to = bytes.size() * std::size_t(i + 1) / pieces;
        std::FILE* out = std::fopen(path.c_str(), "ab");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data() + from, 1, to - from, out);
        std::fclose(out);
    }
    // An idle window with a row is not enough here, since it may also be waiting for the writer
    // between pieces. The output is what shows that the job has been done.
    ASSERT_TRUE(wait_until([&] { return row_of(w, path) >= 0 && fs::exists(f.out + "/CROPPED_yavas.pdf") && w.is_idle(); },
                           60000)) << log_text();
    wait_until([] { return false; }, 3000);
    ASSERT_TRUE(wait_idle(w));
    EXPECT_EQ(status_of(w, path), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_yavas.pdf"), 6);
    const std::string log = log_text();
    // Counts job starts and not just successes, so an early job on an incomplete file is noticed
    // even if it ended without an error.
    EXPECT_EQ(count_of(log, "Yazdırma Başlatıldı - Dosya: 'yavas.pdf'"), 1u) << log;
    EXPECT_EQ(log.find("HATA (yavas.pdf)"), std::string::npos) << log;
}

// "Sil" and "Evet" on the row of the running job: the job stops at its next page and
// writes nothing, the file is removed, and the queue goes on with the next file.
TEST(Pipeline, RemovingTheRunningRowStopsItsJobAndTheQueueGoesOn)
{
    Folders f;
    const std::string long_pdf = f.watch + "/uzun.pdf", short_pdf = f.watch + "/kisa.pdf";
    // Three thousand pages keep the job running through the steps below, so that the row is
    // removed under a live job and not after it.
    write_simple_pdf(long_pdf, 3000);
    written_long_ago(long_pdf);
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    ASSERT_TRUE(velmaris::clear_logs());
    MainWindow w;
    w.show();
    ASSERT_TRUE(wait_until([&] {
        return w.lbl_status->text().startsWith(QStringLiteral("İşleniyor: uzun.pdf - sayfa ")) &&
            !w.lbl_status->text().contains(QStringLiteral(" 0/"));
    }, 30000));
    write_simple_pdf(short_pdf);
    ASSERT_TRUE(wait_until([&] { return row_of(w, short_pdf) >= 0; }, 10000));

    QPushButton* remove = nullptr;
    // The buttons of a row sit in a widget placed in column 3, which the view hands out by index.
    // The row is looked up anew, because a second file has joined the table meanwhile.
    QWidget* cell = w.dashboard->table->indexWidget(w.dashboard->table->model()->index(row_of(w, long_pdf), 3));
    ASSERT_NE(cell, nullptr);
    for (QPushButton* b : cell->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Sil"))
            remove = b;
    ASSERT_NE(remove, nullptr);
    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("Evet"));
    // The click opens the question and returns after it has been answered, so the box can be
    // counted straight away. The answerer had to be set up before it.
    remove->click();
    ASSERT_EQ(answerer.seen().size(), 1);

    ASSERT_TRUE(wait_until([&] { return status_of(w, short_pdf) == QStringLiteral("Yazdırıldı (Sanal PDF)"); }, 20000))
        << log_text();
    ASSERT_TRUE(wait_idle(w));
    // The removed row must not come back: just the row of kisa.pdf is left, although the stopped
    // job still had its end to report.
    EXPECT_EQ(w.dashboard->row_count(), 1);
    // Windows deletes the file once the stopped job has let it go.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(long_pdf); }, 10000));
    EXPECT_EQ(count_of(log_text(), "[INFO] - Dosya silindi: uzun.pdf\n"), 1u) << log_text();
    EXPECT_FALSE(fs::exists(f.out + "/CROPPED_uzun.pdf"));
    EXPECT_EQ(log_text().find("BAŞARILI: 'uzun.pdf'"), std::string::npos);
    EXPECT_EQ(count_of(log_text(), "Yazdırma Başlatıldı - Dosya: 'uzun.pdf'"), 1u) << log_text();
}

// Closes twice: the first question is declined, which keeps the window open, and the second is
// accepted. The text of the first is taken apart line by line.
TEST(Pipeline, CloseQuestionNamesTheJobsThatWouldNotBeDone)
{
    Folders f;
    write_simple_pdf(f.watch + "/uzun.pdf", 100, 420, 595);
    write_simple_pdf(f.watch + "/b.pdf");
    write_simple_pdf(f.watch + "/c.pdf");
    write_settings(f, "auto");
    write_templates(TWO_RECTS);
    MainWindow w;
    w.show();
    ASSERT_TRUE(wait_until([&] { return w.lbl_status->text().startsWith(QStringLiteral("İşleniyor: uzun.pdf")); }, 30000));
    ModalAnswerer answerer;
    // The answers are used in this order, one per box.
    answerer.answer(QStringLiteral("Hayır")).answer(QStringLiteral("Evet"));
    EXPECT_FALSE(w.close());
    ASSERT_EQ(answerer.seen().size(), 1);
    const QStringList lines = answerer.seen()[0].text.split(QLatin1Char('\n'));
    // uzun.pdf runs; b.pdf and c.pdf wait unless the folder listed them first.
    ASSERT_GE(lines.size(), 4) << answerer.seen()[0].text.toStdString();
    // Four lines are fixed: the count, the running job, the note about the files and the question.
    // The rest are waiting jobs, so 6 lines mean 2 waiting, and the count then reads 3 because it
    // includes the running one.
    const int waiting = static_cast<int>(lines.size()) - 4;
    EXPECT_EQ(lines[0], QStringLiteral("%1 iş bekliyor.").arg(waiting + 1));
    EXPECT_EQ(lines[1], QStringLiteral("• uzun.pdf (işleniyor)"));
    for (int i = 0; i < waiting; ++i)
        EXPECT_TRUE(lines[2 + i] == QStringLiteral("• b.pdf") || lines[2 + i] == QStringLiteral("• c.pdf")) << lines[2 + i].toStdString();
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Kapatılırsa bu işler yapılmaz; dosyalar yerinde kalır."));
    EXPECT_EQ(lines.last(), QStringLiteral("Velmaris uygulamasını kapatmak istediğinize emin misiniz?"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.close());
}

namespace {

// Opens a row's menu as a right click does and hands it to `act` once it is shown; returns the
// captions of its "Şablon Seç" entries (empty when it has none).
QStringList use_row_menu(MainWindow& w, int row, const std::function<void(QMenu*)>& act)
{
    // Filled by the timer's lambda through a reference. It stays empty when the menu has no
    // "Şablon Seç" entry with a submenu, which is how automatic mode is recognised.
    QStringList captions;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before `act` runs, so that a further tick cannot handle the same menu a second
        // time.
        poll.stop();
        for (QAction* entry : menu->actions())
            if (entry->menu() && entry->text() == QStringLiteral("Şablon Seç"))
                for (QAction* choice : entry->menu()->actions())
                    captions << (choice->isSeparator() ? QStringLiteral("---") : choice->text());
        act(menu);
        // The menu is closed whatever `act` did, since an open one would keep the emit below from
        // returning.
        menu->close();
    });
    poll.start();
    const QRect cell = w.dashboard->table->visualRect(w.dashboard->table->model()->index(row, 0));
    // The signal is sent by hand with the middle of the row's first cell as position. The timer is
    // local to this function, so the menu has to be handled while this emit is still running, in
    // the menu's own event loop.
    emit w.dashboard->table->customContextMenuRequested(cell.center());
    return captions;
}

// Looks into the submenus of the menu and triggers the entries with this caption; top-level
// entries are passed over, and a caption that is not there changes nothing.
void choose_in_menu(QMenu* menu, const QString& caption)
{
    for (QAction* entry : menu->actions())
        if (entry->menu())
            for (QAction* choice : entry->menu()->actions())
                if (choice->text() == caption)
                    choice->trigger();
}

}  // namespace

// Manual mode: a row's menu gives it a template before "Yazdır". The row says so, its job
// uses that template and the log names it; the row beside it keeps the active template.
// In automatic mode the menu offers no choice.
TEST(Pipeline, ARowGivenATemplateInItsMenuIsPrintedWithIt)
{
    Folders f;
    write_simple_pdf(f.watch + "/a.pdf");
    write_simple_pdf(f.watch + "/b.pdf");
    write_settings(f, "manual");
    // The templates differ in their number of rectangles, two against one, so the page counts of
    // the outputs show which was used for which file.
    write_templates("{\"Kargo\": {\"rectangles\": [{\"x\": 0.0, \"y\": 0.0, \"width\": 0.5, \"height\": 0.5},"
                    " {\"x\": 0.5, \"y\": 0.5, \"width\": 0.5, \"height\": 0.5}]},"
                    " \"Tek Etiket\": {\"rectangles\": [{\"x\": 0.0, \"y\": 0.0, \"width\": 1.0, \"height\": 1.0}]}}");
    MainWindow w;
    w.show();
    ASSERT_TRUE(wait_idle(w));
    const std::string a = f.watch + "/a.pdf";
    const std::string b = f.watch + "/b.pdf";

    const QStringList offered = use_row_menu(w, row_of(w, a), [](QMenu* menu) { choose_in_menu(menu, QStringLiteral("Tek Etiket")); });
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Kurala göre (otomatik)"), QStringLiteral("---"), QStringLiteral("Kargo"),
                                    QStringLiteral("Tek Etiket")}));
    // Plain model indexes are kept and read again after the jobs. That works because no row is
    // added or removed between here and their last use.
    const QModelIndex name_a = w.dashboard->table->model()->index(row_of(w, a), 0);
    const QModelIndex name_b = w.dashboard->table->model()->index(row_of(w, b), 0);
    EXPECT_EQ(name_a.data(velmaris::JobQueueModel::TEMPLATE_ROLE).toString(), QStringLiteral("Tek Etiket"));
    EXPECT_TRUE(name_a.data(velmaris::JobQueueModel::TEMPLATE_CHOSEN_ROLE).toBool());
    EXPECT_TRUE(name_a.data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("\nŞablon: Tek Etiket (elle seçildi)")));
    // The row without a choice of its own names no template yet; after its job it shows the active
    // one, without the mark of a manual choice.
    EXPECT_EQ(name_b.data(velmaris::JobQueueModel::TEMPLATE_ROLE).toString(), QString());
    EXPECT_TRUE(log_has("[INFO] - Şablon elle seçildi: a.pdf -> 'Tek Etiket'")) << log_text();

    // The menu shows the row's choice.
    QStringList checked;
    use_row_menu(w, row_of(w, a), [&](QMenu* menu) {
        for (QAction* entry : menu->actions())
            if (entry->menu())
                for (QAction* choice : entry->menu()->actions())
                    if (choice->isChecked())
                        checked << choice->text();
    });
    EXPECT_EQ(checked, QStringList{QStringLiteral("Tek Etiket")});

    w.dashboard->print_all_waiting();
    ASSERT_TRUE(wait_idle(w));
    EXPECT_TRUE(log_has("Yazdırma Başlatıldı - Dosya: 'a.pdf' | Şablon: 'Tek Etiket' | Hedef: 'VIRTUAL_PDF'")) << log_text();
    EXPECT_TRUE(log_has("Yazdırma Başlatıldı - Dosya: 'b.pdf' | Şablon: 'Kargo' | Hedef: 'VIRTUAL_PDF'")) << log_text();
    // Each source has one page, so a.pdf gives 1 label with "Tek Etiket" and b.pdf gives 2 with
    // "Kargo".
    EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_a.pdf"), 1);
    EXPECT_EQ(velmaris::test::pdf_page_count(f.out + "/CROPPED_b.pdf"), 2);
    EXPECT_EQ(name_b.data(velmaris::JobQueueModel::TEMPLATE_ROLE).toString(), QStringLiteral("Kargo"));
    EXPECT_FALSE(name_b.data(velmaris::JobQueueModel::TEMPLATE_CHOSEN_ROLE).toBool());
    if (const char* shots = std::getenv("VELMARIS_SCREENSHOT_DIR"))
        w.grab().save(QString::fromUtf8(shots) + QStringLiteral("/queue_templates.png"));

    write_settings(f, "auto");
    w.reload_config_and_settings();
    ASSERT_TRUE(wait_idle(w));
    ASSERT_GT(w.dashboard->row_count(), 0);
    // Row 0 is enough, since the mode and not the row decides whether templates are offered; the
    // ASSERT above makes sure that it exists.
    EXPECT_EQ(use_row_menu(w, 0, [](QMenu*) {}), QStringList{});
}
