// Queue rows: adding, re-adding, statuses and their colours, the row requests and signals.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include "dashboard_fixture.h"
#include "ui_dashboard/job_queue_model.h"
#include "ui_dashboard/log_viewer_dialog.h"
#include "modal_answerer.h"
#include "tool_tip_probe.h"

namespace velmaris::test {
namespace {

// Drives a DashboardWidget through its own calls and clicks on its real buttons, then reads the
// results back from the table's model, the labels and signal spies. Columns are addressed by
// number: 0 holds the file name, with the full path under Qt::UserRole, 1 the time added and 2 the
// status with its colours. Each test builds its own widget, so row numbers start again from 0. A
// click that opens a modal window returns only when that window has closed, so its answer has to
// be set up before the click.
struct Colours {
    QVariant background;
    QVariant foreground;
};

// Returns the raw variants so that a test can tell "no colour set" from a colour. An unset role
// gives an invalid QVariant, which bg() and fg() would turn into a default QBrush and report as
// black.
Colours colours_of(DashboardWidget& dash, int row)
{
    const QModelIndex status = dash.table->model()->index(row, 2);
    return {status.data(Qt::BackgroundRole), status.data(Qt::ForegroundRole)};
}

// Reads the model's data, not painted pixels, so the widget need not be shown. Use it only where a
// colour is expected; for an unset one, check colours_of().
QColor bg(DashboardWidget& dash, int row)
{
    return qvariant_cast<QBrush>(dash.table->model()->index(row, 2).data(Qt::BackgroundRole)).color();
}
QColor fg(DashboardWidget& dash, int row)
{
    return qvariant_cast<QBrush>(dash.table->model()->index(row, 2).data(Qt::ForegroundRole)).color();
}

TEST_F(DashboardTest, NewRowHoldsNameNormalisedPathTimeAndStatus)
{
    DashboardWidget dash;
    // The two clock readings bracket the add, so the time in the row can be checked without
    // knowing it exactly.
    const QDateTime before = QDateTime::currentDateTime();
    const int row = dash.add_file_to_queue(QStringLiteral("/gelen/./alt/../etiket şğü.pdf"));
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(row, 0);
    ASSERT_EQ(dash.row_count(), 1);
    // Cleaning is by text alone: "/gelen/./alt/../etiket şğü.pdf" loses "./", then "alt/.."
    // cancels out, which leaves "/gelen/etiket şğü.pdf". Neither folder has to exist.
    const QString expected_path = QDir::toNativeSeparators(QStringLiteral("/gelen/etiket şğü.pdf"));
    const QModelIndex name = dash.table->model()->index(0, 0);
    EXPECT_EQ(name.data().toString(), QStringLiteral("etiket şğü.pdf"));
    EXPECT_EQ(name.data(Qt::UserRole).toString(), expected_path);
    EXPECT_EQ(name.data(Qt::ToolTipRole).toString(), expected_path);

    const QModelIndex time = dash.table->model()->index(0, 1);
    const QString time_text = time.data().toString();
    // The pattern is checked before the text is parsed, so a wrong format fails here with the text
    // printed instead of as an odd date further down.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - \\d\\d\\.\\d\\d\\.\\d{4}$"))
                    .match(time_text).hasMatch()) << time_text.toStdString();
    const QDateTime shown = QDateTime::fromString(time_text, QStringLiteral("HH:mm:ss - dd.MM.yyyy"));
    // Compared in whole seconds because the cell shows no milliseconds. A row added at
    // 10:00:00.700 reads 10:00:00, which in milliseconds would lie before a reading taken at
    // 10:00:00.650.
    EXPECT_GE(shown.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(shown.toSecsSinceEpoch(), after.toSecsSinceEpoch());
    EXPECT_EQ(time.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    const QModelIndex status = dash.table->model()->index(0, 2);
    EXPECT_EQ(status.data().toString(), QStringLiteral("Bekliyor"));
    EXPECT_EQ(status.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(status.data(Qt::ToolTipRole).toString(), QString()) << "a new row's status has no tooltip";
    EXPECT_EQ(dash.table->rowHeight(0), DashboardWidget::ROW_HEIGHT);
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 1"));

    // The buttons are found by caption, so renaming one breaks the tests that click it as well.
    ASSERT_NE(row_button(dash, 0, QStringLiteral("Yazdır")), nullptr);
    ASSERT_NE(row_button(dash, 0, QStringLiteral("Sil")), nullptr);
}

TEST_F(DashboardTest, ReAddingAPathReusesItsRowKeepsTimeAndCount)
{
    DashboardWidget dash;
    // The neighbours put the tested row in the middle. A re-add that wrongly gave the first row,
    // the last row or a new one would return 0, 2 or 3 instead of 1.
    dash.add_file_to_queue(QStringLiteral("/in/once.pdf"));
    const int row = dash.add_file_to_queue(QStringLiteral("/in/a.pdf"));
    dash.add_file_to_queue(QStringLiteral("/in/sonra.pdf"));
    ASSERT_EQ(row, 1);
    // Re-adding must not rewrite the row's time (a few milliseconds later).
    const QDateTime added_at = dash.jobs().at(1).added;
    QThread::msleep(5);
    // The row is moved away from its first status, so the checks below show that the re-add really
    // writes the status it is given.
    dash.update_status(1, JobState::Failed, QStringLiteral("Hata: Şablon Yok"));

    // A different spelling of the same file: "//" collapses and "x/.." cancels out, so it
    // normalises to "/in/a.pdf", the path row 1 already holds.
    const int again = dash.add_file_to_queue(QStringLiteral("/in//x/../a.pdf"), JobState::Waiting, QStringLiteral("Bekliyor"));
    EXPECT_EQ(again, 1);
    EXPECT_EQ(dash.row_count(), 3);
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 3"));
    EXPECT_EQ(dash.row_status(1), QStringLiteral("Bekliyor"));
    // The tip gives the whole status, then where the file is.
    EXPECT_EQ(cell_tip(dash, 1, 2), QStringLiteral("Bekliyor\nKaynak: ") + QDir::toNativeSeparators(QStringLiteral("/in/a.pdf")));
    // The stored time is compared as well as the cell. The text has whole seconds only, so a
    // rewrite 5 ms later would mostly go unseen there.
    EXPECT_EQ(dash.jobs().at(1).added, added_at);
    EXPECT_EQ(cell_text(dash, 1, 1), added_at.toString(QStringLiteral("HH:mm:ss - dd.MM.yyyy")));
    EXPECT_EQ(cell_text(dash, 1, 0), QStringLiteral("a.pdf"));
    // The amber of a waiting row is back: the colour follows the state passed to the re-add, not
    // the earlier failure.
    EXPECT_EQ(bg(dash, 1), QColor(QStringLiteral("#fff8e1")));
}

TEST_F(DashboardTest, TipsShowPathAndStatusAsPlainText)
{
    // The row's file is there: the window looks for the files of its rows every few seconds,
    // and a failed row whose file is gone reads "Dosya yok". Qt takes "&lt;" for markup too,
    // and Windows allows it in a name.
    const QString path = QString::fromStdString(make_file(make_temp_dir("tips"), "&lt;b&gt;Kalın&lt;b&gt; & x.pdf"));
    // The expected path takes the same steps as a stored one, clean-up and then native separators,
    // so the comparison holds on either kind of platform.
    const QString shown_path = QDir::toNativeSeparators(QDir::cleanPath(path));
    DashboardWidget dash;
    dash.show();
    const int row = dash.add_file_to_queue(path);
    // Holds real tags and a bare "&". A tip rendered as rich text would swallow the tags and no
    // longer match the string below.
    const QString status = QStringLiteral("Hata: <b>bozuk</b> & x");
    dash.update_status(row, JobState::Failed, status);
    QApplication::processEvents();
    // Compared as std::string so that a mismatch prints readable text in the test output.
    EXPECT_EQ(tool_tip_shown_over(dash.table, dash.table->model()->index(row, 0)).toStdString(), shown_path.toStdString());
    EXPECT_EQ(tool_tip_shown_over(dash.table, dash.table->model()->index(row, 2)).toStdString(),
              (status + QStringLiteral("\nKaynak: ") + shown_path).toStdString());
}

TEST_F(DashboardTest, NameAndStatusWithLineBreaksStayOnOneLine)
{
    DashboardWidget dash;
    // The name carries a line feed and a CR LF pair, the status a tab. Shown raw, the name would
    // spread over several lines, and its second one could pass for a dated entry.
    const int row = dash.add_file_to_queue(QStringLiteral("/gelen/a\n2001-01-01 sahte\r\nb.pdf"), JobState::Waiting,
                                           QStringLiteral("Bekliyor\t1"));
    // In the expected text "\\n" is two characters, a backslash and an n. The control characters
    // are made visible, not dropped, so CR LF gives "\\r\\n".
    EXPECT_EQ(cell_text(dash, row, 0), QStringLiteral("a\\n2001-01-01 sahte\\r\\nb.pdf"));
    EXPECT_EQ(cell_text(dash, row, 2), QStringLiteral("Bekliyor\\t1"));
    // The same escaping has to hold for a status that arrives later through update_status, not
    // only for the one given with the new row.
    dash.update_status(row, JobState::Failed, QStringLiteral("Hata: x\ny"));
    EXPECT_EQ(cell_text(dash, row, 2), QStringLiteral("Hata: x\\ny"));
}

TEST_F(DashboardTest, PathsDifferingOnlyInLetterCaseGiveTwoRows)
{
    DashboardWidget dash;
    EXPECT_EQ(dash.add_file_to_queue(QStringLiteral("/in/Etiket.pdf")), 0);
    EXPECT_EQ(dash.add_file_to_queue(QStringLiteral("/in/etiket.PDF")), 1);
    EXPECT_EQ(dash.row_count(), 2);
    // The lookup is given the normalised form because that is what rows hold; on Windows the raw
    // string has other separators and would not match.
    EXPECT_EQ(dash.find_row_by_path(DashboardWidget::normalize_path(QStringLiteral("/in/etiket.PDF"))), 1);
    // A third spelling matches neither row, so the lookup compares letter case exactly and reports
    // -1 for no match.
    EXPECT_EQ(dash.find_row_by_path(DashboardWidget::normalize_path(QStringLiteral("/in/ETIKET.pdf"))), -1);
}

TEST(DashboardNormalise, LexicalWithThePlatformSeparator)
{
    // Taken from Qt at run time, so both branches below are compiled on each platform and only the
    // expected results differ.
    const bool windows = QDir::separator() == QLatin1Char('\\');
    struct Case {
        const char* name;
        QString input;
        QString expected;  // written with '/', turned into the platform's separators
    };
    // In the dot-dot case the two ".." cancel "y" and then "x", which leaves "/in/a.pdf". The
    // relative path stays relative: "in/.." vanishes and "b.pdf" is not joined to the current
    // folder.
    const Case cases[] = {
        {"dot components", QStringLiteral("/in/./a.pdf"), QStringLiteral("/in/a.pdf")},
        {"dot-dot components", QStringLiteral("/in/x/y/../../a.pdf"), QStringLiteral("/in/a.pdf")},
        {"repeated separators", QStringLiteral("/in///a.pdf"), QStringLiteral("/in/a.pdf")},
        {"trailing separator", QStringLiteral("/in/a.pdf/"), QStringLiteral("/in/a.pdf")},
        {"relative path", QStringLiteral("in/../b.pdf"), QStringLiteral("b.pdf")},
        {"letter case kept", QStringLiteral("/IN/Ab.PDF"), QStringLiteral("/IN/Ab.PDF")},
        {"not looked up on disk", QStringLiteral("/yok/böyle/bir/yer.pdf"), QStringLiteral("/yok/böyle/bir/yer.pdf")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DashboardWidget::normalize_path(c.input), QDir::toNativeSeparators(c.expected)) << c.name;

    // Backslashes are separators only on Windows; elsewhere they are part of a name.
    DashboardWidget dash;
    dash.add_file_to_queue(QStringLiteral("C:\\in\\a.pdf"));
    // On Windows both spellings are one path, so the second add returns row 0. Elsewhere the first
    // string is a single file name, and "C:/in/a.pdf" gets row 1.
    const int row = dash.add_file_to_queue(QStringLiteral("C:/in/a.pdf"), JobState::Processing, QStringLiteral("İşleniyor..."));
    if (windows) {
        EXPECT_EQ(row, 0);
        EXPECT_EQ(dash.row_count(), 1);
        EXPECT_EQ(row_path(dash, 0), QStringLiteral("C:\\in\\a.pdf"));
        EXPECT_EQ(cell_text(dash, 0, 0), QStringLiteral("a.pdf"));
    } else {
        EXPECT_EQ(row, 1);
        EXPECT_EQ(dash.row_count(), 2);
        // With no "/" in it, the whole string counts as the name, so the cell shows it in full.
        EXPECT_EQ(cell_text(dash, 0, 0), QStringLiteral("C:\\in\\a.pdf"));
        EXPECT_EQ(cell_text(dash, 1, 0), QStringLiteral("a.pdf"));
    }
}

TEST_F(DashboardTest, StatusColoursFollowTheRowsState)
{
    struct Case {
        JobState state;
        QString status;
        const char* background;  // nullptr: the table's own colours
        const char* text;
    };
    // Background and text colour go together: amber for Waiting, green for Done, red for Failed.
    // Processing has no pair of its own, which the two null pointers stand for.
    const Case cases[] = {
        {JobState::Waiting, QStringLiteral("Bekliyor"), "#fff8e1", "#b78103"},
        {JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"), "#e8f5e9", "#2e7d32"},
        {JobState::Done, QStringLiteral("Yazdırıldı (HP LaserJet)"), "#e8f5e9", "#2e7d32"},
        {JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF) (Dosya Silindi)"), "#e8f5e9", "#2e7d32"},
        // The state decides, never the words: a printer named "Hata ..." stays green, an
        // error text that says "Yazdırıldı" stays red.
        {JobState::Done, QStringLiteral("Yazdırıldı (Hata Ofisi)"), "#e8f5e9", "#2e7d32"},
        {JobState::Failed, QStringLiteral("Hata: Yazdırıldı mı?"), "#ffebee", "#c62828"},
        {JobState::Failed, QStringLiteral("Hata: Şablon Yok"), "#ffebee", "#c62828"},
        {JobState::Failed, QStringLiteral("Hata: Şablon Tanımsız"), "#ffebee", "#c62828"},
        {JobState::Failed, QStringLiteral("Hata: Çerçeve Yok"), "#ffebee", "#c62828"},
        {JobState::Failed, QStringLiteral("Hata: PDF açılamadı: ab"), "#ffebee", "#c62828"},
        {JobState::Processing, QStringLiteral("İşleniyor..."), nullptr, nullptr},
    };
    DashboardWidget dash;
    // Each case runs twice, as a new row and as an update. The status text is part of the file
    // name and differs in each case, and "upd-" marks the second file, so no case reuses a row of
    // another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        // As the status of a new row.
        const int row = dash.add_file_to_queue(to_qstring(dir) + "/" + c.status + ".pdf", c.state, c.status);
        if (c.background) {
            EXPECT_EQ(bg(dash, row), QColor(QString::fromLatin1(c.background)));
            EXPECT_EQ(fg(dash, row), QColor(QString::fromLatin1(c.text)));
        } else {
            // A new row that is running keeps the table's default colours.
            EXPECT_FALSE(colours_of(dash, row).background.isValid());
            EXPECT_FALSE(colours_of(dash, row).foreground.isValid());
        }
        // As an update of a row that had the error colours before.
        const int other = dash.add_file_to_queue(to_qstring(dir) + "/upd-" + c.status + ".pdf", JobState::Failed, QStringLiteral("Hata: x"));
        // The row starts out red, so a case with its own colours has to replace both the
        // background and the text colour.
        dash.update_status(other, c.state, c.status);
        EXPECT_EQ(dash.row_status(other), c.status);
        // Processing leaves the colours alone, so after the failed start the row must still be
        // red: "#ffebee" behind "#c62828".
        const QString bg_expected = QString::fromLatin1(c.background ? c.background : "#ffebee");
        const QString fg_expected = QString::fromLatin1(c.text ? c.text : "#c62828");
        EXPECT_EQ(bg(dash, other), QColor(bg_expected));
        EXPECT_EQ(fg(dash, other), QColor(fg_expected));
    }
}

TEST_F(DashboardTest, ProcessingKeepsThePreviousColoursAndGetsATooltip)
{
    DashboardWidget dash;
    const int row = dash.add_file_to_queue(QStringLiteral("/in/a.pdf"));
    // A newly added row has no status tip; the first update_status gives it one.
    EXPECT_EQ(cell_tip(dash, row, 2), QString());

    dash.update_status(row, JobState::Processing, QStringLiteral("İşleniyor..."));
    EXPECT_EQ(dash.row_status(row), QStringLiteral("İşleniyor..."));
    const QString source = QStringLiteral("\nKaynak: ") + QDir::toNativeSeparators(QStringLiteral("/in/a.pdf"));
    EXPECT_EQ(cell_tip(dash, row, 2), QStringLiteral("İşleniyor...") + source);
    // The waiting colours from before the update are still there, although the text has changed.
    EXPECT_EQ(bg(dash, row), QColor(QStringLiteral("#fff8e1")));
    EXPECT_EQ(fg(dash, row), QColor(QStringLiteral("#b78103")));

    dash.update_status(row, JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_EQ(cell_tip(dash, row, 2), QStringLiteral("Yazdırıldı (Sanal PDF)") + source);
    EXPECT_EQ(bg(dash, row), QColor(QStringLiteral("#e8f5e9")));
    // Going back to Processing from Done keeps green. Together with the amber above, this shows
    // that the last colours are kept and not one fixed pair.
    dash.update_status(row, JobState::Processing, QStringLiteral("İşleniyor..."));
    EXPECT_EQ(bg(dash, row), QColor(QStringLiteral("#e8f5e9")));
    EXPECT_EQ(fg(dash, row), QColor(QStringLiteral("#2e7d32")));
}

TEST_F(DashboardTest, UpdateStatusOutsideTheTableChangesNothing)
{
    DashboardWidget dash;
    dash.add_file_to_queue(QStringLiteral("/in/a.pdf"));
    dash.add_file_to_queue(QStringLiteral("/in/b.pdf"));
    // With two rows, -1 and 2 are the nearest indexes outside the table, and the other two lie far
    // out on each side. row_status answers an empty string for them.
    for (int bad : {-1, 2, 100, -100}) {
        dash.update_status(bad, JobState::Failed, QStringLiteral("Hata: x"));
        EXPECT_EQ(dash.row_status(bad), QString()) << bad;
    }
    EXPECT_EQ(dash.row_count(), 2);
    for (int row : {0, 1}) {
        EXPECT_EQ(dash.row_status(row), QStringLiteral("Bekliyor"));
        // An update that had landed on a real row would have given it a tip, so the empty tip
        // shows that neither row was touched.
        EXPECT_EQ(cell_tip(dash, row, 2), QString());
        EXPECT_EQ(bg(dash, row), QColor(QStringLiteral("#fff8e1")));
    }
}

TEST_F(DashboardTest, PrintButtonSendsTheRowsCurrentIndex)
{
    DashboardWidget dash;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"})
        dash.add_file_to_queue(to_qstring(dir) + "/" + name);
    // Argument 0 of the signal is the row's path and argument 1 its index.
    QSignalSpy spy(&dash, &DashboardWidget::request_process_file);
    // This one pointer is used before and after rows are removed, so the button must look up its
    // row at each click and not remember the index it was made with.
    QPushButton* print_d = row_button(dash, 3, QStringLiteral("Yazdır"));
    ASSERT_NE(print_d, nullptr);

    print_d->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 3);

    // Remove two rows above through their own "Sil" buttons (no file on disk).
    for (int i = 0; i < 2; ++i) {
        // A fresh answerer for each removal, with its answer ready before the click, because the
        // confirmation holds up click() until it is answered.
        ModalAnswerer answers;
        answers.answer(QStringLiteral("Evet"));
        // Row 0 both times: once a.pdf is gone, b.pdf moves up into its place.
        row_button(dash, 0, QStringLiteral("Sil"))->click();
    }
    ASSERT_EQ(dash.row_count(), 2);
    // With two rows gone from above it, d.pdf has moved from index 3 to 1, and the signal must
    // carry the new index.
    print_d->click();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), DashboardWidget::normalize_path(to_qstring(dir) + "/d.pdf"));
    EXPECT_EQ(spy.at(1).at(1).toInt(), 1);
    EXPECT_EQ(dash.row_status(1), QStringLiteral("Bekliyor")) << "the dashboard does not set the status itself";

    // A path no row holds sends nothing.
    dash.on_print_single_clicked(DashboardWidget::normalize_path(to_qstring(dir) + "/a.pdf"));
    // The count is still 2: a.pdf was the first row removed, so its path belongs to no row.
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(DashboardTest, ManualAddQueuesAndAnnouncesInTheDialogsOrder)
{
    DashboardWidget dash;
    // Queued first and marked as failed, so that one of the chosen files meets a row that already
    // exists and has a status to reset.
    dash.add_file_to_queue(to_qstring(dir) + "/b.pdf", JobState::Failed, QStringLiteral("Hata: x"));
    const QStringList chosen = {to_qstring(dir) + "/c.pdf", to_qstring(dir) + "/./b.pdf", to_qstring(dir) + "/a.pdf"};
    QWidget* dialog_parent = nullptr;
    // Stands in for the file dialog, which would otherwise block the test, and records the parent
    // it would have been given.
    dash.choose_pdf_files = [&](QWidget* parent) {
        dialog_parent = parent;
        return chosen;
    };
    QList<std::pair<QString, int>> announced;
    // The row count is taken inside the slot to pin the order. Queuing all the files before
    // announcing them would give 3, 3, 3.
    QList<int> rows_when_announced;
    QObject::connect(&dash, &DashboardWidget::pdf_manually_added, &dash, [&](const QString& path, int row) {
        announced.append({path, row});
        rows_when_announced.append(dash.row_count());
    });

    dash.btn_add_pdf->click();
    EXPECT_EQ(dialog_parent, &dash);
    ASSERT_EQ(announced.size(), 3);
    // The path as the dialog returned it, with the row it got.
    EXPECT_EQ(announced[0], std::make_pair(chosen[0], 1));
    // "/./b.pdf" normalises to the path of row 0, so the table does not grow: c.pdf makes it 2,
    // b.pdf leaves it at 2 and a.pdf makes it 3.
    EXPECT_EQ(announced[1], std::make_pair(chosen[1], 0));
    EXPECT_EQ(announced[2], std::make_pair(chosen[2], 2));
    // Each file is announced before the next is queued.
    EXPECT_EQ(rows_when_announced, (QList<int>{2, 2, 3}));
    // The failed row is waiting again, so choosing a file by hand queues it anew.
    EXPECT_EQ(dash.row_status(0), QStringLiteral("Bekliyor"));
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 3"));

    // Cancel: nothing changes.
    dash.choose_pdf_files = [](QWidget*) { return QStringList(); };
    dash.btn_add_pdf->click();
    EXPECT_EQ(announced.size(), 3);
    EXPECT_EQ(dash.row_count(), 3);
}

TEST_F(DashboardTest, SettingsAndTemplateButtonsSignal)
{
    DashboardWidget dash;
    QSignalSpy settings(&dash, &DashboardWidget::open_settings_requested);
    QSignalSpy templates(&dash, &DashboardWidget::open_template_mgr_requested);
    // Both spies are checked after each click, so two buttons wired to each other's signal would
    // be caught.
    dash.btn_settings->click();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(templates.count(), 0);
    dash.btn_template_mgr->click();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(templates.count(), 1);
}

TEST_F(DashboardTest, LogButtonRunsTheLogViewerModallyOnTheDashboard)
{
    DashboardWidget dash;
    dash.show();
    // Written before the click, because the viewer loads the log when it is built.
    log_info("görünecek satır");
    QWidget* parent_seen = nullptr;
    QString text_seen;
    bool modal = false;
    // Must be queued before the click: btn_logs runs the viewer in its own event loop, and this
    // callback fires inside that loop. Closing the viewer there is what lets click() return.
    QTimer::singleShot(0, &dash, [&] {
        auto* viewer = qobject_cast<LogViewerDialog*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only the lambda. The outer checks would then fail too, as
        // parent_seen stays null and text_seen empty.
        ASSERT_NE(viewer, nullptr);
        parent_seen = viewer->parentWidget();
        modal = viewer->isModal();
        text_seen = viewer->txt_logs->toPlainText();
        viewer->btn_close->click();
    });
    dash.btn_logs->click();
    EXPECT_EQ(parent_seen, &dash);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(text_seen.contains(QStringLiteral("] - görünecek satır")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace velmaris::test


namespace velmaris::test {
namespace {

// The template a row's job used is shown under the file name and named in its tooltip; the
// name itself stays as it was.
TEST_F(DashboardTest, RowNamesTheTemplateItsJobUsed)
{
    DashboardWidget dash;
    const int row = dash.add_file_to_queue(QStringLiteral("/gelen/b.pdf"));
    // The index is taken once and read again after the change. It stays usable only while no rows
    // are added, removed or reset, so setting a template must not do that.
    const QModelIndex name = dash.table->model()->index(row, 0);
    EXPECT_EQ(name.data(JobQueueModel::TEMPLATE_ROLE).toString(), QString());
    EXPECT_FALSE(name.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Şablon")));

    dash.jobs().set_template(row, QStringLiteral("DHL İstanbul"));
    EXPECT_EQ(name.data(JobQueueModel::TEMPLATE_ROLE).toString(), QStringLiteral("DHL İstanbul"));
    EXPECT_EQ(name.data(Qt::DisplayRole).toString(), QStringLiteral("b.pdf"));
    // The template comes last, on its own line, so the tip still begins with the path.
    EXPECT_TRUE(name.data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("\nŞablon: DHL İstanbul")));
}

}  // namespace
}  // namespace velmaris::test
