// Queue rows: adding, re-adding, statuses and their colours, the row requests and signals.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include "dashboard_fixture.h"
#include "ui_dashboard/log_viewer_dialog.h"
#include "modal_answerer.h"
#include "tool_tip_probe.h"

namespace velmaris::test {
namespace {

struct Colours {
    QVariant background;
    QVariant foreground;
};

Colours colours_of(DashboardWidget& dash, int row)
{
    const QTableWidgetItem* item = dash.table->item(row, 2);
    return {item->data(Qt::BackgroundRole), item->data(Qt::ForegroundRole)};
}

QColor bg(DashboardWidget& dash, int row) { return dash.table->item(row, 2)->background().color(); }
QColor fg(DashboardWidget& dash, int row) { return dash.table->item(row, 2)->foreground().color(); }

TEST_F(DashboardTest, NewRowHoldsNameNormalisedPathTimeAndStatus)
{
    DashboardWidget dash;
    const QDateTime before = QDateTime::currentDateTime();
    const int row = dash.add_file_to_queue(QStringLiteral("/gelen/./alt/../etiket şğü.pdf"));
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(row, 0);
    ASSERT_EQ(dash.table->rowCount(), 1);
    const QString expected_path = QDir::toNativeSeparators(QStringLiteral("/gelen/etiket şğü.pdf"));
    const QTableWidgetItem* name = dash.table->item(0, 0);
    EXPECT_EQ(name->text(), QStringLiteral("etiket şğü.pdf"));
    EXPECT_EQ(name->data(Qt::UserRole).toString(), expected_path);
    EXPECT_EQ(name->toolTip(), expected_path);

    const QTableWidgetItem* time = dash.table->item(0, 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - \\d\\d\\.\\d\\d\\.\\d{4}$"))
                    .match(time->text()).hasMatch()) << time->text().toStdString();
    const QDateTime shown = QDateTime::fromString(time->text(), QStringLiteral("HH:mm:ss - dd.MM.yyyy"));
    EXPECT_GE(shown.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(shown.toSecsSinceEpoch(), after.toSecsSinceEpoch());
    EXPECT_EQ(time->textAlignment(), int(Qt::AlignCenter));

    const QTableWidgetItem* status = dash.table->item(0, 2);
    EXPECT_EQ(status->text(), QStringLiteral("Bekliyor"));
    EXPECT_EQ(status->textAlignment(), int(Qt::AlignCenter));
    EXPECT_EQ(status->toolTip(), QString()) << "a new row's status has no tooltip";
    EXPECT_EQ(dash.table->rowHeight(0), DashboardWidget::ROW_HEIGHT);
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 1"));

    ASSERT_NE(row_button(dash, 0, QStringLiteral("Yazdır")), nullptr);
    ASSERT_NE(row_button(dash, 0, QStringLiteral("Sil")), nullptr);
}

TEST_F(DashboardTest, ReAddingAPathReusesItsRowKeepsTimeAndCount)
{
    DashboardWidget dash;
    dash.add_file_to_queue(QStringLiteral("/in/once.pdf"));
    const int row = dash.add_file_to_queue(QStringLiteral("/in/a.pdf"));
    dash.add_file_to_queue(QStringLiteral("/in/sonra.pdf"));
    ASSERT_EQ(row, 1);
    // A time that cannot be produced now: re-adding must not rewrite it.
    dash.table->item(1, 1)->setText(QStringLiteral("01:02:03 - 04.05.2006"));
    dash.update_status(1, QStringLiteral("Hata: Şablon Yok"));

    const int again = dash.add_file_to_queue(QStringLiteral("/in//x/../a.pdf"), QStringLiteral("Bekliyor"));
    EXPECT_EQ(again, 1);
    EXPECT_EQ(dash.table->rowCount(), 3);
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 3"));
    EXPECT_EQ(dash.row_status(1), QStringLiteral("Bekliyor"));
    EXPECT_EQ(dash.table->item(1, 2)->toolTip(), QStringLiteral("Bekliyor"));
    EXPECT_EQ(dash.table->item(1, 1)->text(), QStringLiteral("01:02:03 - 04.05.2006"));
    EXPECT_EQ(dash.table->item(1, 0)->text(), QStringLiteral("a.pdf"));
    EXPECT_EQ(bg(dash, 1), QColor(QStringLiteral("#fff8e1")));
}

TEST_F(DashboardTest, TipsShowPathAndStatusAsPlainText)
{
    DashboardWidget dash;
    dash.show();
    const int row = dash.add_file_to_queue(QStringLiteral("/gelen/<b>Kalın<b> & <i>x.pdf"));
    const QString status = QStringLiteral("Hata: <b>bozuk</b> & x");
    dash.update_status(row, status);
    QApplication::processEvents();
    EXPECT_EQ(tool_tip_shown_over(dash.table, dash.table->model()->index(row, 0)).toStdString(),
              QDir::toNativeSeparators(QStringLiteral("/gelen/<b>Kalın<b> & <i>x.pdf")).toStdString());
    EXPECT_EQ(tool_tip_shown_over(dash.table, dash.table->model()->index(row, 2)).toStdString(), status.toStdString());
}

TEST_F(DashboardTest, NameAndStatusWithLineBreaksStayOnOneLine)
{
    DashboardWidget dash;
    const int row = dash.add_file_to_queue(QStringLiteral("/gelen/a\n2001-01-01 sahte\r\nb.pdf"),
                                           QStringLiteral("Bekliyor\t1"));
    EXPECT_EQ(dash.table->item(row, 0)->text(), QStringLiteral("a\\n2001-01-01 sahte\\r\\nb.pdf"));
    EXPECT_EQ(dash.table->item(row, 2)->text(), QStringLiteral("Bekliyor\\t1"));
    dash.update_status(row, QStringLiteral("Hata: x\ny"));
    EXPECT_EQ(dash.table->item(row, 2)->text(), QStringLiteral("Hata: x\\ny"));
}

TEST_F(DashboardTest, PathsDifferingOnlyInLetterCaseGiveTwoRows)
{
    DashboardWidget dash;
    EXPECT_EQ(dash.add_file_to_queue(QStringLiteral("/in/Etiket.pdf")), 0);
    EXPECT_EQ(dash.add_file_to_queue(QStringLiteral("/in/etiket.PDF")), 1);
    EXPECT_EQ(dash.table->rowCount(), 2);
    EXPECT_EQ(dash.find_row_by_path(DashboardWidget::normalize_path(QStringLiteral("/in/etiket.PDF"))), 1);
    EXPECT_EQ(dash.find_row_by_path(DashboardWidget::normalize_path(QStringLiteral("/in/ETIKET.pdf"))), -1);
}

TEST(DashboardNormalise, LexicalWithThePlatformSeparator)
{
    const bool windows = QDir::separator() == QLatin1Char('\\');
    struct Case {
        const char* name;
        QString input;
        QString expected;  // written with '/', turned into the platform's separators
    };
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
    const int row = dash.add_file_to_queue(QStringLiteral("C:/in/a.pdf"), QStringLiteral("İşleniyor..."));
    if (windows) {
        EXPECT_EQ(row, 0);
        EXPECT_EQ(dash.table->rowCount(), 1);
        EXPECT_EQ(row_path(dash, 0), QStringLiteral("C:\\in\\a.pdf"));
        EXPECT_EQ(dash.table->item(0, 0)->text(), QStringLiteral("a.pdf"));
    } else {
        EXPECT_EQ(row, 1);
        EXPECT_EQ(dash.table->rowCount(), 2);
        EXPECT_EQ(dash.table->item(0, 0)->text(), QStringLiteral("C:\\in\\a.pdf"));
        EXPECT_EQ(dash.table->item(1, 0)->text(), QStringLiteral("a.pdf"));
    }
}

TEST_F(DashboardTest, StatusClassesAreTestedInOrder)
{
    struct Case {
        QString status;
        const char* background;
        const char* text;
    };
    const Case cases[] = {
        {QStringLiteral("Bekliyor"), "#fff8e1", "#b78103"},
        {QStringLiteral("Yazdırıldı (Sanal PDF)"), "#e8f5e9", "#2e7d32"},
        {QStringLiteral("Yazdırıldı (HP LaserJet)"), "#e8f5e9", "#2e7d32"},
        {QStringLiteral("Yazdırıldı (Sanal PDF) (Dosya Silindi)"), "#e8f5e9", "#2e7d32"},
        // Completed is tested before error: a printer name with "Hata" in it stays green.
        {QStringLiteral("Yazdırıldı (Hata Ofisi)"), "#e8f5e9", "#2e7d32"},
        {QStringLiteral("Hata: Şablon Yok"), "#ffebee", "#c62828"},
        {QStringLiteral("Hata: Şablon Tanımsız"), "#ffebee", "#c62828"},
        {QStringLiteral("Hata: Çerçeve Yok"), "#ffebee", "#c62828"},
        {QStringLiteral("Hata: PDF açılamadı: ab"), "#ffebee", "#c62828"},
        // Only the exact text is "waiting".
        {QStringLiteral("Bekliyor "), nullptr, nullptr},
        {QStringLiteral("İşleniyor..."), nullptr, nullptr},
    };
    DashboardWidget dash;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        // As the status of a new row.
        const int row = dash.add_file_to_queue(to_qstring(dir) + "/" + c.status + ".pdf", c.status);
        if (c.background) {
            EXPECT_EQ(bg(dash, row), QColor(QString::fromLatin1(c.background)));
            EXPECT_EQ(fg(dash, row), QColor(QString::fromLatin1(c.text)));
        } else {
            // A new row with an unclassified status keeps the table's default colours.
            EXPECT_FALSE(colours_of(dash, row).background.isValid());
            EXPECT_FALSE(colours_of(dash, row).foreground.isValid());
        }
        // As an update of a row that had the error colours before.
        const int other = dash.add_file_to_queue(to_qstring(dir) + "/upd-" + c.status + ".pdf", QStringLiteral("Hata: x"));
        dash.update_status(other, c.status);
        EXPECT_EQ(dash.row_status(other), c.status);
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
    EXPECT_EQ(dash.table->item(row, 2)->toolTip(), QString());

    dash.update_status(row, QStringLiteral("İşleniyor..."));
    EXPECT_EQ(dash.row_status(row), QStringLiteral("İşleniyor..."));
    EXPECT_EQ(dash.table->item(row, 2)->toolTip(), QStringLiteral("İşleniyor..."));
    EXPECT_EQ(bg(dash, row), QColor(QStringLiteral("#fff8e1")));
    EXPECT_EQ(fg(dash, row), QColor(QStringLiteral("#b78103")));

    dash.update_status(row, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_EQ(dash.table->item(row, 2)->toolTip(), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_EQ(bg(dash, row), QColor(QStringLiteral("#e8f5e9")));
    dash.update_status(row, QStringLiteral("İşleniyor..."));
    EXPECT_EQ(bg(dash, row), QColor(QStringLiteral("#e8f5e9")));
    EXPECT_EQ(fg(dash, row), QColor(QStringLiteral("#2e7d32")));
}

TEST_F(DashboardTest, UpdateStatusOutsideTheTableChangesNothing)
{
    DashboardWidget dash;
    dash.add_file_to_queue(QStringLiteral("/in/a.pdf"));
    dash.add_file_to_queue(QStringLiteral("/in/b.pdf"));
    for (int bad : {-1, 2, 100, -100}) {
        dash.update_status(bad, QStringLiteral("Hata: x"));
        EXPECT_EQ(dash.row_status(bad), QString()) << bad;
    }
    EXPECT_EQ(dash.table->rowCount(), 2);
    for (int row : {0, 1}) {
        EXPECT_EQ(dash.row_status(row), QStringLiteral("Bekliyor"));
        EXPECT_EQ(dash.table->item(row, 2)->toolTip(), QString());
        EXPECT_EQ(bg(dash, row), QColor(QStringLiteral("#fff8e1")));
    }
}

TEST_F(DashboardTest, PrintButtonSendsTheRowsCurrentIndex)
{
    DashboardWidget dash;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"})
        dash.add_file_to_queue(to_qstring(dir) + "/" + name);
    QSignalSpy spy(&dash, &DashboardWidget::request_process_file);
    QPushButton* print_d = row_button(dash, 3, QStringLiteral("Yazdır"));
    ASSERT_NE(print_d, nullptr);

    print_d->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 3);

    // Remove two rows above through their own "Sil" buttons (no file on disk).
    for (int i = 0; i < 2; ++i) {
        ModalAnswerer answers;
        answers.answer(QStringLiteral("Evet"));
        row_button(dash, 0, QStringLiteral("Sil"))->click();
    }
    ASSERT_EQ(dash.table->rowCount(), 2);
    print_d->click();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), DashboardWidget::normalize_path(to_qstring(dir) + "/d.pdf"));
    EXPECT_EQ(spy.at(1).at(1).toInt(), 1);
    EXPECT_EQ(dash.row_status(1), QStringLiteral("Bekliyor")) << "the dashboard does not set the status itself";

    // A path no row holds sends nothing.
    dash.on_print_single_clicked(DashboardWidget::normalize_path(to_qstring(dir) + "/a.pdf"));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(DashboardTest, ManualAddQueuesAndAnnouncesInTheDialogsOrder)
{
    DashboardWidget dash;
    dash.add_file_to_queue(to_qstring(dir) + "/b.pdf", QStringLiteral("Hata: x"));
    const QStringList chosen = {to_qstring(dir) + "/c.pdf", to_qstring(dir) + "/./b.pdf", to_qstring(dir) + "/a.pdf"};
    QWidget* dialog_parent = nullptr;
    dash.choose_pdf_files = [&](QWidget* parent) {
        dialog_parent = parent;
        return chosen;
    };
    QList<std::pair<QString, int>> announced;
    QList<int> rows_when_announced;
    QObject::connect(&dash, &DashboardWidget::pdf_manually_added, &dash, [&](const QString& path, int row) {
        announced.append({path, row});
        rows_when_announced.append(dash.table->rowCount());
    });

    dash.btn_add_pdf->click();
    EXPECT_EQ(dialog_parent, &dash);
    ASSERT_EQ(announced.size(), 3);
    // The path as the dialog returned it, with the row it got.
    EXPECT_EQ(announced[0], std::make_pair(chosen[0], 1));
    EXPECT_EQ(announced[1], std::make_pair(chosen[1], 0));
    EXPECT_EQ(announced[2], std::make_pair(chosen[2], 2));
    // Each file is announced before the next is queued.
    EXPECT_EQ(rows_when_announced, (QList<int>{2, 2, 3}));
    EXPECT_EQ(dash.row_status(0), QStringLiteral("Bekliyor"));
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 3"));

    // Cancel: nothing changes.
    dash.choose_pdf_files = [](QWidget*) { return QStringList(); };
    dash.btn_add_pdf->click();
    EXPECT_EQ(announced.size(), 3);
    EXPECT_EQ(dash.table->rowCount(), 3);
}

TEST_F(DashboardTest, SettingsAndTemplateButtonsSignal)
{
    DashboardWidget dash;
    QSignalSpy settings(&dash, &DashboardWidget::open_settings_requested);
    QSignalSpy templates(&dash, &DashboardWidget::open_template_mgr_requested);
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
    log_info("görünecek satır");
    QWidget* parent_seen = nullptr;
    QString text_seen;
    bool modal = false;
    QTimer::singleShot(0, &dash, [&] {
        auto* viewer = qobject_cast<LogViewerDialog*>(QApplication::activeModalWidget());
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
