// The window while a long job runs: it repaints, opens the log viewer and shows page
// progress. CTest runs it under Xvfb on the xcb platform when xvfb-run is installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "core_logger/logger.h"
#include "main/main_window.h"
#include "pdf_fixture.h"
#include "temp_home.h"
#include "wait_until.h"
#include "watch_folders.h"
#include "ui_dashboard/dashboard_widget.h"

namespace fs = std::filesystem;
using velmaris::MainWindow;
using velmaris::test::data_file;
using velmaris::test::json_str;
using velmaris::test::wait_until;

namespace {


// Counts paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Lateness of a 10 ms timer: how long the event loop kept it waiting.
class LoopLatency : public QObject {
public:
    LoopLatency()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_late_ms.push_back(std::max<double>(0.0, (now - m_last) / 1e6 - 10.0));
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double quantile(double q) const
    {
        if (m_late_ms.empty())
            return 0;
        std::vector<double> v = m_late_ms;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    }
    double max() const { return m_late_ms.empty() ? 0 : *std::max_element(m_late_ms.begin(), m_late_ms.end()); }
    std::size_t samples() const { return m_late_ms.size(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    std::vector<double> m_late_ms;
};

}  // namespace

TEST(Responsiveness, WindowRepaintsAndOpensTheLogViewerWhileAHundredPageJobRuns)
{
    const std::string watch = velmaris::test::make_temp_dir("watch");
    const std::string out = velmaris::test::make_temp_dir("out");
    velmaris::test::write_simple_pdf(watch + "/uzun.pdf", 100, 420, 595);  // A5 pages: 3500 x 4958 px each
    velmaris::test::write_file_bytes(velmaris::get_app_data_dir() + "/settings.json",
                                     "{\"watch_folder\": " + json_str(watch) + ", \"output_folder\": " + json_str(out) +
                                         ", \"mode\": \"auto\", \"active_template\": \"Kargo\"}");
    velmaris::test::write_file_bytes(
        velmaris::get_app_data_dir() + "/templates.json",
        "{\"Kargo\": {\"rectangles\": [{\"x\": 0.1, \"y\": 0.1, \"width\": 0.5, \"height\": 0.4}]}}");

    MainWindow w;
    w.show();
    LoopLatency latency;
    const QString source = velmaris::DashboardWidget::normalize_path(QString::fromStdString(watch + "/uzun.pdf"));
    const auto row_status = [&] { return w.dashboard->row_status(w.dashboard->find_row_by_path(source)); };
    const auto running = [&] { return row_status() == QStringLiteral("İşleniyor..."); };
    ASSERT_TRUE(wait_until([&] {
        return running() && w.lbl_status->text().startsWith(QStringLiteral("İşleniyor: uzun.pdf - sayfa ")) &&
            !w.lbl_status->text().endsWith(QStringLiteral(" 0/100"));
    }, 60000)) << w.lbl_status->text().toStdString();
    EXPECT_TRUE(w.bar_job_progress->isVisible());
    EXPECT_EQ(w.bar_job_progress->maximum(), 100);
    ASSERT_TRUE(running());

    // A resize is painted at once, and the log viewer opens at once. The bounds only tell a
    // window that answers from one that waits for the job (on a busy machine either may take
    // a few hundred ms); the figures are printed below.
    constexpr int answer_ms = 2000;
    PaintCounter counter;
    w.centralWidget()->installEventFilter(&counter);
    QElapsedTimer t;
    t.start();
    w.resize(760, 540);
    ASSERT_TRUE(wait_until([&] { return counter.paints > 0; }, answer_ms)) << "no repaint within 2 s";
    const qint64 repaint_ms = t.elapsed();
    EXPECT_TRUE(running());

    // The log viewer closes again from its own event loop.
    qint64 viewer_ms = -1;
    QTimer poll;
    QElapsedTimer since_click;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            viewer_ms = since_click.elapsed();
            poll.stop();
            dialog->reject();
        } else if (since_click.elapsed() > 5000) {
            poll.stop();
        }
    });
    poll.start(1);
    since_click.start();
    QTest::mouseClick(w.dashboard->btn_logs, Qt::LeftButton);
    ASSERT_GE(viewer_ms, 0) << "the log viewer did not open";
    EXPECT_LT(viewer_ms, answer_ms);
    EXPECT_TRUE(running());

    // From the last page's report to the row's final status (the PDF is written in between).
    QElapsedTimer since_last_page;
    ASSERT_TRUE(wait_until([&] {
        if (!since_last_page.isValid() && w.lbl_status->text().endsWith(QStringLiteral(" - sayfa 100/100")))
            since_last_page.start();
        return !running();
    }, 180000));
    const qint64 last_page_to_status_ms = since_last_page.isValid() ? since_last_page.elapsed() : -1;
    latency.stop();
    EXPECT_EQ(row_status(), QStringLiteral("Yazdırıldı (Sanal PDF)"));
    EXPECT_TRUE(fs::exists(out + "/CROPPED_uzun.pdf"));
    EXPECT_FALSE(w.bar_job_progress->isVisible());
    std::printf("[ figures  ] platform %s: repaint after resize %lld ms, log viewer open %lld ms, "
                "last page to final status %lld ms, event-loop lateness during the job: max %.1f ms, p99 %.1f ms "
                "(%zu samples)\n",
                qPrintable(QGuiApplication::platformName()), static_cast<long long>(repaint_ms),
                static_cast<long long>(viewer_ms), static_cast<long long>(last_page_to_status_ms), latency.max(), latency.quantile(0.99), latency.samples());
}
