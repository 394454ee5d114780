#include <cstdlib>
#include <memory>

#include <QGraphicsScene>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

#include "code_fixtures.h"
#include "core_printer/printer_manager.h"
#include "core_store/stored_files.h"
#include "recording_print_system.h"
#include "temp_home.h"
#include "template_fixture.h"
#include "ui_template/label_preview_panel.h"
#include "ui_template/resizable_crop_rect.h"
#include "ui_template/template_widget.h"

namespace velmaris {
namespace {

using test::crop_rects;
using test::drag_on_view;

class LabelPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::make_temp_dir("preview");
        // A carrier-like label: a Code 128 with anti-aliased bars (320 x 220 pt; 667 x 458
        // scene units at the canvas's 150 dpi, the code about 50 to 530 across and 167 to
        // 292 down).
        sample = dir + "/sample.pdf";
        test::write_fixture_pdf(sample, {test::code_label_page({{Symbology::code128, "JJD0001234567", 5}})});
        widget = std::make_unique<TemplateWidget>(QString::fromStdString(dir + "/templates.json"),
                                                  QString::fromStdString(dir + "/settings.json"));
        widget->resize(1340, 680);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        widget->choose_sample_pdf = [this](QWidget*) { return QString::fromStdString(sample); };
        widget->load_sample_pdf();
    }

    QString codes() const { return widget->preview_panel->lbl_preview_codes->text(); }
    QString verdict() const { return widget->preview_panel->lbl_preview_verdict->text(); }
    // Waits until the preview shows `text` among its codes (the preview follows after a pause).
    bool codes_show(const QString& text) const
    {
        return QTest::qWaitFor([&] { return codes().contains(text); }, 10000);
    }

    std::string dir, sample;
    std::unique_ptr<TemplateWidget> widget;
};

TEST_F(LabelPreviewTest, WarnsWhenAFrameCutsThroughACode)
{
    // The code's bars lie about 53 to 215 across and 169 to 290 down (scene units).
    struct Row {
        const char* name;
        QPointF from, to;
        const char* warning;  // "": none shown
    };
    const Row rows[] = {
        {"frame around the code", {20, 130}, {640, 330}, ""},
        {"frame ends in the middle of the bars", {20, 130}, {130, 330},
         "⚠ Çerçeve bir barkodu kesiyor\nÇerçeve 1: Code 128 'JJD0001234567'"},
        {"bars cut shorter still scan", {20, 230}, {640, 330}, ""},
    };
    QLabel* warning = widget->preview_panel->lbl_frame_cut;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        widget->clear_drawn_rectangles();
        drag_on_view(widget->graphics_view, row.from, row.to);
        const bool shown = *row.warning != '\0';
        QTest::qWaitFor([&] { return warning->isVisibleTo(widget.get()) == shown; }, 5000);
        QTest::qWait(400);  // the preview follows after a pause: let the last one run
        EXPECT_EQ(warning->isVisibleTo(widget.get()), shown);
        if (shown) {
            EXPECT_EQ(warning->text(), QString::fromUtf8(row.warning));
            if (const char* shots = std::getenv("VELMARIS_SCREENSHOT_DIR"))
                widget->grab().save(QString::fromUtf8(shots) + QStringLiteral("/template_frame_cut.png"));
        }
    }
}

TEST_F(LabelPreviewTest, FollowsDrawingSelectingAndMovingWithCodesAndVerdict)
{
    EXPECT_TRUE(codes_show(QStringLiteral("Önizleme için bir çerçeve çizin veya seçin.")));

    // Drawn over the code: the label, its code and the verdict.
    drag_on_view(widget->graphics_view, QPointF(20, 130), QPointF(640, 330));
    ASSERT_TRUE(codes_show(QStringLiteral("Code 128: JJD0001234567"))) << codes().toStdString();
    EXPECT_FALSE(widget->preview_panel->lbl_preview_image->pixmap().isNull());
    EXPECT_FALSE(verdict().isEmpty());
    EXPECT_TRUE(verdict().startsWith(QStringLiteral("Barkod denetimi: "))) << verdict().toStdString();
    EXPECT_FALSE(codes().contains(QStringLiteral("okunmuyor")));

    if (const char* shots = std::getenv("VELMARIS_SCREENSHOT_DIR")) {
        QTest::qWait(300);  // the panel's new layout first
        widget->grab().save(QString::fromUtf8(shots) + QStringLiteral("/template_preview.png"));
    }

    // A second rectangle comes second in the template; selected, it shows that it has no code.
    drag_on_view(widget->graphics_view, QPointF(20, 350), QPointF(300, 440));
    const QList<ResizableCropRect*> rects = crop_rects(widget->scene);
    ASSERT_EQ(rects.size(), 2);
    rects[1]->setSelected(true);
    ASSERT_TRUE(codes_show(QStringLiteral("Barkod bulunamadı."))) << codes().toStdString();
    EXPECT_EQ(verdict(), QStringLiteral("Barkod denetimi: etikette okunan barkod yok."));

    // Selecting the first one shows it again.
    widget->scene->clearSelection();
    rects[0]->setSelected(true);
    ASSERT_TRUE(codes_show(QStringLiteral("Code 128: JJD0001234567"))) << codes().toStdString();

    // Moved off the code, it shows no code.
    rects[0]->setPos(0, 200);
    ASSERT_TRUE(codes_show(QStringLiteral("Barkod bulunamadı."))) << codes().toStdString();
}

// With a printer chosen, the label is shown as that printer gets it: at its resolution and
// placed size, the resolution named; the PDF output names 600 dpi.
TEST_F(LabelPreviewTest, ShowsTheLabelAsTheSelectedPrinterGetsIt)
{
    auto device = std::make_shared<test::RecordingPrintSystem>();
    device->printers = {"Etiket Yazıcısı"};
    device->portrait_metrics = {812, 1218, 203, 203};  // 4 x 6 in at 203 dpi
    PrinterManager::set_print_system_for_testing(device);
    SettingsRecord settings;
    settings.selected_printer = "Etiket Yazıcısı";
    settings.print_scaling = PrintScaling::Actual;
    write_settings_file(dir + "/settings.json", settings);

    const QString target = QStringLiteral("Yazıcıya giden hali: Etiket Yazıcısı, 203x203 dpi, ");
    drag_on_view(widget->graphics_view, QPointF(20, 130), QPointF(640, 330));
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->preview_panel->lbl_preview_target->text().startsWith(target); },
                                10000))
        << widget->preview_panel->lbl_preview_target->text().toStdString();
    ASSERT_TRUE(codes_show(QStringLiteral("Code 128: JJD0001234567"))) << codes().toStdString();
    // Actual size: a third of the 600 dpi label's pixels each way (203 / 600), by truncation.
    const QStringList size = widget->preview_panel->lbl_preview_target->text().mid(target.size()).split(QLatin1Char(' '));
    ASSERT_GE(size.size(), 3);
    EXPECT_NEAR(size[0].toInt(), 620 * 4 * 203 / 600, 3);
    EXPECT_NEAR(size[2].toInt(), 200 * 4 * 203 / 600, 3);
    EXPECT_FALSE(widget->preview_panel->lbl_preview_image->pixmap().isNull());
    if (const char* shots = std::getenv("VELMARIS_SCREENSHOT_DIR")) {
        QTest::qWait(300);
        widget->grab().save(QString::fromUtf8(shots) + QStringLiteral("/template_preview_printer.png"));
    }

    // The PDF output: 600 dpi.
    settings.selected_printer = "VIRTUAL_PDF";
    write_settings_file(dir + "/settings.json", settings);
    const QList<ResizableCropRect*> rects = crop_rects(widget->scene);
    ASSERT_EQ(rects.size(), 1);
    rects[0]->setPos(1, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return widget->preview_panel->lbl_preview_target->text().startsWith(QStringLiteral("Sanal PDF çıktısı: 600 dpi")); },
        10000))
        << widget->preview_panel->lbl_preview_target->text().toStdString();
    PrinterManager::set_print_system_for_testing(nullptr);
}

TEST_F(LabelPreviewTest, VerdictTexts)
{
    GuardVerdict v;
    EXPECT_EQ(guard_verdict_text(v), QStringLiteral("Barkod denetimi: etikette okunan barkod yok."));
    v.outcome = GuardOutcome::sharpening_off;
    EXPECT_EQ(guard_verdict_text(v), QStringLiteral("Barkod denetimi: barkodlar netleştirme kapatılarak korunuyor."));
    v.outcome = GuardOutcome::unreadable;
    EXPECT_TRUE(guard_verdict_text(v).contains(QStringLiteral("Barkod Uyarısı")));
}

}  // namespace
}  // namespace velmaris
