// The dashboard's layout and what it looks like on screen. Set VELMARIS_SCREENSHOT_DIR to keep
// the rendered images as PNG files.
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "dashboard_fixture.h"
#include "ui_dashboard/log_viewer_dialog.h"

namespace velmaris::test {
namespace {

// Keeping an image is a by-product of a test: with the variable unset or empty nothing is written,
// and the outcome of the save does not affect the test.
void keep_screenshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("VELMARIS_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(name));
}

// Walks the layout items in order, so a widget that is moved, added or dropped fails here even if
// it still exists as a member of the dashboard.
TEST(DashboardLayout, TopRowAndTable)
{
    DashboardWidget dash;
    auto* layout = qobject_cast<QVBoxLayout*>(dash.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(6, 6, 6, 6));
    EXPECT_EQ(layout->spacing(), 8);
    ASSERT_EQ(layout->count(), 3);
    // layout() of an item is null when the item holds a widget instead, so the cast checks the
    // kind of the item as well as its direction.
    auto* top = qobject_cast<QHBoxLayout*>(layout->itemAt(0)->layout());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->spacing(), 8);
    EXPECT_EQ(layout->itemAt(1)->widget(), dash.table);
    // "Tümünü Yazdır" under the table, so the command row is no wider.
    auto* bottom = qobject_cast<QHBoxLayout*>(layout->itemAt(2)->layout());
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->itemAt(0)->widget(), dash.btn_print_all);
    EXPECT_EQ(dash.btn_print_all->text(), QStringLiteral("Tümünü Yazdır"));

    struct Expected {
        QPushButton* button;
        QString text;
        // An empty string stands for a button without an object name; style sheets can select by
        // this name, as in #primaryButton.
        QString object_name;
    };
    const Expected buttons[] = {
        {dash.btn_add_pdf, QStringLiteral("➕ Manuel PDF Ekle"), QStringLiteral("primaryButton")},
        {dash.btn_clear_queue, QStringLiteral("🧹 Tamamlananları Temizle ve Sil"), QString()},
        {dash.btn_template_mgr, QStringLiteral("📐 Şablon Yöneticisi"), QString()},
        {dash.btn_settings, QStringLiteral("⚙️ Ayarlar"), QString()},
        {dash.btn_logs, QStringLiteral("📋 İşlem Logları"), QString()},
    };
    // Five buttons, a spacer and the queue counter. The loop below covers items 0 to 4, the two
    // lines after it items 5 and 6.
    ASSERT_EQ(top->count(), 7);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(top->itemAt(i)->widget(), buttons[i].button);
        EXPECT_EQ(buttons[i].button->text(), buttons[i].text);
        EXPECT_EQ(buttons[i].button->objectName(), buttons[i].object_name);
        EXPECT_TRUE(buttons[i].button->isEnabled());
    }
    EXPECT_NE(top->itemAt(5)->spacerItem(), nullptr);
    EXPECT_EQ(top->itemAt(6)->widget(), dash.lbl_queue_count);
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 0"));
    // Qt applies style sheets when a widget is polished, at the latest when it is shown. Read
    // earlier, font() could still give the default font.
    dash.show();
    QApplication::processEvents();
    const QFont font = dash.lbl_queue_count->font();
    EXPECT_EQ(font.family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(font.pointSize(), 9);
    EXPECT_TRUE(font.bold());

    QTableView* t = dash.table;
    EXPECT_EQ(t->model()->columnCount(), 4);
    EXPECT_EQ(t->model()->rowCount(), 0);
    const QStringList headers = {QStringLiteral("Dosya Adı"), QStringLiteral("Tarih"), QStringLiteral("Durum"),
                                 QStringLiteral("İşlemler")};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(t->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_EQ(t->horizontalHeader()->height(), 38);
    // With minimum and maximum equal, the height of 38 is fixed and not just the current result of
    // the layout.
    EXPECT_EQ(t->horizontalHeader()->minimumHeight(), 38);
    EXPECT_EQ(t->horizontalHeader()->maximumHeight(), 38);
    EXPECT_EQ(t->verticalHeader()->defaultSectionSize(), DashboardWidget::ROW_HEIGHT);
    EXPECT_TRUE(t->verticalHeader()->isVisible());
    // The name column takes whatever width the others leave, so only columns 1 to 3 have a width
    // to check: 150, 240 and 190, together 580.
    EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(2), QHeaderView::Interactive);
    EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(3), QHeaderView::Fixed);
    EXPECT_EQ(t->columnWidth(1), 150);
    EXPECT_EQ(t->columnWidth(2), 240);
    EXPECT_EQ(t->columnWidth(3), 190);
    EXPECT_EQ(t->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(t->alternatingRowColors());
}

TEST(DashboardLayout, ActionCell)
{
    DashboardWidget dash;
    // The path need not exist: the test looks only at the widgets in the row's last column.
    dash.add_file_to_queue(QStringLiteral("/in/a.pdf"));
    QWidget* cell = dash.table->indexWidget(dash.table->model()->index(0, 3));
    ASSERT_NE(cell, nullptr);
    auto* row = qobject_cast<QHBoxLayout*>(cell->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->contentsMargins(), QMargins(4, 3, 4, 3));
    EXPECT_EQ(row->spacing(), 6);
    ASSERT_EQ(row->count(), 2);
    auto* print = qobject_cast<QPushButton*>(row->itemAt(0)->widget());
    auto* del = qobject_cast<QPushButton*>(row->itemAt(1)->widget());
    // Both casts give null for anything that is not a push button, and the lines below use the
    // pointers.
    ASSERT_TRUE(print && del);
    EXPECT_EQ(print->text(), QStringLiteral("Yazdır"));
    EXPECT_EQ(print->objectName(), QStringLiteral("primaryButton"));
    EXPECT_EQ(del->text(), QStringLiteral("Sil"));
    EXPECT_EQ(del->objectName(), QStringLiteral("dangerButton"));
    // Heights and positions are final only after the layout has run, which showing the window and
    // handling its events brings about.
    dash.show();
    QApplication::processEvents();
    for (QPushButton* b : {print, del}) {
        EXPECT_EQ(b->minimumHeight(), 26);
        EXPECT_EQ(b->maximumHeight(), 26);
        EXPECT_EQ(b->height(), 26);
        // The button is centred between the vertical margins of 3 each. In a cell 40 high, 40 - 6
        // - 26 leaves 8, half of it above, so the top is at 3 + 4 = 7.
        EXPECT_EQ(b->geometry().top(), 3 + (cell->height() - 6 - 26) / 2);
    }
}

// Colour of a status cell on screen, sampled beside its centred text.
QColor status_cell_colour(DashboardWidget& dash, const QImage& shot, int row)
{
    const QRect cell = dash.table->visualRect(dash.table->model()->index(row, 2));
    // Eight pixels in from the left edge at half height. The cell's rectangle is in viewport
    // coordinates, while the image shows the whole dashboard, hence the mapping.
    const QPoint at = dash.table->viewport()->mapTo(&dash, cell.topLeft() + QPoint(8, cell.height() / 2));
    // The image is in device pixels: at a ratio of 2 the logical point (100, 50) is pixel (200,
    // 100).
    return shot.pixelColor(at * shot.devicePixelRatio());
}

// Checks the drawn pixels and not the model's data, so a style sheet or delegate that paints over
// the status colour would be noticed.
TEST(DashboardLook, StatusCellsShowTheirClassColours)
{
    DashboardWidget dash;
    dash.resize(980, 520);
    struct Row {
        const char* name;
        JobState state;
        QString status;
        QString colour;  // expected background; empty: the table's own
    };
    const Row rows[] = {
        {"bekleyen.pdf", JobState::Waiting, QStringLiteral("Bekliyor"), QStringLiteral("#fff8e1")},
        {"isleniyor.pdf", JobState::Processing, QStringLiteral("İşleniyor..."), QStringLiteral("#fff8e1")},
        {"sanal.pdf", JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"), QStringLiteral("#e8f5e9")},
        {"silindi.pdf", JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF) (Dosya Silindi)"), QStringLiteral("#e8f5e9")},
        {"sablon.pdf", JobState::Failed, QStringLiteral("Hata: Şablon Yok"), QStringLiteral("#ffebee")},
        {"hata.pdf", JobState::Failed, QStringLiteral("Hata: PDF sayfası görsele"), QStringLiteral("#ffebee")},
        {"yeni isleniyor.pdf", JobState::Processing, QStringLiteral("İşleniyor..."), QString()},
    };
    for (const Row& r : rows) {
        const QString path = QStringLiteral("/gelen/") + QString::fromUtf8(r.name);
        // Rows with an expected colour are added with the default state and reach their own
        // through update_status. The last row is added as Processing already and then gets the
        // same state and text again, which must leave it uncoloured.
        const int row = r.colour.isEmpty() ? dash.add_file_to_queue(path, r.state, r.status) : dash.add_file_to_queue(path);
        dash.update_status(row, r.state, r.status);
    }
    dash.show();
    QApplication::processEvents();
    const QImage shot = dash.grab().toImage();
    keep_screenshot(shot, QStringLiteral("dashboard.png"));

    // Works because the rows were added in the order of the array to an empty table, so entry i is
    // table row i.
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QColor seen = status_cell_colour(dash, shot, i);
        if (!rows[i].colour.isEmpty()) {
            EXPECT_EQ(seen.name(), QColor(rows[i].colour).name());
        } else {
            // The table's own background alternates between rows, so the check is that none of the
            // three status colours is there, not that one certain colour is.
            EXPECT_NE(seen.name(), QStringLiteral("#fff8e1"));
            EXPECT_NE(seen.name(), QStringLiteral("#e8f5e9"));
            EXPECT_NE(seen.name(), QStringLiteral("#ffebee"));
        }
    }

    // A selected row shows the selection colour over its status colour.
    dash.table->selectRow(2);
    QApplication::processEvents();
    // The first image is a snapshot and does not follow the selection, so a new one is taken.
    const QImage selected = dash.grab().toImage();
    keep_screenshot(selected, QStringLiteral("dashboard_selected.png"));
    EXPECT_EQ(status_cell_colour(dash, selected, 2).name(), QStringLiteral("#e5f1fb"));
    // The row below is not selected and must keep its status colour, which shows that the
    // selection colour stays within its row.
    EXPECT_EQ(status_cell_colour(dash, selected, 3).name(), QStringLiteral("#e8f5e9"));
}

TEST(DashboardLook, LogViewerScreenshot)
{
    // A plain TEST has no SetUp to clear the log, so lines left by earlier tests are removed here.
    clear_logs();
    log_info("Uygulama başlatıldı. Sürüm 1.0.5");
    log_info("Yeni PDF algılandı: /gelen/etiket.pdf");
    log_error("İş başarısız (etiket.pdf): PDF açılamadı");
    LogViewerDialog dialog;
    dialog.show();
    QApplication::processEvents();
    const QImage shot = dialog.grab().toImage();
    keep_screenshot(shot, QStringLiteral("log_viewer.png"));
    // The view's own white background.
    const QPoint inside = dialog.txt_logs->mapTo(&dialog, QPoint(dialog.txt_logs->width() - 30, dialog.txt_logs->height() - 10));
    // The point lies near the lower right corner of the view, away from the three lines at its
    // top, so it hits background and not text.
    EXPECT_EQ(shot.pixelColor(inside * shot.devicePixelRatio()).name(), QStringLiteral("#ffffff"));
}

// A long queue has buttons for the rows in view, wherever the view is, and only a few more.
TEST(DashboardLook, RowButtonsFollowTheView)
{
    DashboardWidget dash;
    dash.resize(980, 520);
    // Shown before the rows are added, so the viewport has its real size when the table decides
    // which rows are in view.
    dash.show();
    QApplication::processEvents();
    constexpr int ROWS = 500;
    // The number is padded to four digits: 7 gives etiket_0007.pdf, and the last row, 499, gives
    // the etiket_0499.pdf expected at the end.
    for (int i = 0; i < ROWS; ++i)
        dash.add_file_to_queue(QStringLiteral("/gelen/etiket_%1.pdf").arg(i, 4, 10, QLatin1Char('0')));
    QApplication::processEvents();
    // Counts over all 500 rows and not just those near the view, so cells left behind anywhere are
    // included.
    const auto cells = [&] {
        int n = 0;
        for (int row = 0; row < ROWS; ++row)
            n += dash.table->indexWidget(dash.table->model()->index(row, 3)) != nullptr;
        return n;
    };
    // The division drops a partly visible row and the 1 adds it back. With a viewport of 400 and
    // rows of 36, 400 / 36 is 11, so in_view is 12 and the limit below is 12 + 16 + 1 = 29.
    const int in_view = dash.table->viewport()->height() / DashboardWidget::ROW_HEIGHT + 1;
    EXPECT_NE(row_button(dash, 0, QStringLiteral("Yazdır")), nullptr);
    EXPECT_EQ(row_button(dash, ROWS - 1, QStringLiteral("Yazdır")), nullptr);
    EXPECT_LE(cells(), in_view + 2 * 8 + 1);

    dash.table->verticalScrollBar()->setValue(dash.table->verticalScrollBar()->maximum());
    QApplication::processEvents();
    keep_screenshot(dash.grab().toImage(), QStringLiteral("dashboard_scrolled.png"));
    // Row 0 had its button before the scroll. Its absence now shows that buttons are given up when
    // their row leaves the view, not only added for new rows.
    EXPECT_EQ(row_button(dash, 0, QStringLiteral("Yazdır")), nullptr);
    QPushButton* last = row_button(dash, ROWS - 1, QStringLiteral("Yazdır"));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisibleTo(&dash));
    EXPECT_LE(cells(), in_view + 2 * 8 + 1);
    // Connected before the click so that the signal is caught. A button made during scrolling must
    // act on its own row: the signal carries the normalized path and the zero-based row 499.
    QSignalSpy spy(&dash, &DashboardWidget::request_process_file);
    last->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), DashboardWidget::normalize_path(QStringLiteral("/gelen/etiket_0499.pdf")));
    EXPECT_EQ(spy.at(0).at(1).toInt(), ROWS - 1);
}

}  // namespace
}  // namespace velmaris::test
