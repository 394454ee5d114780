// A label that loses a code, through the real main window: an amber row, a status line that
// names the file and the code, one warning box, and the queue going on while it is open.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBrush>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "code_fixtures.h"
#include "main/main_window.h"
#include "pdf_fixture.h"
#include "temp_home.h"
#include "ui_common/qt_text.h"
#include "ui_dashboard/dashboard_widget.h"
#include "wait_until.h"
#include "watch_folders.h"

namespace fs = std::filesystem;
using namespace velmaris;
using velmaris::test::CodeSpec;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A box seen on the window, and what stood around it when it came up.
struct SeenWarning {
    QString title, text, status_line;
    bool next_done_while_open = false;
};

}  // namespace

TEST(BarcodeWarning, AmberRowStatusLineAndOneBoxWhileTheQueueGoesOn)
{
    struct Case {
        const char* name;
        std::vector<CodeSpec> codes;
        RelativeRect frame;
        const char* status_line;  // also the box's line naming the code
    };
    const Case cases[] = {
        {"code faded past reading once thresholded", {{Symbology::code128, "JJD0001234567", 5, false, 0.85}},
         {0.0, 0.0, 1.0, 1.0}, "Barkod okunamıyor: uyari.pdf sayfa 1 etiket 1"},
        {"code cut through by the frame", {{Symbology::code128, "JJD0001234567", 5}}, {0.0, 0.0, 0.22, 1.0},
         "Çerçeve bir barkodu kesiyor (uyari.pdf, sayfa 1, çerçeve 1): Code 128 'JJD0001234567'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Folders f;
        const std::string warned = f.watch + "/uyari.pdf";
        const std::string next = f.watch + "/sonraki.pdf";
        test::write_fixture_pdf(warned, {test::code_label_page(c.codes)});
        test::write_simple_pdf(next, 3);
        for (const std::string& p : {warned, next})
            fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(1));
        test::write_settings(f, "manual");
        char rect[160];
        std::snprintf(rect, sizeof rect, "{\"x\": %.2f, \"y\": %.2f, \"width\": %.2f, \"height\": %.2f}", c.frame.x,
                      c.frame.y, c.frame.width, c.frame.height);
        test::write_templates(std::string("{\"Kargo\": {\"rectangles\": [") + rect + "]}}");
        MainWindow w;
        w.show();
        ASSERT_TRUE(test::wait_until([&] { return w.is_idle(); }, 20000));
        const auto row_of = [&](const std::string& p) {
            return w.dashboard->find_row_by_path(DashboardWidget::normalize_path(to_qstring(p)));
        };
        const auto done = [&](const std::string& p) {
            return w.dashboard->row_status(row_of(p)).startsWith(QStringLiteral("Yazdırıldı"));
        };

        // Each box is answered once the next file's job is done, or after 30 s.
        QList<SeenWarning> seen;
        QPointer<QWidget> last;
        QElapsedTimer open_for;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (box != last) {
                last = box;
                open_for.start();
                seen.append({box->windowTitle(), box->text(), w.lbl_status->text()});
                // The next file is asked for while the box is open.
                w.dashboard->on_print_single_clicked(DashboardWidget::normalize_path(to_qstring(next)));
            }
            if (!done(next) && open_for.elapsed() < 30000)
                return;
            seen.last().next_done_while_open = done(next);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Tamam"))
                    b->click();
        });
        answer.start();
        w.dashboard->on_print_single_clicked(DashboardWidget::normalize_path(to_qstring(warned)));
        ASSERT_TRUE(test::wait_until([&] { return w.is_idle() && !QApplication::activeModalWidget(); }, 60000));
        // A box that would come late still has its chance to show.
        test::wait_until([] { return false; }, 300);
        answer.stop();

        const int row = row_of(warned);
        EXPECT_EQ(w.dashboard->row_status(row), QStringLiteral("Yazdırıldı (Sanal PDF) - Barkod Uyarısı"));
        const QColor amber =
            qvariant_cast<QBrush>(w.dashboard->table->model()->index(row, 2).data(Qt::BackgroundRole)).color();
        EXPECT_EQ(amber, QColor(QStringLiteral("#ffe0b2")));
        EXPECT_EQ(w.dashboard->row_status(row_of(next)), QStringLiteral("Yazdırıldı (Sanal PDF)"));
        ASSERT_EQ(seen.size(), 1) << "one box for the file, none for the next";
        EXPECT_EQ(seen[0].title, QStringLiteral("Barkod Uyarısı"));
        EXPECT_EQ(seen[0].text, QStringLiteral("Bir etiketin barkodu yazdırıldığı gibi okunmayabilir:\n") +
                                    QString::fromUtf8(c.status_line));
        EXPECT_EQ(seen[0].status_line, QString::fromUtf8(c.status_line));
        EXPECT_TRUE(seen[0].next_done_while_open) << "the next file waited for the box";
    }
}
