// The operator's work on the queue: deleting with a choice, no reprint without a question,
// the warning and missing-file rows, the output in sight, batch work and dropped files.
#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "dashboard_fixture.h"
#include "modal_answerer.h"

namespace fs = std::filesystem;

namespace velmaris::test {
namespace {

// Queues the given answers plus one spare, runs the operation, and hands back the boxes that came
// up. One answer must be left at the end: with {"Evet"} two are queued, the expected box takes the
// first and the spare remains. The count is wrong both when an extra box takes the spare and when
// an expected box never comes. An empty list therefore asserts that the operation asks nothing.
template <typename F>
QList<SeenBox> with_answers(const QStringList& answers, F&& operation)
{
    ModalAnswerer answerer;
    for (const QString& a : answers)
        answerer.answer(a);
    // The spare must be queued last, since the caller's answers are meant for the boxes in the
    // order they come up. It gives an unexpected box something to be closed with, so the test can
    // go on to fail on the count.
    answerer.answer(QStringLiteral("<Close>"));
    operation();
    EXPECT_EQ(answerer.pending(), 1) << "a box was shown that the test did not expect";
    return answerer.seen();
}

void keep_screenshot(QWidget& widget, const QString& name)
{
    // Without the variable, or with an empty one, no picture is taken. The result of saving is not
    // checked, so a folder that cannot be written to does not fail a test.
    const QString dir = qEnvironmentVariable("VELMARIS_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget.grab().toImage().save(QDir(dir).filePath(name));
}

QColor status_bg(DashboardWidget& dash, int row)
{
    // Column 2 holds the status. A cell with no brush gives a default QBrush, whose colour is
    // black, so a missing background shows up as a failed comparison.
    return qvariant_cast<QBrush>(dash.table->model()->index(row, 2).data(Qt::BackgroundRole)).color();
}

// The names of the files a print was asked for since the last call, in the order asked.
QStringList take_printed_names(QSignalSpy& spy)
{
    // The first argument of the recorded signal is the path. Clearing the spy after reading is
    // what limits the next call to newer requests; a second call straight after the first gives an
    // empty list.
    QStringList names;
    for (const QList<QVariant>& call : spy)
        names << SourcePath::from_qt(call.at(0).toString()).shown_name();
    spy.clear();
    return names;
}

// A file added by hand from outside the watch folder stays on disk unless the operator
// says otherwise; one from the watch folder is deleted on "Evet".
TEST_F(DashboardTest, DeletionOffersTheListOnlyChoiceAndKeepsOutsideFiles)
{
    // One deletion: where the file lies, what the operator answers, and what must be left in the
    // table and on the disk afterwards. The buttons are compared as a list, so their order counts
    // as well as their captions.
    struct Case {
        const char* name;
        bool in_watch;
        const char* answer;
        bool row_left;
        bool file_left;
        QStringList buttons;
    };
    const QStringList inside_buttons{QStringLiteral("Evet"), QStringLiteral("Yalnızca Listeden Kaldır"),
                                     QStringLiteral("Hayır")};
    const QStringList outside_buttons{QStringLiteral("Yalnızca Listeden Kaldır"), QStringLiteral("Diskten de Sil"),
                                      QStringLiteral("Hayır")};
    // The row and the file are judged apart. For an outside file Enter drops the row but keeps the
    // file, and Escape keeps both, so neither key can cost the operator a file that was added by
    // hand.
    const Case cases[] = {
        {"watch-yes", true, "Evet", false, false, inside_buttons},
        {"watch-list-only", true, "Yalnızca Listeden Kaldır", false, true, inside_buttons},
        {"watch-no", true, "Hayır", true, true, inside_buttons},
        {"outside-enter", false, "<Enter>", false, true, outside_buttons},
        {"outside-disk-too", false, "Diskten de Sil", false, false, outside_buttons},
        {"outside-escape", false, "<Escape>", true, true, outside_buttons},
    };
    const std::string watch = dir + "/izlenen";
    const std::string elsewhere = dir + "/ornekler";
    fs::create_directories(watch);
    fs::create_directories(elsewhere);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh widget for every case keeps the file under test at row 0. The folders are shared
        // by the cases, so the file takes its name from the case and cannot be mistaken for one an
        // earlier case left behind.
        DashboardWidget dash;
        dash.set_folders(to_qstring(watch), QString());
        const std::string file = make_file(c.in_watch ? watch : elsewhere, std::string(c.name) + ".pdf");
        dash.add_file_to_queue(to_qstring(file));
        const QList<SeenBox> seen = with_answers({QString::fromUtf8(c.answer)}, [&] {
            row_button(dash, 0, QStringLiteral("Sil"))->click();
        });
        // The checks below read seen[0], so the test has to stop here if no box was recorded.
        // Stopping leaves the whole test function, and the remaining cases are not run.
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].buttons, c.buttons);
        // The box says where the file lies.
        EXPECT_TRUE(seen[0].text.contains(QDir::toNativeSeparators(to_qstring(c.in_watch ? watch : elsewhere))))
            << seen[0].text.toStdString();
        EXPECT_EQ(dash.row_count(), c.row_left ? 1 : 0);
        // Compared separately from the row count, because "Yalnızca Listeden Kaldır" must empty
        // the table while the file stays where it is.
        EXPECT_EQ(fs::exists(file), c.file_left);
    }
}

// Three completed rows, two from the watch folder and one from elsewhere, are cleared with a
// single "Evet". The box must count them as 3 in total, 2 to be deleted and 1 to be kept, and the
// disk must then agree with what it said.
TEST_F(DashboardTest, ClearingCompletedNamesHowManyAreDeletedAndWhere)
{
    const std::string watch = dir + "/izlenen";
    const std::string elsewhere = dir + "/ornekler";
    fs::create_directories(watch);
    fs::create_directories(elsewhere);
    DashboardWidget dash;
    dash.set_folders(to_qstring(watch), QString());
    const std::string w1 = make_file(watch, "w1.pdf");
    const std::string w2 = make_file(watch, "w2.pdf");
    const std::string o1 = make_file(elsewhere, "o1.pdf");
    for (const std::string& f : {w1, w2, o1})
        dash.add_file_to_queue(to_qstring(f), JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));

    const QList<SeenBox> seen = with_answers({QStringLiteral("Evet")}, [&] { dash.btn_clear_queue->click(); });
    ASSERT_EQ(seen.size(), 1);
    // The two-argument form of arg() fills %1 and %2 in one pass, so a folder name that itself
    // contains a percent mark and a digit is not replaced a second time.
    EXPECT_EQ(seen[0].text,
              QStringLiteral("Yazdırılmış olan 3 adet dosya listeden temizlenecek.\n2 dosya diskten de silinecek: %1\n"
                             "1 dosya izleme klasörünün dışından eklendi, diskte kalacak: %2\nDevam etmek istiyor musunuz?")
                  .arg(QDir::toNativeSeparators(to_qstring(watch)), QDir::toNativeSeparators(to_qstring(elsewhere))));
    EXPECT_EQ(seen[0].buttons, (QStringList{QStringLiteral("Evet"), QStringLiteral("Yalnızca Listeden Kaldır"),
                                            QStringLiteral("Hepsini Diskten Sil"), QStringLiteral("Hayır")}));
    EXPECT_EQ(dash.row_count(), 0);
    EXPECT_FALSE(fs::exists(w1));
    EXPECT_FALSE(fs::exists(w2));
    EXPECT_TRUE(fs::exists(o1)) << "a sample folder is never emptied by clearing";
    // The kept file is logged as taken off the list, exactly once.
    EXPECT_EQ(count_of(log_text(), "[INFO] - Listeden kaldırıldı: o1.pdf"), 1) << log_text();
}

TEST_F(DashboardTest, PrintingACompletedRowAgainAsksFirst)
{
    DashboardWidget dash;
    const std::string file = make_file(dir, "bitti.pdf");
    const int row = dash.add_file_to_queue(to_qstring(file), JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    // A fixed time lets the whole question be compared: 2 January 2027, 9:41 must appear as
    // "02.01.2027 09:41", day first and with leading zeros.
    const QDateTime when(QDate(2027, 1, 2), QTime(9, 41));
    // The output named here is never created by the test, so the question has to come from what
    // the job recorded about its last print.
    dash.jobs().set_completed(row, QStringLiteral("/cikti/CROPPED_bitti.pdf"), QString(), when, false);
    QSignalSpy spy(&dash, &DashboardWidget::request_process_file);

    const QList<SeenBox> seen = with_answers({QStringLiteral("Hayır")}, [&] {
        row_button(dash, 0, QStringLiteral("Yazdır"))->click();
    });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].text, QStringLiteral("Bu dosya 02.01.2027 09:41 tarihinde yazdırıldı: %1. Yeniden yazdırılsın mı?")
                                .arg(QDir::toNativeSeparators(QStringLiteral("/cikti/CROPPED_bitti.pdf"))));
    // The spy is not cleared in this test, so its counts add up: 0 after "Hayır", 1 after "Evet",
    // 2 once the waiting row has been printed too.
    EXPECT_EQ(spy.count(), 0);

    // The list of boxes is not needed here; with_answers itself still fails if the question does
    // not come up.
    with_answers({QStringLiteral("Evet")}, [&] { row_button(dash, 0, QStringLiteral("Yazdır"))->click(); });
    EXPECT_EQ(spy.count(), 1);

    // A waiting row prints without a question.
    dash.add_file_to_queue(to_qstring(make_file(dir, "yeni.pdf")));
    // The new file was added second and so sits at row 1. No answers are given, which makes any
    // question a failure.
    with_answers({}, [&] { row_button(dash, 1, QStringLiteral("Yazdır"))->click(); });
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(DashboardTest, WarningAndMissingRowsHaveTheirOwnLook)
{
    DashboardWidget dash;
    dash.resize(980, 360);
    dash.show();
    const std::string ok = make_file(dir, "tamam.pdf");
    const std::string warned = make_file(dir, "uyari.pdf");
    const std::string gone = make_file(dir, "giden.pdf");
    dash.add_file_to_queue(to_qstring(ok), JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    const int w = dash.add_file_to_queue(to_qstring(warned), JobState::Done,
                                         QStringLiteral("Yazdırıldı (Sanal PDF) - Barkod Uyarısı"));
    // The last argument marks the job as finished with a warning. The state stays Done, so the
    // colour check below shows that a warned row is told apart from a plain completed one.
    dash.jobs().set_completed(w, QStringLiteral("/cikti/CROPPED_uyari.pdf"), QString(), QDateTime::currentDateTime(), true);
    const int g = dash.add_file_to_queue(to_qstring(gone));
    // The file has to exist when it is added and vanish afterwards, as that is the change the row
    // must pick up. Calling check_files_in_view directly avoids waiting for the widget to look by
    // itself.
    fs::remove(gone);
    dash.check_files_in_view();
    QApplication::processEvents();
    keep_screenshot(dash, QStringLiteral("queue_warning_missing.png"));

    EXPECT_EQ(status_bg(dash, 0), QColor(QStringLiteral("#e8f5e9")));
    EXPECT_EQ(status_bg(dash, w), QColor(QStringLiteral("#ffe0b2"))) << "amber, not the done green";
    EXPECT_EQ(cell_text(dash, g, 2), QStringLiteral("Dosya yok"));
    // A missing file changes three things together: the status text, the background and the print
    // button. Row 0 is checked as well, to show that its neighbours keep their buttons.
    EXPECT_EQ(status_bg(dash, g), QColor(QStringLiteral("#eeeeee")));
    EXPECT_FALSE(row_button(dash, g, QStringLiteral("Yazdır"))->isEnabled());
    EXPECT_TRUE(row_button(dash, 0, QStringLiteral("Yazdır"))->isEnabled());

    // Back again: the row is as it was.
    make_file(dir, "giden.pdf");
    // The same check that marked the row must also undo the mark: once the file is back, the text
    // returns to "Bekliyor" and printing is allowed again.
    dash.check_files_in_view();
    EXPECT_EQ(cell_text(dash, g, 2), QStringLiteral("Bekliyor"));
    EXPECT_TRUE(row_button(dash, g, QStringLiteral("Yazdır"))->isEnabled());
}

TEST_F(DashboardTest, TheTipAndADoubleClickShowTheOutput)
{
    // The three rows stand for the three outcomes a tip has to explain: a was printed to a PDF, b
    // went to a printer and has no output path, and c failed.
    DashboardWidget dash;
    dash.show();
    const std::string out_dir = dir + "/cikti";
    fs::create_directories(out_dir);
    const std::string pdf_out = make_file(out_dir, "CROPPED_a.pdf");
    dash.set_folders(QString(), to_qstring(out_dir));
    const int a = dash.add_file_to_queue(to_qstring(make_file(dir, "a.pdf")), JobState::Done,
                                         QStringLiteral("Yazdırıldı (Sanal PDF)"));
    dash.jobs().set_completed(a, to_qstring(pdf_out), QString(), QDateTime::currentDateTime(), false);
    const int b = dash.add_file_to_queue(to_qstring(make_file(dir, "b.pdf")), JobState::Done,
                                         QStringLiteral("Yazdırıldı (Ofis)"));
    dash.jobs().set_completed(b, QString(), QStringLiteral("Ofis"), QDateTime::currentDateTime(), false);
    const int c = dash.add_file_to_queue(to_qstring(make_file(dir, "c.pdf")), JobState::Failed,
                                         QStringLiteral("Hata: PDF dosyası açıl"));
    // The status text of this row is cut off in the middle of a word. The tip must show the full
    // detail after "Hata: " instead of the shortened cell text.
    dash.jobs().set_detail(c, QStringLiteral("PDF dosyası açılamadı: dosya bozuk"));

    const QString src = QStringLiteral("\nKaynak: ");
    EXPECT_EQ(cell_tip(dash, a, 2), QStringLiteral("Yazdırıldı (Sanal PDF)") + src +
                                        QDir::toNativeSeparators(to_qstring(dir + "/a.pdf")) +
                                        QStringLiteral("\nÇıktı: ") + to_qstring(pdf_out));
    EXPECT_TRUE(cell_tip(dash, b, 2).endsWith(QStringLiteral("\nYazıcı: Ofis")));
    EXPECT_TRUE(cell_tip(dash, c, 2).startsWith(QStringLiteral("Hata: PDF dosyası açılamadı: dosya bozuk\nKaynak: ")))
        << cell_tip(dash, c, 2).toStdString();

    QStringList opened;
    bool opens = true;
    // Replacing the hook keeps the test from starting a real viewer and records what would have
    // been opened. The flag is captured by reference, so changing it later makes the same hook
    // report failure.
    dash.open_output = [&](const std::string& path) {
        opened << to_qstring(path);
        return opens;
    };
    // An item view takes a double click as one only if the cell was pressed before, so a plain
    // click on the same spot goes first. The events go to the viewport because visualRect gives
    // viewport coordinates.
    const auto double_click = [&](int row) {
        const QRect cell = dash.table->visualRect(dash.table->model()->index(row, 0));
        QTest::mouseClick(dash.table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(dash.table->viewport(), Qt::LeftButton, {}, cell.center());
    };
    with_answers({}, [&] { double_click(a); });
    with_answers({}, [&] { double_click(b); });
    with_answers({}, [&] { double_click(c); });  // a failed row has no output
    // Three double clicks give two entries. Row a opens its own PDF, row b, which has no file of
    // its own, falls back to the output folder, and row c adds nothing.
    EXPECT_EQ(opened, (QStringList{to_qstring(pdf_out), to_qstring(out_dir)}));

    // When nothing can open it: the log folder button's warning, with the path.
    opens = false;
    // The hook now answers false, so the same double click on row a must end in one warning,
    // closed with "Tamam".
    const QList<SeenBox> seen = with_answers({QStringLiteral("Tamam")}, [&] { double_click(a); });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, QStringLiteral("Uyarı"));
    EXPECT_EQ(seen[0].text, QStringLiteral("Çıktı açılamadı:\n") + QDir::toNativeSeparators(to_qstring(pdf_out)));
}

// The running job is kept in sight, however far down the queue it is.
TEST_F(DashboardTest, TheTableScrollsToTheRunningJob)
{
    DashboardWidget dash;
    dash.resize(980, 420);
    dash.show();
    for (int i = 0; i < 200; ++i)
        dash.add_file_to_queue(QStringLiteral("/gelen/etiket_%1.pdf").arg(i));
    QApplication::processEvents();
    // A row counts as in view only when its whole first cell lies inside the viewport; one cut off
    // at the edge does not.
    const auto in_view = [&](int row) {
        const QRect cell = dash.table->visualRect(dash.table->model()->index(row, 0));
        return dash.table->viewport()->rect().contains(cell);
    };
    // The far row has to start out of sight, otherwise the check after the status change would
    // pass without any scrolling.
    ASSERT_FALSE(in_view(180));
    dash.update_status(180, JobState::Processing, QStringLiteral("İşleniyor..."));
    QApplication::processEvents();
    EXPECT_TRUE(in_view(180));
    // Job 180 is finished before row 3 starts, so a single row is running at a time. The first
    // move goes down the table and this one goes back up, covering both directions.
    dash.update_status(180, JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    dash.update_status(3, JobState::Processing, QStringLiteral("İşleniyor..."));
    QApplication::processEvents();
    EXPECT_TRUE(in_view(3));
}

// Selection, the all-waiting button and the keys act on the rows they name, and no others.
TEST_F(DashboardTest, BatchWorkActsOnTheSelection)
{
    DashboardWidget dash;
    dash.resize(980, 420);
    dash.show();
    dash.set_folders(to_qstring(dir), QString());
    QStringList files;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"})
        files << to_qstring(make_file(dir, name));
    for (const QString& f : files)
        dash.add_file_to_queue(f);
    // Row 2, c.pdf, is completed, which leaves rows 0, 1 and 3 waiting. That gap is what tells the
    // all-waiting button apart from one that would print everything.
    dash.update_status(2, JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    QApplication::processEvents();
    QSignalSpy spy(&dash, &DashboardWidget::request_process_file);
    const auto printed = [&] { return take_printed_names(spy); };
    // Clears the old selection first, then adds whole rows through the selection model, so rows
    // that are not next to each other can be chosen without imitating clicks with held keys.
    const auto select = [&](std::initializer_list<int> rows) {
        dash.table->clearSelection();
        for (int row : rows)
            dash.table->selectionModel()->select(dash.table->model()->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };

    EXPECT_EQ(dash.table->selectionMode(), QAbstractItemView::ExtendedSelection);
    select({0, 3});
    dash.table->setFocus();
    // Rows 0 and 3 are a.pdf and d.pdf. Ctrl+P and Return must ask for the same two files, which
    // also shows that printing leaves the selection as it was.
    QTest::keyClick(dash.table, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printed(), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("d.pdf")}));
    QTest::keyClick(dash.table, Qt::Key_Return);
    EXPECT_EQ(printed(), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("d.pdf")}));

    // Rows 0 and 3 are still selected, yet b.pdf must be printed too: this button goes by the
    // state of the rows and not by the selection.
    dash.btn_print_all->click();
    EXPECT_EQ(printed(), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("d.pdf")}))
        << "the completed row is not printed again";

    select({1, 3});
    // Both selected files lie in the watch folder, as dir was set as such, so one box covers the
    // two of them and "Evet" deletes them from the disk.
    const QList<SeenBox> seen = with_answers({QStringLiteral("Evet")}, [&] { QTest::keyClick(dash.table, Qt::Key_Delete); });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].text.startsWith(QStringLiteral("Seçilen 2 dosya kuyruktan ve diskten silinecek."))) << seen[0].text.toStdString();
    // The cells of rows 0 and 1 are read next, so the count must hold first. With b and d gone,
    // c.pdf moves up from row 2 to row 1.
    ASSERT_EQ(dash.row_count(), 2);
    EXPECT_EQ(cell_text(dash, 0, 0), QStringLiteral("a.pdf"));
    EXPECT_EQ(cell_text(dash, 1, 0), QStringLiteral("c.pdf"));
    EXPECT_FALSE(fs::exists(files[1].toStdString()));
    EXPECT_TRUE(fs::exists(files[0].toStdString()));

    // The tips name the keys.
    EXPECT_TRUE(dash.btn_add_pdf->toolTip().contains(QStringLiteral("Ctrl+O")));
    EXPECT_TRUE(row_button(dash, 0, QStringLiteral("Yazdır"))->toolTip().contains(QStringLiteral("Ctrl+P")));
    EXPECT_TRUE(row_button(dash, 0, QStringLiteral("Sil"))->toolTip().contains(QStringLiteral("Delete")));
    QSignalSpy rescan(&dash, &DashboardWidget::rescan_requested);
    dash.activateWindow();
    // Qt passes a window's shortcuts on only while that window is active, and activation can take
    // a while, so F5 must not be sent before this wait succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dash));
    QTest::keyClick(dash.table, Qt::Key_F5);
    EXPECT_EQ(rescan.count(), 1);
}

// A right click on `row` opens its menu; `entry` is chosen from it by a timer, as the menu
// runs its own loop ("": closed without a choice). Gives the entries as shown, a disabled one
// marked " (kapalı)", a separator as "-".
QStringList pick_from_row_menu(DashboardWidget& dash, int row, const QString& entry)
{
    QStringList entries;
    // The first flag tells that the menu came up and was handled, the second that it was still
    // open long after the choice. Both are checked once the menu is gone.
    bool seen = false, stuck = false;
    QElapsedTimer since_choice;
    QTimer timer;
    timer.setInterval(10);
    // Runs inside the menu's own event loop, every 10 ms. The first tick that finds the menu
    // visible lists its entries and makes the choice; later ticks only watch that the menu goes
    // away.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The cast gives null both when no popup is open and when the popup is not a menu, and the
        // tick then does nothing.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        if (seen) {
            // A choice the menu did not take would leave it open for ever.
            if (since_choice.elapsed() > 3000) {
                stuck = true;
                menu->close();
            }
            return;
        }
        // Set before the click, so that a tick arriving while the click is still being worked on
        // cannot list the entries or choose a second time.
        seen = true;
        since_choice.start();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            entries << (a->isSeparator() ? QStringLiteral("-")
                                         : a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (kapalı)")));
            // A separator normally has an empty text and would match the empty entry that stands
            // for "no choice", so separators are ruled out first. The comparison uses the bare
            // text, without the mark for disabled entries.
            if (!a->isSeparator() && a->text() == entry)
                chosen = a;
        }
        // An entry that is disabled, absent or empty ends in closing the menu. The caller can thus
        // name a disabled entry and check that nothing came of it.
        if (chosen && chosen->isEnabled()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        } else {
            menu->close();
        }
    });
    timer.start();
    const QPoint at = dash.table->visualRect(dash.table->model()->index(row, 0)).center();
    // The event needs the point twice, in viewport and in screen coordinates. The row must be
    // scrolled into view, or the point would lie outside the viewport.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, dash.table->viewport()->mapToGlobal(at));
    // sendEvent does not return until the menu has closed, so the timer has to be running already.
    // The flags and entries are complete when it returns.
    QApplication::sendEvent(dash.table->viewport(), &click);
    EXPECT_TRUE(seen) << "no menu opened on row " << row;
    EXPECT_FALSE(stuck) << "the menu did not take '" << entry.toStdString() << "'";
    return entries;
}

// The row menu offers what the row allows and does what its buttons and keys do, on the
// row under the click or on the selection it belongs to.
TEST_F(DashboardTest, TheRowMenuOffersWhatTheRowAllowsAndDoesIt)
{
    const QString off = QStringLiteral(" (kapalı)");
    const QStringList waiting_entries{QStringLiteral("Yazdır"), QStringLiteral("Yalnızca Listeden Kaldır"),
                                      QStringLiteral("Sil"), QStringLiteral("-"), QStringLiteral("Çıktıyı Aç") + off,
                                      QStringLiteral("Klasörü Aç")};
    // The done and missing variants differ from the waiting one in a single entry, replaced by its
    // index: 4 is the output, 0 is printing. A change in the order of the menu must be followed in
    // these indexes.
    QStringList done_entries = waiting_entries;
    done_entries[4] = QStringLiteral("Çıktıyı Aç");
    QStringList missing_entries = waiting_entries;
    missing_entries[0] = QStringLiteral("Yazdır") + off;

    enum class Row { waiting, done, missing };
    // Describes one choice from the menu of the middle row, b.pdf. The rows a.pdf and c.pdf are
    // there to show that the neighbours are left alone. The boxes list doubles as the number of
    // questions expected, so an empty one means none may appear.
    struct Case {
        const char* name;
        Row row;
        const char* entry;
        QStringList entries;
        QStringList printed;  // names sent to be printed
        QStringList opened;   // what was opened ("out": the output PDF, "folder": the file's folder)
        QStringList rows_left;
        bool file_left;
        QStringList boxes;  // answers to the boxes that come up
    };
    // In "a missing file cannot be printed" the entry is disabled, so the menu is closed and
    // nothing is printed. There file_left is false because the test itself removed the file, not
    // because the menu did.
    const Case cases[] = {
        {"print a waiting row", Row::waiting, "Yazdır", waiting_entries, {QStringLiteral("b.pdf")}, {},
         {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}, true, {}},
        {"print a completed row asks first", Row::done, "Yazdır", done_entries, {QStringLiteral("b.pdf")}, {},
         {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}, true, {QStringLiteral("Evet")}},
        {"a missing file cannot be printed", Row::missing, "Yazdır", missing_entries, {}, {},
         {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}, false, {}},
        {"remove from the list only", Row::waiting, "Yalnızca Listeden Kaldır", waiting_entries, {}, {},
         {QStringLiteral("a.pdf"), QStringLiteral("c.pdf")}, true, {}},
        {"delete", Row::waiting, "Sil", waiting_entries, {}, {}, {QStringLiteral("a.pdf"), QStringLiteral("c.pdf")},
         false, {QStringLiteral("Evet")}},
        {"delete declined", Row::done, "Sil", done_entries, {}, {},
         {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}, true, {QStringLiteral("Hayır")}},
        {"open the output", Row::done, "Çıktıyı Aç", done_entries, {}, {QStringLiteral("out")},
         {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}, true, {}},
        {"no output to open yet", Row::waiting, "Çıktıyı Aç", waiting_entries, {}, {},
         {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}, true, {}},
        {"open the folder", Row::waiting, "Klasörü Aç", waiting_entries, {}, {QStringLiteral("folder")},
         {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}, true, {}},
        {"closed without a choice", Row::done, "", done_entries, {}, {},
         {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}, true, {}},
    };
    const std::string out_dir = dir + "/cikti";
    fs::create_directories(out_dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own watch folder, since some of them delete b.pdf. The output folder
        // is shared and its PDF is made again every time round.
        const std::string watch = make_temp_dir("izlenen");
        DashboardWidget dash;
        dash.resize(980, 420);
        dash.show();
        dash.set_folders(to_qstring(watch), to_qstring(out_dir));
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
            dash.add_file_to_queue(to_qstring(make_file(watch, name)));
        const std::string file = watch + "/b.pdf";
        const std::string output = make_file(out_dir, "CROPPED_b.pdf");
        // Brings row 1 into the state the case asks for. A waiting row needs nothing, as that is
        // how it was added.
        if (c.row == Row::done) {
            dash.update_status(1, JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));
            dash.jobs().set_completed(1, to_qstring(output), QString(), QDateTime::currentDateTime(), false);
        } else if (c.row == Row::missing) {
            fs::remove(file);
            dash.check_files_in_view();
        }
        QApplication::processEvents();
        QSignalSpy spy(&dash, &DashboardWidget::request_process_file);
        QStringList opened;
        // Puts paths into one form before they are compared, so that a different separator or a
        // trailing slash does not count as a different place.
        const auto plain = [](const std::string& p) { return QDir::cleanPath(QDir::fromNativeSeparators(to_qstring(p))); };
        dash.open_output = [&](const std::string& path) {
            const QString p = plain(path);
            // A path that is neither the output nor the watch folder is recorded as it is, so a
            // failed comparison shows what was opened instead.
            opened << (p == plain(output) ? QStringLiteral("out") : p == plain(watch) ? QStringLiteral("folder") : p);
            return true;
        };
        // The log check at the end of the loop expects exactly one line, so entries from setting
        // up or from earlier cases must be gone before the menu is used.
        ASSERT_TRUE(clear_logs());

        QStringList entries;
        const QList<SeenBox> seen =
            with_answers(c.boxes, [&] { entries = pick_from_row_menu(dash, 1, QString::fromUtf8(c.entry)); });
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(seen.size(), c.boxes.size());
        QStringList printed;
        for (const QList<QVariant>& call : spy)
            printed << SourcePath::from_qt(call.at(0).toString()).shown_name();
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(opened, c.opened);
        QStringList rows;
        for (int row = 0; row < dash.row_count(); ++row)
            rows << cell_text(dash, row, 0);
        EXPECT_EQ(rows, c.rows_left);
        EXPECT_EQ(fs::exists(file), c.file_left);
        if (std::string(c.entry) == "Yalnızca Listeden Kaldır")
            EXPECT_EQ(count_of(log_text(), "[INFO] - Listeden kaldırıldı: b.pdf"), 1) << log_text();
    }
}

// A right click on a row of the selection acts on the whole selection; on a row outside it,
// on that row alone.
TEST_F(DashboardTest, TheRowMenuActsOnTheSelectionItWasOpenedOn)
{
    DashboardWidget dash;
    dash.resize(980, 420);
    dash.show();
    dash.set_folders(to_qstring(dir), QString());
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"})
        dash.add_file_to_queue(to_qstring(make_file(dir, name)));
    QApplication::processEvents();
    QSignalSpy spy(&dash, &DashboardWidget::request_process_file);
    const auto printed = [&] { return take_printed_names(spy); };
    // Rows are added to the selection without clearing it, which makes a.pdf and c.pdf the
    // selected pair.
    for (int row : {0, 2})
        dash.table->selectionModel()->select(dash.table->model()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Row 2 belongs to the selection, so choosing print there must ask for row 0 as well.
    with_answers({}, [&] { pick_from_row_menu(dash, 2, QStringLiteral("Yazdır")); });
    EXPECT_EQ(printed(), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("c.pdf")}));
    with_answers({}, [&] { pick_from_row_menu(dash, 3, QStringLiteral("Yazdır")); });
    EXPECT_EQ(printed(), QStringList{QStringLiteral("d.pdf")});
    // The right click on row 3, outside the selection, has also moved the selection to that row
    // alone. The next step builds on this.
    EXPECT_EQ(dash.selected_paths().size(), 1);

    // The list-only removal takes every selected row and leaves the files.
    for (int row : {0, 1})
        dash.table->selectionModel()->select(dash.table->model()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // d.pdf is still selected from the click before, so adding rows 0 and 1 makes three. Row 0 is
    // one of them, and the removal must take all three and ask nothing.
    with_answers({}, [&] { pick_from_row_menu(dash, 0, QStringLiteral("Yalnızca Listeden Kaldır")); });
    ASSERT_EQ(dash.row_count(), 1) << "rows a, b and d were selected";
    EXPECT_EQ(cell_text(dash, 0, 0), QStringLiteral("c.pdf"));
    for (const char* name : {"a.pdf", "b.pdf", "d.pdf"})
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
}

TEST_F(DashboardTest, DroppedPdfsAndFoldersAreAddedAsByHand)
{
    DashboardWidget dash;
    dash.show();
    const std::string folder = dir + "/klasor";
    // The folder holds one PDF with a small extension, one with a capital extension, a text file
    // and a PDF one level down. Only the first two may reach the queue.
    fs::create_directories(folder + "/alt");
    make_file(folder, "k1.pdf");
    make_file(folder, "K2.PDF");
    make_file(folder, "notlar.txt");
    make_file(folder + "/alt", "derin.pdf");
    const std::string single = make_file(dir, "tek.pdf");
    const std::string text = make_file(dir, "oku.txt");
    QSignalSpy added(&dash, &DashboardWidget::pdf_manually_added);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(to_qstring(single)), QUrl::fromLocalFile(to_qstring(folder)),
                  QUrl::fromLocalFile(to_qstring(text))});
    // Drag events keep just a pointer to the mime data, so it has to outlive both of them. A drop
    // normally follows an accepted enter, and the same order is kept here by sending the events
    // straight to the widget.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dash, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dash, &drop);

    QStringList names;
    for (int row = 0; row < dash.row_count(); ++row)
        names << cell_text(dash, row, 0);
    // tek.pdf comes first because its URL does. Within the folder K2.PDF stands before k1.pdf, as
    // capitals sort ahead of small letters when case counts.
    EXPECT_EQ(names, (QStringList{QStringLiteral("tek.pdf"), QStringLiteral("K2.PDF"), QStringLiteral("k1.pdf")}))
        << "the folder's own PDFs, not those below it nor other files";
    // The signal comes once per added file and not once per drop: one single file and two from the
    // folder make 3.
    EXPECT_EQ(added.count(), 3);
}

}  // namespace
}  // namespace velmaris::test
