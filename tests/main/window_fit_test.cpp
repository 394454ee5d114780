// Every window opens inside the screen's available area: a table of screens and scale factors.
// The scale factor and the screen are fixed when the application starts, so each case runs
// this program again in a process of its own, on an offscreen screen of the case's size.
// The tests of this file run on a screen of 1366 x 728 (the work area of 1366 x 768), the
// main window's remembered place below among them.
// Set VELMARIS_SCREENSHOT_DIR to keep a picture of every window in every case.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <memory>

#include "core_logger/logger.h"
#include "main/main_window.h"
#include "modal_answerer.h"
#include "platform_text.h"
#include "ui_common/window_fit.h"
#include "temp_home.h"
#include "ui_dashboard/log_viewer_dialog.h"
#include "ui_settings/settings_dialog.h"
#include "ui_template/template_dialog.h"

namespace {

// The title bar and borders a real system draws around the client area at 100 % (offscreen
// draws almost none): the window must leave room for them.
constexpr int TITLE_BAR = 31;
constexpr int BORDER = 1;
// The taskbar takes this many logical pixels of the screen's height.
constexpr int TASKBAR = 40;

struct ScreenCase {
    int width;   // device pixels
    int height;
    double scale;
};

const ScreenCase CASES[] = {
    {1366, 768, 1.0}, {1366, 768, 1.25}, {1366, 768, 1.5},
    {1920, 1080, 1.0}, {1920, 1080, 1.25}, {1920, 1080, 1.5},
};

QString case_name(const ScreenCase& c)
{
    return QStringLiteral("%1x%2-%3").arg(c.width).arg(c.height).arg(qRound(c.scale * 100));
}

// Checks one shown window; returns what is wrong, empty when it fits.
QString misfit(const char* name, QWidget* window, QSize wanted)
{
    QString problems;
    const QRect area = window->screen()->availableGeometry();
    const QRect client = window->geometry();
    const QRect frame = window->frameGeometry();
    if (!area.contains(frame) || client.width() + 2 * BORDER > area.width() ||
        client.height() + TITLE_BAR + BORDER > area.height())
        problems += QStringLiteral("%1: %2,%3 %4x%5 with a frame is not inside the screen's %6x%7; ")
                        .arg(QString::fromLatin1(name))
                        .arg(frame.x()).arg(frame.y()).arg(client.width()).arg(client.height())
                        .arg(area.width()).arg(area.height());
    // Where the screen has room to spare, the window opens at the size it was made for.
    constexpr int SPARE = 16;
    if (wanted.isValid() && wanted.width() + 2 * BORDER + SPARE <= area.width() &&
        wanted.height() + TITLE_BAR + BORDER + SPARE <= area.height() && client.size() != wanted)
        problems += QStringLiteral("%1: %2x%3 where the screen has room for %4x%5; ")
                        .arg(QString::fromLatin1(name))
                        .arg(client.width()).arg(client.height()).arg(wanted.width()).arg(wanted.height());
    // A window forced below its layout's minimum would cut its content off.
    const QSize minimum = window->minimumSizeHint();
    if (client.width() < minimum.width() || client.height() < minimum.height())
        problems += QStringLiteral("%1: %2x%3 is below its content's minimum %4x%5; ")
                        .arg(QString::fromLatin1(name))
                        .arg(client.width()).arg(client.height()).arg(minimum.width()).arg(minimum.height());
    return problems;
}

void keep_picture(const char* name, QWidget* window)
{
    const QString dir = qEnvironmentVariable("VELMARIS_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    const QString file = QStringLiteral("%1-%2.png").arg(QString::fromLatin1(name), qEnvironmentVariable("VELMARIS_FIT_CASE"));
    window->grab().save(QDir(dir).filePath(file));
}

QString show_and_check(const char* name, QWidget* window, QSize wanted = QSize())
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return QStringLiteral("%1 was not shown; ").arg(QString::fromLatin1(name));
    QTest::qWait(150);  // the template manager fits its page 100 ms after it is shown
    keep_picture(name, window);
    const QString problems = misfit(name, window, wanted);
    window->hide();
    return problems;
}

}  // namespace

// One case, run by the table below in a process of its own.
TEST(WindowFitCase, EveryWindowOpensInsideTheScreen)
{
    if (qEnvironmentVariableIsEmpty("VELMARIS_FIT_CASE"))
        GTEST_SKIP() << "run by WindowFit.EveryWindowInEveryScreenCase";
    QString problems;
    velmaris::MainWindow main_window;
    problems += show_and_check("main-window", &main_window, QSize(980, 620));
    {
        velmaris::SettingsDialog settings(main_window.settings_file, main_window.templates_file, &main_window);
        problems += show_and_check("settings", &settings);
    }
    {
        velmaris::TemplateDialog templates(main_window.templates_file, &main_window);
        problems += show_and_check("template-manager", &templates, QSize(1340, 680));
    }
    {
        velmaris::LogViewerDialog logs(&main_window);
        problems += show_and_check("log-viewer", &logs, QSize(700, 480));
    }
    main_window.show();
    EXPECT_EQ(problems.toStdString(), "");
}

TEST(WindowFit, EveryWindowInEveryScreenCase)
{
    const QString dir = QString::fromStdString(velmaris::test::make_temp_dir("fit"));
    for (const ScreenCase& c : CASES) {
        const QString name = case_name(c);
        SCOPED_TRACE(name.toStdString());
        // The offscreen screen stands for the work area: the screen less the taskbar.
        const int work_height = c.height - static_cast<int>(std::lround(TASKBAR * c.scale));
        const QString config = QDir(dir).filePath(name + QStringLiteral(".json"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"screens\": [{\"name\": \"fit\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                  "\"height\": %2, \"logicalDpi\": 96}]}")
                       .arg(c.width).arg(work_height).toUtf8());
        file.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(c.scale));
        env.insert(QStringLiteral("VELMARIS_FIT_CASE"), name);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WindowFitCase.EveryWindowOpensInsideTheScreen")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    }
}

TEST(MainWindowPlace, ClosingKeepsThePlaceAndTheNextStartOpensThere)
{
    const std::string file = velmaris::get_app_data_dir() + "/window.json";
    std::filesystem::remove(file);
    QRect closed_at;
    {
        velmaris::MainWindow w;
        w.show();
        w.setGeometry(40, 60, 900, 450);
        closed_at = w.geometry();
        velmaris::test::ModalAnswerer answerer;
        answerer.answer(QStringLiteral("Evet"));
        w.close();
    }
    EXPECT_EQ(velmaris::test::read_text_file(file),
              "{\n    \"main_window\": {\n        \"x\": 40,\n        \"y\": 60,\n        \"width\": 900,\n"
              "        \"height\": 450,\n        \"maximized\": false\n    }\n}");
    velmaris::MainWindow again;
    EXPECT_EQ(again.geometry(), closed_at);
    std::filesystem::remove(file);
}

TEST(MainWindowPlace, StoredPlaceIsBroughtInsideTheScreenAsItIsNow)
{
    const std::string file = velmaris::get_app_data_dir() + "/window.json";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Row {
        const char* name;
        const char* stored;
        bool maximized;
        bool default_place;  // the file is not used
    };
    const Row rows[] = {
        {"on a screen that is gone", "{\"main_window\": {\"x\": 5000, \"y\": 3000, \"width\": 900, \"height\": 450}}",
         false, false},
        {"larger than the screen", "{\"main_window\": {\"x\": 0, \"y\": 0, \"width\": 4000, \"height\": 3000}}", false,
         false},
        {"maximized", "{\"main_window\": {\"x\": 10, \"y\": 50, \"width\": 900, \"height\": 450, \"maximized\": true}}",
         true, false},
        {"not JSON", "{\"main_window\": ", false, true},
        {"no size", "{\"main_window\": {\"x\": 10, \"y\": 50}}", false, true},
        {"size zero", "{\"main_window\": {\"x\": 10, \"y\": 50, \"width\": 0, \"height\": 450}}", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        velmaris::test::write_file_bytes(file, row.stored);
        ASSERT_TRUE(velmaris::clear_logs());
        velmaris::MainWindow w;
        EXPECT_TRUE(screen.contains(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y();
        EXPECT_EQ(w.isMaximized(), row.maximized);
        const std::string log = velmaris::test::log_text();
        EXPECT_EQ(log.find("[WARNING] - Pencere konumu okunamadı: ") != std::string::npos, row.default_place) << log;
        if (row.default_place)
            EXPECT_EQ(w.size(), QSize(980, 620).boundedTo(velmaris::usable_screen_area(&w).size()));
    }
    std::filesystem::remove(file);
}
