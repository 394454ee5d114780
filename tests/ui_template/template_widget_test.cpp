/*
 * Drives the template manager's widget as an operator would: drawing frames, naming, saving,
 * switching and deleting templates, and loading a sample PDF. Tests write the JSON files first,
 * then build the widget, act on its members and compare three things: the canvas, the list and the
 * file read back from disk. Frames are stored as fractions of the page, so many checks divide
 * scene units by the blank page's 595 x 842. Message boxes are answered from a queue that must be
 * filled before the action that raises them. The has_unsaved_changes flag decides whether a switch
 * asks first.
 */
#include <algorithm>
#include <filesystem>
#include <memory>

#include <QComboBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "modal_answerer.h"
#include "ui_template/resizable_crop_rect.h"
#include "core_logger/logger.h"
#include "core_store/stored_files.h"
#include "core_types/utf8_path.h"
#include "temp_home.h"
#include "template_fixture.h"
#include "write_failure.h"
#include "ui_template/template_graphics_view.h"
#include "ui_template/template_widget.h"

namespace velmaris {
namespace {

using test::crop_rects;
using test::drag_on_view;
using test::ModalAnswerer;
using test::write_text_file;

// Two templates: A with one rectangle, B with two.
constexpr const char* TWO_TEMPLATES = R"({
    "A": {"rectangles": [{"x": 0.1, "y": 0.1, "width": 0.2, "height": 0.2}], "canvas_width": 595, "canvas_height": 842},
    "B": {"rectangles": [{"x": 0.5, "y": 0.5, "width": 0.25, "height": 0.25},
                         {"x": 0.0, "y": 0.0, "width": 0.5, "height": 0.5}], "canvas_width": 1240, "canvas_height": 1754}
})";

// Holds the paths and the widget but does not build it, so that a test can put files in place
// before make_widget. The parameterized suites below derive from it to reuse these helpers.
class TemplateWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::make_temp_dir("tmpl");
        templates_path = QString::fromStdString(dir + "/templates.json");
        settings_path = QString::fromStdString(dir + "/settings.json");
    }

    TemplateWidget* make_widget()
    {
        // A second call replaces the widget; the new one is built from the files before the old
        // one is destroyed.
        widget = std::make_unique<TemplateWidget>(templates_path, settings_path);
        widget->resize(1000, 700);
        widget->show();
        // EXPECT and not ASSERT: an ASSERT needs a function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        return widget.get();
    }

    void draw(QPointF a, QPointF b) { drag_on_view(widget->graphics_view, a, b); }

    TemplatesTable stored() const
    {
        // Goes to the disk and not to templates_data, which can hold changes that failed to be
        // written.
        const TemplatesReadResult r = read_templates_file(templates_path.toStdString());
        EXPECT_EQ(r.status, ReadStatus::Ok) << r.error;
        return r.table;
    }

    // Gives the texts as shown, including the mark on the active template; the bare name comes
    // from selected_template().
    QStringList combo_entries() const
    {
        QStringList out;
        for (int i = 0; i < widget->cmb_templates->count(); ++i)
            out << widget->cmb_templates->itemText(i);
        return out;
    }

    std::string dir;
    QString templates_path;
    QString settings_path;
    std::unique_ptr<TemplateWidget> widget;
};

TEST_F(TemplateWidgetTest, WithoutTemplatesFileOnlyPlaceholderAndBlankPage)
{
    make_widget();
    EXPECT_EQ(combo_entries(), QStringList({"-- Yeni Şablon Çiz --"}));
    EXPECT_EQ(widget->selected_template(), QString());
    // The blank page is A4 in points, so one scene unit is 1/72 in until a sample is loaded.
    EXPECT_EQ(widget->page_w_px, 595);
    EXPECT_EQ(widget->page_h_px, 842);
    // Asserted because the checks below dereference it.
    ASSERT_NE(widget->default_page_bg_item, nullptr);
    EXPECT_EQ(widget->default_page_bg_item->rect(), QRectF(0, 0, 595, 842));
    EXPECT_EQ(widget->default_page_bg_item->brush().color(), QColor("#ffffff"));
    EXPECT_EQ(widget->default_page_bg_item->pen().style(), Qt::DashLine);
    EXPECT_EQ(widget->default_page_bg_item->pen().color(), QColor("#cccccc"));
    EXPECT_EQ(widget->scene->sceneRect(), QRectF(0, 0, 595, 842));
    // The page is drawn either by the blank background or by the sample's picture; loading a
    // sample makes the first pointer null and sets this one.
    EXPECT_EQ(widget->loaded_pixmap_item, nullptr);
    EXPECT_TRUE(widget->txt_template_name->text().isEmpty());
    EXPECT_EQ(widget->lbl_rect_count->text(), QStringLiteral("Çizilen Çerçeve Sayısı: 0"));
    EXPECT_FALSE(widget->has_unsaved_changes);
    // Opening the widget must not create the file; the first save does.
    EXPECT_FALSE(std::filesystem::exists(templates_path.toStdString()));
}

TEST_F(TemplateWidgetTest, CaptionsAndObjectNames)
{
    make_widget();
    EXPECT_EQ(widget->btn_load_sample_pdf->text(), QStringLiteral("Örnek PDF Seç"));
    EXPECT_EQ(widget->lbl_pdf_info->text(), QStringLiteral("Henüz örnek PDF yüklenmedi.\n(Varsayılan A4 tuval kullanılıyor)"));
    EXPECT_EQ(widget->lbl_pdf_info->objectName(), QStringLiteral("hintLabel"));
    EXPECT_EQ(widget->txt_template_name->placeholderText(), QStringLiteral("Örn: Trendyol Kargo 10x15"));
    EXPECT_EQ(widget->btn_new_template->text(), QStringLiteral("Yeni Şablon Oluştur"));
    EXPECT_EQ(widget->btn_delete_selected_rect->text(), QStringLiteral("Seçili Çerçeveyi Sil"));
    EXPECT_EQ(widget->btn_delete_selected_rect->objectName(), QStringLiteral("dangerButton"));
    EXPECT_EQ(widget->btn_clear_all_rects->text(), QStringLiteral("Tüm Çerçeveleri Temizle"));
    EXPECT_EQ(widget->btn_save_template->text(), QStringLiteral("Şablonu Kaydet"));
    EXPECT_EQ(widget->btn_save_template->objectName(), QStringLiteral("primaryButton"));
    EXPECT_EQ(widget->btn_delete_template->text(), QStringLiteral("Şablonu Sil"));
    EXPECT_EQ(widget->btn_delete_template->objectName(), QStringLiteral("dangerButton"));
    EXPECT_EQ(widget->btn_zoom_in->text(), QStringLiteral("Yakınlaştır (+)"));
    EXPECT_EQ(widget->btn_zoom_out->text(), QStringLiteral("Uzaklaştır (-)"));
    EXPECT_EQ(widget->btn_zoom_fit->text(), QStringLiteral("Sayfaya Sığdır"));
    EXPECT_EQ(widget->btn_zoom_reset->text(), QStringLiteral("Sıfırla %100"));
    EXPECT_EQ(widget->graphics_view->styleSheet(),
              QStringLiteral("background-color: #2b2b2b; border: 1px solid #dcdcdc; border-radius: 4px;"));

    QStringList labels;
    // Captions without a member of their own are looked up among the child labels at whatever
    // depth.
    for (QLabel* l : widget->findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Mevcut Şablonlar:")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Şablon Adı:")));
    EXPECT_TRUE(labels.contains(
        QStringLiteral("💡 İpucu: Sol tık basılı tutarak etiket alanını çizin. Fare tekerleği ile yakınlaştırın.")));

    widget->btn_zoom_reset->click();
    widget->btn_zoom_in->click();
    widget->btn_zoom_out->click();
    // From 100 %, one step in and one step out end at 0.96 and not at 1: the steps are factors
    // that do not cancel out, so going back to 100 % takes the reset button.
    EXPECT_NEAR(widget->graphics_view->transform().m11(), 0.96, 1e-12);
}

// One way the settings file can name, or fail to name, the template shown first.
struct PreselectCase {
    // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores,
    // so no spaces here.
    const char* name;
    const char* settings;  // nullptr: no settings file
    const char* expected;
};

class PreselectTest : public TemplateWidgetTest, public ::testing::WithParamInterface<PreselectCase> {};

TEST_P(PreselectTest, ActiveTemplateOrTheFirstOfTheFile)
{
    write_text_file(templates_path, TWO_TEMPLATES);
    if (GetParam().settings)
        write_text_file(settings_path, GetParam().settings);
    make_widget();

    const QString expected = QString::fromUtf8(GetParam().expected);
    EXPECT_EQ(widget->selected_template(), expected);
    EXPECT_EQ(widget->txt_template_name->text(), expected);
    // The count tells the templates apart: A holds one rectangle and B two.
    EXPECT_EQ(crop_rects(widget->scene).size(), expected == "A" ? 1 : 2);
    EXPECT_EQ(widget->lbl_rect_count->text(),
              QStringLiteral("Çizilen Çerçeve Sayısı: %1").arg(expected == "A" ? 1 : 2));
    EXPECT_FALSE(widget->has_unsaved_changes);
}

// Four of the five rows fall back to A, the first in the file: an unknown name, a missing key,
// unreadable JSON and no file at all. None of them may leave the canvas on the placeholder.
INSTANTIATE_TEST_SUITE_P(
    Settings, PreselectTest,
    ::testing::Values(PreselectCase{"active_names_second", R"({"active_template": "B"})", "B"},
                      PreselectCase{"active_names_unknown", R"({"active_template": "Silinmiş"})", "A"},
                      PreselectCase{"active_missing", R"({"mode": "auto"})", "A"},
                      PreselectCase{"settings_unreadable", "{ bozuk", "A"},
                      PreselectCase{"no_settings_file", nullptr, "A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TemplateWidgetTest, RestoredRectanglesSitAtFractionsOfThePage)
{
    // Two kinds of gaps: a rectangle without a size, and a record without a rectangle list.
    write_text_file(templates_path, R"({"A": {"rectangles": [{"x": 0.5, "y": 0.25}]}, "Boş": {}})");
    make_widget();
    auto rects = crop_rects(widget->scene);
    ASSERT_EQ(rects.size(), 1);
    // Missing width and height stand for the whole page.
    EXPECT_EQ(rects[0]->rect(), QRectF(297.5, 210.5, 595, 842));
    // The place lies in rect() and pos() starts at zero. A later move may change pos() alone, so
    // the place on the page is the two together.
    EXPECT_EQ(rects[0]->pos(), QPointF(0, 0));

    widget->cmb_templates->setCurrentIndex(2);  // a record without rectangles
    EXPECT_TRUE(crop_rects(widget->scene).isEmpty());
    EXPECT_EQ(widget->lbl_rect_count->text(), QStringLiteral("Çizilen Çerçeve Sayısı: 0"));
    EXPECT_EQ(widget->txt_template_name->text(), QStringLiteral("Boş"));
    EXPECT_FALSE(widget->has_unsaved_changes);
}

TEST_F(TemplateWidgetTest, AbsurdHandEditedFractionsStayDrawable)
{
    // Fractions are limited to 1000 pages either way when restored: 1e300 becomes 1000 x 595 =
    // 595000 and -1e300 becomes -1000 x 842 = -842000, while the height 2 is within range and
    // gives 1684.
    write_text_file(templates_path, R"({"A": {"rectangles": [{"x": 1e300, "y": -1e300, "width": 1e300, "height": 2}]}})");
    make_widget();
    const auto rects = crop_rects(widget->scene);
    ASSERT_EQ(rects.size(), 1);
    // Far off the page, but finite: the scene and the caption keep working.
    EXPECT_EQ(rects[0]->rect(), QRectF(595000, -842000, 595000, 1684));
    // Millimetres come from points: 595000 x 25.4 / 72 = 209902.8 and 1684 x 25.4 / 72 = 594.1,
    // written with a decimal comma.
    EXPECT_EQ(rects[0]->text_item->toPlainText(), QStringLiteral("Etiket 1 (209902,8 x 594,1 mm)"));
    const RelativeRectList rel = widget->get_drawn_rectangles_relative();
    ASSERT_EQ(rel.size(), 1u);
    // Reading back limits the values to 0..1: x 1000 becomes 1, y -1000 becomes 0, and the height
    // 2 becomes 1. The huge numbers therefore do not reach the file again.
    EXPECT_EQ(rel[0], (RelativeRect{1.0, 0.0, 1.0, 1.0}));
}

TEST_F(TemplateWidgetTest, SaveStoresTheShownOrderAndKeepsItThroughAReload)
{
    make_widget();
    ModalAnswerer answers;
    draw(QPointF(10, 10), QPointF(110, 60));    // A
    EXPECT_EQ(widget->lbl_rect_count->text(), QStringLiteral("Çizilen Çerçeve Sayısı: 1"));
    draw(QPointF(10, 100), QPointF(110, 160));  // B
    draw(QPointF(10, 200), QPointF(110, 260));  // C
    EXPECT_EQ(widget->lbl_rect_count->text(), QStringLiteral("Çizilen Çerçeve Sayısı: 3"));
    // 10 units wide but 100 high: one short side is enough for the frame to be dropped.
    draw(QPointF(300, 300), QPointF(310, 400));  // too narrow: dropped, count unchanged
    EXPECT_EQ(widget->lbl_rect_count->text(), QStringLiteral("Çizilen Çerçeve Sayısı: 3"));
    EXPECT_TRUE(widget->has_unsaved_changes);

    // The spaces around the name are there on purpose; the message, the file and the list must
    // have it without them.
    widget->txt_template_name->setText(QStringLiteral("  Kargo Çıktısı "));
    answers.answer("Tamam");
    widget->save_template();
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Başarılı"));
    EXPECT_EQ(answers.seen()[0].text, QStringLiteral("'Kargo Çıktısı' şablonu başarıyla kaydedildi!"));
    EXPECT_EQ(answers.seen()[0].icon, QStringLiteral("information"));

    TemplatesTable table = stored();
    ASSERT_EQ(table.names(), std::vector<std::string>({"Kargo Çıktısı"}));
    const TemplateRecord* rec = table.find("Kargo Çıktısı");
    // Asserted before the elements are indexed.
    ASSERT_EQ(rec->rectangles.size(), 3u);
    // The frames differ in y alone, so y identifies them: 10, 100 and 200 units down a page of
    // 842.
    EXPECT_DOUBLE_EQ(rec->rectangles[0].y, 10.0 / 842);   // A
    EXPECT_DOUBLE_EQ(rec->rectangles[1].y, 100.0 / 842);  // B
    EXPECT_DOUBLE_EQ(rec->rectangles[2].y, 200.0 / 842);  // C
    EXPECT_DOUBLE_EQ(rec->rectangles[0].x, 10.0 / 595);
    EXPECT_DOUBLE_EQ(rec->rectangles[0].width, 100.0 / 595);
    EXPECT_DOUBLE_EQ(rec->rectangles[0].height, 50.0 / 842);
    // The record also keeps the size of the page the frames were drawn on, here the blank A4.
    EXPECT_EQ(rec->canvas_width, 595);
    EXPECT_EQ(rec->canvas_height, 842);

    // The new entry is selected and the canvas reloaded from the saved list.
    EXPECT_EQ(combo_entries(), QStringList({"-- Yeni Şablon Çiz --", "Kargo Çıktısı"}));
    EXPECT_EQ(widget->selected_template(), QStringLiteral("Kargo Çıktısı"));
    EXPECT_EQ(widget->txt_template_name->text(), QStringLiteral("Kargo Çıktısı"));
    // The flag is cleared by the time the saved entry is selected, and so the reload raised no
    // question: the success box was the one box seen.
    EXPECT_FALSE(widget->has_unsaved_changes);
    const auto reloaded = crop_rects(widget->scene);
    ASSERT_EQ(reloaded.size(), 3);
    // The bottom-most item carries number 1, so numbering follows the order of drawing.
    EXPECT_TRUE(reloaded[0]->text_item->toPlainText().startsWith(QStringLiteral("Etiket 1 ")));
    // Compared with a tolerance, since 10 / 842 x 842 need not give exactly 10 in floating point.
    EXPECT_NEAR(reloaded[0]->rect().y(), 10.0, 1e-9);

    // A second round trip. A scene lists its items top-most first by default, so a save that took
    // that order would turn the list round at each save, which this second save brings to light.
    answers.answer("Tamam");
    widget->save_template();
    // rec points into table, so it has to be looked up again after the table is replaced; the
    // former pointer is no longer valid.
    rec = (table = stored()).find("Kargo Çıktısı");
    ASSERT_EQ(rec->rectangles.size(), 3u);
    EXPECT_DOUBLE_EQ(rec->rectangles[0].y, 10.0 / 842);   // A
    EXPECT_DOUBLE_EQ(rec->rectangles[1].y, 100.0 / 842);  // B
    EXPECT_DOUBLE_EQ(rec->rectangles[2].y, 200.0 / 842);  // C
}

TEST_F(TemplateWidgetTest, SaveAppendsNewNamesAndReplacesExistingInPlace)
{
    // The odd canvas sizes serve as marks: a record saved from the canvas gets 595 x 842, and one
    // merely written back keeps its own.
    write_text_file(templates_path, R"({"A": {"rectangles": [{}], "canvas_width": 11, "canvas_height": 22},
                                        "C": {"rectangles": [{}], "canvas_width": 33, "canvas_height": 44}})");
    make_widget();
    ModalAnswerer answers;
    // Leaves A, which was selected on opening, so that the new frame does not join A's. With no
    // changes made, no question comes.
    widget->start_new_template();
    draw(QPointF(50, 50), QPointF(150, 150));
    widget->txt_template_name->setText("B");
    answers.answer("Tamam");
    widget->save_template();
    // A new name goes to the end and is not sorted in, so B comes after C.
    EXPECT_EQ(stored().names(), std::vector<std::string>({"A", "C", "B"}));
    EXPECT_EQ(combo_entries(), QStringList({"-- Yeni Şablon Çiz --", "A", "C", "B"}));

    widget->cmb_templates->setCurrentIndex(1);  // A, no unsaved changes: no question
    EXPECT_EQ(answers.seen().size(), 1);
    answers.answer("Tamam");
    widget->save_template();
    const TemplatesTable table = stored();
    EXPECT_EQ(table.names(), std::vector<std::string>({"A", "C", "B"}));
    // 11 before: saving A again replaces its record with the current page's size, but A keeps its
    // first place.
    EXPECT_EQ(table.find("A")->canvas_width, 595);
    EXPECT_EQ(table.find("C")->canvas_width, 33);  // untouched records are written back as read
    EXPECT_EQ(table.find("C")->canvas_height, 44);
    EXPECT_EQ(widget->selected_template(), QStringLiteral("A"));
}

// A drag in scene units and the fractions the file must hold for it afterwards. The corners may
// lie outside the page.
struct FractionCase {
    const char* name;
    QPointF from;
    QPointF to;
    RelativeRect stored;
};

class StoredFractionTest : public TemplateWidgetTest, public ::testing::WithParamInterface<FractionCase> {};

TEST_P(StoredFractionTest, EachValueClampedOnItsOwn)
{
    make_widget();
    ModalAnswerer answers;
    draw(GetParam().from, GetParam().to);
    widget->txt_template_name->setText("T");
    answers.answer("Tamam");
    widget->save_template();

    const TemplatesTable table = stored();
    // Asserted first, because find() is dereferenced below.
    ASSERT_TRUE(table.contains("T"));
    ASSERT_EQ(table.find("T")->rectangles.size(), 1u);
    const RelativeRect r = table.find("T")->rectangles[0];
    const RelativeRect e = GetParam().stored;
    // Compared field by field, so that a failure names the value that is off.
    EXPECT_DOUBLE_EQ(r.x, e.x);
    EXPECT_DOUBLE_EQ(r.y, e.y);
    EXPECT_DOUBLE_EQ(r.width, e.width);
    EXPECT_DOUBLE_EQ(r.height, e.height);

    // Reloaded from the file's fractions (the save selected the new entry).
    const auto rects = crop_rects(widget->scene);
    ASSERT_EQ(rects.size(), 1);
    EXPECT_NEAR(rects[0]->rect().x(), e.x * 595, 1e-9);
    // The right edge of a QRectF is x plus width, so this checks the width as well.
    EXPECT_NEAR(rects[0]->rect().right(), (e.x + e.width) * 595, 1e-9);
}

// The drags are cut to the page before they become fractions. In the first row -20..100 becomes
// 0..100, which gives the width 100/595; limiting x alone would have left 120/595. In the second
// 500..700 ends at 595 and leaves 95/595. In the third the page is covered from side to side, with
// 0..30 downwards.
INSTANTIATE_TEST_SUITE_P(
    Drags, StoredFractionTest,
    ::testing::Values(
        // Drawing stops at the page's edges, so a frame is stored as it is seen on the page.
        FractionCase{"begins_left_of_page", QPointF(-20, 100), QPointF(100, 300), {0.0, 100.0 / 842, 100.0 / 595, 200.0 / 842}},
        FractionCase{"overhangs_right_edge", QPointF(500, 100), QPointF(700, 300),
                     {500.0 / 595, 100.0 / 842, 95.0 / 595, 200.0 / 842}},
        FractionCase{"wider_than_page", QPointF(-100, -50), QPointF(800, 30), {0.0, 0.0, 1.0, 30.0 / 842}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TemplateWidgetTest, MovedRectangleCountsAtItsNewPlace)
{
    make_widget();
    draw(QPointF(100, 100), QPointF(200, 200));
    draw(QPointF(150, 150), QPointF(180, 130));  // a press inside moves it by (30, -20)
    // The move must show in the fractions: 100 + 30 = 130 across and 100 - 20 = 80 down.
    const RelativeRectList rel = widget->get_drawn_rectangles_relative();
    // One frame and not two: the second drag took hold of the first frame instead of drawing
    // another.
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_DOUBLE_EQ(rel[0].x, 130.0 / 595);
    EXPECT_DOUBLE_EQ(rel[0].y, 80.0 / 842);
}

// A save that lacks one of its two needs, a name or a frame, and the warning for it.
struct RefusedCase {
    const char* name;
    const char* template_name;
    bool draw_one;
    const char* warning;
};

class SaveRefusedTest : public TemplateWidgetTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SaveRefusedTest, WarnsAndStoresNothing)
{
    make_widget();
    ModalAnswerer answers;
    if (GetParam().draw_one)
        draw(QPointF(50, 50), QPointF(150, 150));
    // Setting the name marks a change too, so the flag is true at the end even in the row that
    // draws nothing.
    widget->txt_template_name->setText(QString::fromUtf8(GetParam().template_name));
    answers.answer("Tamam");
    widget->save_template();
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Uyarı"));
    EXPECT_EQ(answers.seen()[0].icon, QStringLiteral("warning"));
    EXPECT_EQ(answers.seen()[0].text, QString::fromUtf8(GetParam().warning));
    // A refused save must leave no trace on the disk or in the table in memory.
    EXPECT_FALSE(std::filesystem::exists(templates_path.toStdString()));
    EXPECT_TRUE(widget->templates_data.empty());
    EXPECT_TRUE(widget->has_unsaved_changes);
}

// The first row has a frame and a name that is empty once trimmed; the second has a name and no
// frame. Each row therefore fails for one reason alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRefusedTest,
    ::testing::Values(RefusedCase{"name_of_spaces", "   ", true, "Lütfen şablon için geçerli bir ad girin!"},
                      RefusedCase{"no_rectangle", "Kargo", false,
                                  "Şablonu kaydetmeden önce en az 1 adet kırpma çerçevesi çizmelisiniz!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TemplateWidgetTest, SwitchAnsweredNoKeepsCanvasThenDeleteActsOnTheListEntry)
{
    write_text_file(templates_path, TWO_TEMPLATES);
    make_widget();
    ModalAnswerer answers;
    // No settings file exists, so the first template of the file is selected.
    ASSERT_EQ(widget->selected_template(), QStringLiteral("A"));
    draw(QPointF(300, 300), QPointF(400, 400));
    ASSERT_TRUE(widget->has_unsaved_changes);

    answers.answer("Hayır");
    // The list moves to B before the question is asked, and "Hayır" does not move it back. From
    // here the list says B while the canvas and the name field still belong to A.
    widget->cmb_templates->setCurrentIndex(2);
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Kaydedilmemiş Değişiklikler"));
    EXPECT_EQ(answers.seen()[0].text, QStringLiteral("Mevcut şablonda kaydedilmemiş değişiklikleriniz var.\n"
                                                     "Şablon değiştirmek istediğinize emin misiniz?"));
    EXPECT_EQ(widget->selected_template(), QStringLiteral("B"));
    EXPECT_EQ(widget->txt_template_name->text(), QStringLiteral("A"));
    // A's own frame and the drawn one. B holds two as well, so it is the name field above that
    // proves the canvas was not switched.
    EXPECT_EQ(crop_rects(widget->scene).size(), 2);
    EXPECT_TRUE(widget->has_unsaved_changes);

    // Deleting names and removes the entry shown in the list, not the name in the field.
    answers.answer("Evet").answer("Tamam").answer("Hayır");
    // The three answers are used in this order: the confirmation, the box that reports the
    // deletion, and the question before a new template is started, which comes because A's changes
    // are still unsaved.
    widget->delete_current_template();
    // One box from the switch above and three from the deletion.
    ASSERT_EQ(answers.seen().size(), 4);
    EXPECT_EQ(answers.seen()[1].title, QStringLiteral("Şablonu Sil"));
    EXPECT_EQ(answers.seen()[1].text, QStringLiteral("'B' şablonu kalıcı olarak silinecek. Emin misiniz?"));
    EXPECT_EQ(answers.seen()[2].text, QStringLiteral("'B' şablonu silindi."));
    EXPECT_EQ(answers.seen()[3].text, QStringLiteral("Mevcut şablonda kaydedilmemiş değişiklikleriniz var.\n"
                                                     "Yeni şablona geçmek istediğinize emin misiniz?"));
    // A is still there with its stored record, though the name field showed A during the deletion.
    EXPECT_EQ(stored().names(), std::vector<std::string>({"A"}));
    // The new-template question was answered "Hayır": the canvas stays, the list shows the placeholder.
    EXPECT_EQ(combo_entries(), QStringList({"-- Yeni Şablon Çiz --", "A"}));
    EXPECT_EQ(widget->selected_template(), QString());
    EXPECT_EQ(widget->txt_template_name->text(), QStringLiteral("A"));
    EXPECT_EQ(crop_rects(widget->scene).size(), 2);
    EXPECT_TRUE(widget->has_unsaved_changes);
}

// Choosing the placeholder with unsaved changes asks once: yes starts a new template, no keeps
// the canvas as it is.
TEST_F(TemplateWidgetTest, PlaceholderWithChangesAsksOnce)
{
    // The canvas expected after the one question is answered.
    struct Row {
        const char* answer;
        const char* name_after;
        int rects_after;
        bool unsaved_after;
    };
    for (const Row& row : {Row{"Evet", "", 0, false}, Row{"Hayır", "A yeni", 1, true}}) {
        SCOPED_TRACE(row.answer);
        // Written anew for each answer, so that both rows start from the same file.
        write_text_file(templates_path, TWO_TEMPLATES);
        make_widget();
        ModalAnswerer answers;
        // Changes the name alone, so A's single rectangle is what the "Hayır" row must still find.
        widget->txt_template_name->setText(QStringLiteral("A yeni"));
        ASSERT_TRUE(widget->has_unsaved_changes);

        answers.answer(QString::fromUtf8(row.answer));
        widget->cmb_templates->setCurrentIndex(0);
        QTest::qWait(100);  // room for a second box, were one to come
        ASSERT_EQ(answers.seen().size(), 1);
        // Starting a new template has a question of its own with another ending. This ending shows
        // that the question about switching was the one asked.
        EXPECT_TRUE(answers.seen()[0].text.endsWith(QStringLiteral("Şablon değiştirmek istediğinize emin misiniz?")));
        EXPECT_EQ(widget->selected_template(), QString());
        EXPECT_EQ(widget->txt_template_name->text(), QString::fromUtf8(row.name_after));
        EXPECT_EQ(crop_rects(widget->scene).size(), row.rects_after);
        EXPECT_EQ(widget->has_unsaved_changes, row.unsaved_after);
    }
}

TEST_F(TemplateWidgetTest, NewTemplateClearsNameAndRectanglesButKeepsThePage)
{
    write_text_file(templates_path, TWO_TEMPLATES);
    make_widget();
    ModalAnswerer answers;
    // A was selected on opening, so there is a name and a frame to clear.
    widget->btn_new_template->click();  // no changes: no question
    EXPECT_TRUE(answers.seen().isEmpty());
    EXPECT_TRUE(widget->txt_template_name->text().isEmpty());
    EXPECT_TRUE(crop_rects(widget->scene).isEmpty());
    EXPECT_EQ(widget->selected_template(), QString());
    EXPECT_FALSE(widget->has_unsaved_changes);
    // The page belongs to the canvas and not to the template, so it stays.
    EXPECT_NE(widget->default_page_bg_item, nullptr);
}

TEST_F(TemplateWidgetTest, DeleteWithPlaceholderWarns)
{
    make_widget();
    ModalAnswerer answers;
    answers.answer("Tamam");
    // With the placeholder selected there is no entry to delete; one warning comes and no
    // confirmation.
    widget->btn_delete_template->click();
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Uyarı"));
    EXPECT_EQ(answers.seen()[0].text, QStringLiteral("Lütfen silmek istediğiniz şablonu listeden seçin."));
}

TEST_F(TemplateWidgetTest, DeletingTheOnlyTemplateLeavesAnEmptyObject)
{
    // The empty object is a frame with default values, which is enough for a record.
    write_text_file(templates_path, R"({"Tek": {"rectangles": [{}]}})");
    make_widget();
    ModalAnswerer answers;
    answers.answer("Hayır");
    widget->delete_current_template();
    EXPECT_TRUE(stored().contains("Tek"));  // "Hayır": nothing deleted

    answers.answer("Evet").answer("Tamam");
    widget->delete_current_template();
    // Compared byte for byte: the file stays in place as an empty object, which the next start can
    // read as a table without entries.
    EXPECT_EQ(test::read_file_bytes(templates_path.toStdString()), "{}");
    EXPECT_EQ(combo_entries(), QStringList({"-- Yeni Şablon Çiz --"}));
    EXPECT_TRUE(crop_rects(widget->scene).isEmpty());
    EXPECT_FALSE(widget->has_unsaved_changes);
    // One refused confirmation, one accepted, and the report. Starting the new template asked
    // nothing, since no change was pending.
    EXPECT_EQ(answers.seen().size(), 3);
}

TEST_F(TemplateWidgetTest, UnsavedFlagTable)
{
    write_text_file(templates_path, TWO_TEMPLATES);
    make_widget();
    ModalAnswerer answers;
    EXPECT_FALSE(widget->has_unsaved_changes);

    widget->graphics_view->zoom_in();
    // 5 x 5 units is too small to be kept, so neither the drag nor the zoom may set the flag.
    draw(QPointF(400, 400), QPointF(405, 405));  // too small
    EXPECT_FALSE(widget->has_unsaved_changes) << "zoom or a dropped rectangle";

    auto* rect = crop_rects(widget->scene).first();
    // A press without a move counts as a change, although the rectangle stays where it was.
    test::click_on_view(widget->graphics_view, rect->mapToScene(rect->rect().center()));
    EXPECT_TRUE(widget->has_unsaved_changes) << "press on a rectangle";

    answers.answer("Evet");
    // The press above left a change pending, so this click raises the question that "Evet"
    // answers.
    widget->btn_new_template->click();
    EXPECT_FALSE(widget->has_unsaved_changes) << "new template";
    ASSERT_EQ(answers.seen().size(), 1);
    // Removing nothing leaves the flag alone, in contrast to clearing everything below, which sets
    // it even on an empty canvas.
    widget->delete_selected_rect();  // nothing selected
    EXPECT_FALSE(widget->has_unsaved_changes) << "delete selected without selection";
    widget->clear_drawn_rectangles();
    EXPECT_TRUE(widget->has_unsaved_changes) << "clear all with no rectangle";

    // Reset by hand, here and below, so that the next check passes only if the next action sets
    // the flag itself.
    widget->has_unsaved_changes = false;
    draw(QPointF(100, 100), QPointF(200, 200));
    EXPECT_TRUE(widget->has_unsaved_changes) << "drawn and kept";

    widget->has_unsaved_changes = false;
    // Selected directly, so that the flag comes from the deletion and not from a press on the
    // frame.
    crop_rects(widget->scene).first()->setSelected(true);
    widget->btn_delete_selected_rect->click();
    EXPECT_TRUE(widget->has_unsaved_changes) << "delete selected that removed one";
    EXPECT_EQ(widget->lbl_rect_count->text(), QStringLiteral("Çizilen Çerçeve Sayısı: 0"));

    widget->has_unsaved_changes = false;
    // Sends key events to the field, as typing would.
    QTest::keyClicks(widget->txt_template_name, "x");
    EXPECT_TRUE(widget->has_unsaved_changes) << "typing a name";
}

TEST_F(TemplateWidgetTest, LoadingSampleKeepsRelativePlacesCountAndFlag)
{
    // 288 x 144 pt is 4 x 2 in, which gives 600 x 300 px at 150 dpi.
    const QString pdf = test::write_sample_pdf(dir, "örnek etiket.pdf", 288, 144);
    make_widget();
    widget->choose_sample_pdf = [pdf](QWidget*) { return pdf; };

    widget->load_sample_pdf();  // flag false stays false
    EXPECT_FALSE(widget->has_unsaved_changes);
    // The sample's picture takes the place of the blank background, whose pointer must become
    // null.
    ASSERT_NE(widget->loaded_pixmap_item, nullptr);
    EXPECT_EQ(widget->default_page_bg_item, nullptr);
    EXPECT_EQ(widget->page_w_px, 600);  // 288 pt at 150 dpi
    EXPECT_EQ(widget->page_h_px, 300);
    EXPECT_EQ(widget->scene->sceneRect(), QRectF(0, 0, 600, 300));
    // The file's name is shown without its folder.
    EXPECT_EQ(widget->lbl_pdf_info->text(), QStringLiteral("Yüklendi: örnek etiket.pdf\nBoyut: 600 x 300 px"));

    draw(QPointF(60, 30), QPointF(300, 150));
    // Begins 30 units left of the page and is cut at its edge, so that a frame touching the edge
    // is carried over as well.
    draw(QPointF(-30, 200), QPointF(150, 290));
    // Taken as fractions: the second sample has another size and other proportions, so positions
    // in scene units cannot stay equal.
    const RelativeRectList before = widget->get_drawn_rectangles_relative();
    ASSERT_TRUE(widget->has_unsaved_changes);

    const QString big = test::write_sample_pdf(dir, "a4.pdf", 595, 842);
    widget->choose_sample_pdf = [big](QWidget*) { return big; };
    // A4 at 150 dpi is about 1240 x 1754 px, so the frames have to be scaled differently across
    // and down.
    widget->load_sample_pdf();
    // Loading keeps the flag as it was: false stayed false above, and true stays true here.
    EXPECT_TRUE(widget->has_unsaved_changes);
    EXPECT_EQ(widget->lbl_rect_count->text(), QStringLiteral("Çizilen Çerçeve Sayısı: 2"));
    const RelativeRectList after = widget->get_drawn_rectangles_relative();
    // Asserted before the loop indexes both lists.
    ASSERT_EQ(after.size(), 2u);
    // The frames keep their places and their order.
    for (std::size_t i = 0; i < 2; ++i) {
        const RelativeRect& b = before[i];
        // The fractions pass through scene units of the new page and back, hence the small
        // tolerance.
        EXPECT_NEAR(after[i].x, b.x, 1e-12);
        EXPECT_NEAR(after[i].y, b.y, 1e-12);
        EXPECT_NEAR(after[i].width, b.width, 1e-12);
        EXPECT_NEAR(after[i].height, b.height, 1e-12);
    }
    // The first line alone is compared; the second holds the size.
    EXPECT_EQ(widget->lbl_pdf_info->text().section('\n', 0, 0), QStringLiteral("Yüklendi: a4.pdf"));
}

TEST_F(TemplateWidgetTest, SampleNameIsShownAsPlainText)
{
    // A name that reads as markup. With QLabel's default format, text that looks like rich text is
    // rendered as such, and the tags would vanish from the shown name.
    const QString pdf = test::write_sample_pdf(dir, "<b>Kalın<b> & <i>x.pdf", 288, 144);
    make_widget();
    widget->choose_sample_pdf = [pdf](QWidget*) { return pdf; };
    widget->load_sample_pdf();
    EXPECT_EQ(widget->lbl_pdf_info->text(), QStringLiteral("Yüklendi: <b>Kalın<b> & <i>x.pdf\nBoyut: 600 x 300 px"));
    // text() returns the string unchanged in either format, so the format has to be checked too.
    EXPECT_EQ(widget->lbl_pdf_info->textFormat(), Qt::PlainText);
}

// Very large pages must be rendered at a lower resolution instead of failing, without giving up
// more detail than the limits ask for.
TEST_F(TemplateWidgetTest, PageTooLargeForQtImagesIsShownCoarser)
{
    struct Case {
        const char* name;
        int width_pt, height_pt;
    };
    // 5000 pt at 150 dpi would be a 10417 x 10417 image; 14400 pt is the widest page PDF readers take.
    const Case cases[] = {{"kare.pdf", 5000, 5000}, {"genis.pdf", 14400, 7200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new widget for each page, so that each starts from the blank canvas.
        make_widget();
        draw(QPointF(119, 84.2), QPointF(297.5, 421));  // 0.2 .. 0.5 of the blank page
        const RelativeRectList before = widget->get_drawn_rectangles_relative();
        const QString pdf = test::write_sample_pdf(dir, c.name, c.width_pt, c.height_pt);
        widget->choose_sample_pdf = [pdf](QWidget*) { return pdf; };

        // Queued for a box that must not come: an unexpected error box would be closed and
        // recorded instead of holding up the test.
        ModalAnswerer sentinel;
        sentinel.answer(QStringLiteral("Tamam"));
        widget->load_sample_pdf();
        // The streamed text is evaluated only when the check fails, and then the list has a first
        // element.
        EXPECT_TRUE(sentinel.seen().isEmpty()) << sentinel.seen().front().text.toStdString();
        ASSERT_NE(widget->loaded_pixmap_item, nullptr);

        const int w = widget->page_w_px, h = widget->page_h_px;
        // At most 48 million pixels, and inside Qt's decoding limit (4 bytes a pixel).
        double budget = 48e6;
        // allocationLimit() is in megabytes, and 0 means no limit. With 128 MB the budget is 128 x
        // 1048576 / 4, about 33.5 million pixels, which is below 48 million and so replaces it.
        if (QImageReader::allocationLimit() > 0)
            budget = std::min(budget, QImageReader::allocationLimit() * 1024.0 * 1024.0 / 4);
        // Multiplied as double, so that a large page cannot overflow an int.
        EXPECT_LE(double(w) * h, budget);
        // The lower bound keeps the reduction honest: a tiny picture would satisfy the limit but
        // be of little use for drawing.
        EXPECT_GE(double(w) * h, 0.8 * budget) << "coarser than needed";
        // Width and height are whole pixels, so the proportions can be off by a little.
        EXPECT_NEAR(double(w) / h, double(c.width_pt) / c.height_pt, 0.01);
        EXPECT_EQ(widget->lbl_pdf_info->text(),
                  QStringLiteral("Yüklendi: %1\nBoyut: %2 x %3 px").arg(QString::fromUtf8(c.name)).arg(w).arg(h));
        // The page's black bar, 10 to 30 pt above its bottom edge, is in the picture.
        const QImage page = widget->loaded_pixmap_item->pixmap().toImage();
        // Looks at the middle of the bar, 20 pt above the bottom, scaled to the picture's rows.
        // For a page of 5000 pt shown 5000 px high it would be row 5000 - 1 - 20 = 4979.
        EXPECT_EQ(page.pixelColor(w / 2, h - 1 - int(20.0 * h / c.height_pt)), QColor(Qt::black));

        const RelativeRectList after = widget->get_drawn_rectangles_relative();
        ASSERT_EQ(after.size(), 1u);
        // The frame was drawn on the blank page, so its fractions must outlast the change to a
        // page of very different size.
        EXPECT_NEAR(after[0].x, before[0].x, 1e-9);
        EXPECT_NEAR(after[0].height, before[0].height, 1e-9);
    }
}

TEST_F(TemplateWidgetTest, SampleThatCannotBeRenderedLeavesTheCanvas)
{
    make_widget();
    ModalAnswerer answers;
    // A frame to lose: the failed load must leave it on the canvas.
    draw(QPointF(60, 30), QPointF(300, 150));
    const QString bad = QString::fromStdString(dir + "/bozuk.pdf");
    // Plain text under a PDF name, so the file opens but cannot be rendered.
    write_text_file(bad, "bu bir PDF değil");
    widget->choose_sample_pdf = [bad](QWidget*) { return bad; };
    answers.answer("Tamam");
    widget->load_sample_pdf();
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Hata"));
    EXPECT_EQ(answers.seen()[0].icon, QStringLiteral("critical"));
    EXPECT_TRUE(answers.seen()[0].text.startsWith(QStringLiteral("PDF yüklenirken hata oluştu:\n")));
    // Longer than the fixed opening, so a reason must follow it.
    EXPECT_GT(answers.seen()[0].text.size(), QStringLiteral("PDF yüklenirken hata oluştu:\n").size());
    // The old page must still be there, which means it may not be removed until the new one has
    // been rendered.
    EXPECT_NE(widget->default_page_bg_item, nullptr);
    EXPECT_EQ(widget->page_w_px, 595);
    EXPECT_EQ(crop_rects(widget->scene).size(), 1);
    EXPECT_TRUE(widget->lbl_pdf_info->text().startsWith(QStringLiteral("Henüz")));

    // Cancelling the file dialog does nothing at all.
    widget->choose_sample_pdf = [](QWidget*) { return QString(); };
    // An empty path stands for a cancelled dialog. No answer is queued, and the count of boxes
    // must stay at one.
    widget->load_sample_pdf();
    EXPECT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(crop_rects(widget->scene).size(), 1);
}

TEST_F(TemplateWidgetTest, UnreadableTemplatesFileIsKeptBeforeTheFirstSave)
{
    // JSON that breaks off in the middle, with a name in it that an operator might still want to
    // recover.
    const std::string broken = "{\"Eski\": {\"rectangles\": [ bozuk";
    write_text_file(templates_path, broken);
    // Started before the widget is built, because the file is read, and the message printed,
    // during construction.
    testing::internal::CaptureStdout();
    make_widget();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Şablonlar okunamadı: "), std::string::npos) << out;
    EXPECT_EQ(combo_entries(), QStringList({"-- Yeni Şablon Çiz --"}));
    // Remembers until the first save that the file on disk holds something the table does not.
    EXPECT_TRUE(widget->templates_file_unreadable);

    ModalAnswerer answers;
    draw(QPointF(50, 50), QPointF(150, 150));
    widget->txt_template_name->setText("Yeni");
    answers.answer("Tamam");
    widget->save_template();
    EXPECT_EQ(stored().names(), std::vector<std::string>({"Yeni"}));

    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Matches at position 0 alone. The dot at the end leaves out templates.json itself, which
        // the save has replaced by now.
        if (entry.path().filename().string().rfind("templates.json.", 0) == 0) {
            ++copies;
            // The copy must hold the broken bytes exactly, since they are all that is left of the
            // old content.
            EXPECT_EQ(test::read_file_bytes(entry.path().string()), broken);
        }
    }
    EXPECT_EQ(copies, 1);
    // Cleared once the file has been replaced: it can be read again.
    EXPECT_FALSE(widget->templates_file_unreadable);
}

TEST_F(TemplateWidgetTest, EntriesASaveDropsAreKeptInACopyAndNamedInTheLog)
{
    // Three kinds of damage in a file that is valid JSON: a number among A's frames, a record that
    // is a string, and a number given as text in B.
    const std::string original = R"({
    "A": {"rectangles": [{"x": 0.1, "y": 0.1, "width": 0.2, "height": 0.2}, 5]},
    "Eski": "bozuk kayıt",
    "B": {"rectangles": [{"x": "0.5", "y": 0.5, "width": 0.25, "height": 0.25}], "canvas_width": 595}
})";
    write_text_file(templates_path, original);
    // Starts with an empty log, so that the error lines counted below come from this test.
    ASSERT_TRUE(clear_logs());
    make_widget();
    // Lists the copies beside the templates file, each with its full path, as the log is expected
    // to write it.
    const auto copies = [&] {
        std::vector<std::string> found;
        // Named as the templates file is, so that the log's name of the copy is found.
        for (const auto& entry : std::filesystem::directory_iterator(path_from_utf8(dir)))
            if (const std::string name = path_to_utf8(entry.path().filename()); name.rfind("templates.json.", 0) == 0)
                found.push_back(dir + "/" + name);
        return found;
    };
    // Cuts out the text from each error mark to the end of its line. For a last line without a
    // line break find() gives npos, and substr then takes the rest.
    const auto error_lines = [] {
        const std::string log = test::read_file_bytes(get_log_file_path());
        std::vector<std::string> lines;
        for (std::size_t at = log.find("[ERROR] - "); at != std::string::npos; at = log.find("[ERROR] - ", at + 1))
            lines.push_back(log.substr(at, log.find('\n', at) - at));
        return lines;
    };
    EXPECT_TRUE(copies().empty());  // reading alone changes nothing

    ModalAnswerer answers;
    draw(QPointF(300, 300), QPointF(400, 400));
    // Another name than A's, so the save adds a record and A and B are written back without their
    // damaged parts.
    widget->txt_template_name->setText("Yeni");
    answers.answer("Tamam");
    widget->save_template();
    // "Eski" could not be read as a record and is gone from the file; A and B remain.
    EXPECT_EQ(stored().names(), std::vector<std::string>({"A", "B", "Yeni"}));

    ASSERT_EQ(copies().size(), 1u);
    EXPECT_EQ(test::read_file_bytes(copies()[0]), original);
    const std::vector<std::string> errors = error_lines();
    // One line names everything that was dropped. Frames are counted from 1 in it, so the 5 in A
    // is number 2.
    ASSERT_EQ(errors.size(), 1u);
    for (const char* named : {"'A' şablonunda 2. çerçeve bir nesne değil (5)", "'Eski' şablonu (bir nesne değil",
                              "'B' şablonunda 1. çerçevede \"x\" bir sayı değil (\"0.5\")"})
        EXPECT_NE(errors[0].find(named), std::string::npos) << named << "\n" << errors[0];
    // The line also tells where the copy is, so that the entries can be found again.
    EXPECT_NE(errors[0].find(copies()[0]), std::string::npos) << errors[0];

    // The file now holds only what the table holds: later saves drop nothing more.
    answers.answer("Tamam");
    widget->save_template();
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(error_lines().size(), 1u);
}

TEST_F(TemplateWidgetTest, WriteFailuresShowErrorAndKeepTheTableInMemory)
{
    write_text_file(templates_path, TWO_TEMPLATES);
    make_widget();
    ModalAnswerer answers;
    // Changed after loading: the table is already in memory, and the folder in the new path does
    // not exist, so writing fails.
    widget->templates_file = QString::fromStdString(dir + "/yok/klasör/templates.json");

    draw(QPointF(300, 300), QPointF(400, 400));
    widget->txt_template_name->setText("Yeni");
    answers.answer("Tamam");
    widget->save_template();
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Hata"));
    EXPECT_EQ(answers.seen()[0].icon, QStringLiteral("critical"));
    EXPECT_TRUE(answers.seen()[0].text.startsWith(QStringLiteral("Şablon kaydedilirken hata oluştu: ")));
    // The record is in the table although it was not written. The flag stays set, which shows that
    // the canvas is not stored yet.
    EXPECT_TRUE(widget->templates_data.contains("Yeni"));
    EXPECT_TRUE(widget->has_unsaved_changes);
    // The list is left as it was, without the new name.
    EXPECT_EQ(combo_entries(), QStringList({"-- Yeni Şablon Çiz --", "A", "B"}));

    answers.answer("Evet").answer("Tamam");
    widget->delete_current_template();  // A is still selected
    // The save's error, the confirmation and the deletion's error.
    ASSERT_EQ(answers.seen().size(), 3);
    EXPECT_TRUE(answers.seen()[2].text.startsWith(QStringLiteral("Şablon silinirken hata: ")));
    // A is gone from the table but still shown in the list and on the canvas, where its frame and
    // the drawn one make two.
    EXPECT_FALSE(widget->templates_data.contains("A"));
    EXPECT_EQ(widget->selected_template(), QStringLiteral("A"));
    EXPECT_EQ(crop_rects(widget->scene).size(), 2);

    // The next good write carries both changes.
    widget->templates_file = templates_path;
    answers.answer("Tamam");
    // The name field still says "Yeni", so this stores the canvas under that name again. The file
    // gets the whole table, which lacks A from the failed deletion.
    widget->save_template();
    EXPECT_EQ(stored().names(), std::vector<std::string>({"B", "Yeni"}));
}

TEST_F(TemplateWidgetTest, FullDiskShowsTheErrorBoxAndLeavesTheFileAsItWas)
{
    // A file below the write buffer's 16 KiB (its failure shows only at the flush) and one
    // above it (some writes succeed, a later one fails).
    std::string big = "{";
    // Builds 300 records; the first is written without a comma before it.
    for (int i = 0; i < 300; ++i)
        big += std::string(i ? "," : "") + "\n    \"Şablon " + std::to_string(i) +
               "\": {\"rectangles\": [{\"x\": 0.1, \"y\": 0.1, \"width\": 0.2, \"height\": 0.2}]}";
    big += "\n}";
    // If the text fitted the buffer, the big row would test the same path as the small one.
    ASSERT_GT(big.size(), 16384u);
    // The bytes the file starts with, and the size at which writing is to fail: after one byte for
    // the small file, and halfway through 16 KiB for the big one.
    const struct {
        const char* name;
        std::string old_bytes;
        std::uint64_t room;
    } rows[] = {{"small file", TWO_TEMPLATES, 1}, {"big file", big, 8192}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_text_file(templates_path, row.old_bytes);
        make_widget();
        draw(QPointF(300, 300), QPointF(400, 400));
        widget->txt_template_name->setText("Yeni");
        ModalAnswerer answers;
        {
            // Lives for this block alone, so that the checks below run without the limit.
            const test::FileSizeLimit full(row.room);
            if (!full.active())
                GTEST_SKIP() << "no file size limit on this system";
            answers.answer("Tamam");
            widget->save_template();
            answers.answer("Evet").answer("Tamam");
            // The first template is already selected, so the index does not change and no question
            // about the unsaved frame comes. The "Evet" is left for the deletion.
            widget->cmb_templates->setCurrentIndex(1);
            widget->delete_current_template();
        }
        // Three boxes: the save's error, the confirmation and the deletion's error.
        ASSERT_EQ(answers.seen().size(), 3);
        EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Hata"));
        EXPECT_EQ(answers.seen()[0].icon, QStringLiteral("critical"));
        EXPECT_TRUE(answers.seen()[0].text.startsWith(QStringLiteral("Şablon kaydedilirken hata oluştu: ")))
            << answers.seen()[0].text.toStdString();
        EXPECT_TRUE(answers.seen()[2].text.startsWith(QStringLiteral("Şablon silinirken hata: ")))
            << answers.seen()[2].text.toStdString();
        // Neither failed write may touch the stored bytes, not even by cutting the file short.
        EXPECT_EQ(test::read_file_bytes(templates_path.toStdString()), row.old_bytes);
        // The templates file is the one entry in the folder, so no half-written file was left
        // beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// A template saved again keeps its match rule; the other records keep theirs as read.
TEST_F(TemplateWidgetTest, SavingAgainKeepsTheMatchRules)
{
    // One rule with a page size alone and one with a text alone, so that a part added or lost on
    // the way would show.
    write_text_file(templates_path, R"({"A": {"rectangles": [{}], "match": {"page_width_pt": 288.0, "page_height_pt": 432.0}},
                                        "C": {"rectangles": [{}], "match": {"text": "DHL"}}})");
    make_widget();
    ModalAnswerer answers;
    widget->cmb_templates->setCurrentIndex(1);
    ASSERT_EQ(widget->selected_template(), QStringLiteral("A"));
    // A's empty frame stands for the whole page, so the save has the frame it needs without
    // drawing.
    answers.answer("Tamam");
    widget->save_template();
    const TemplatesTable table = stored();
    ASSERT_TRUE(table.find("A")->match.has_value());
    // The text was absent in the file and must stay absent, not turn into an empty string.
    EXPECT_EQ(*table.find("A")->match, (TemplateMatch{288.0, 432.0, std::nullopt}));
    EXPECT_EQ(*table.find("C")->match, (TemplateMatch{std::nullopt, std::nullopt, "DHL"}));
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// The list marks the active template, and a long name neither widens the panel nor is lost:
// the entry's tip and the list's own tip give it whole.
TEST_F(TemplateWidgetTest, ListMarksTheActiveTemplateAndKeepsLongNamesWhole)
{
    // 90 wide letters, longer than the panel can show.
    const std::string long_name(90, 'K');
    write_text_file(templates_path, R"({"A": {"rectangles": [{"x": 0.1, "y": 0.1, "width": 0.2, "height": 0.2}]},
        "B": {"rectangles": [{"x": 0.1, "y": 0.1, "width": 0.2, "height": 0.2}]},
        ")" + long_name + R"(": {"rectangles": [{"x": 0.1, "y": 0.1, "width": 0.2, "height": 0.2}]}})");
    write_text_file(settings_path, R"({"active_template": "B"})");
    make_widget();
    const QString whole = QString::fromStdString(long_name);
    // The mark is part of the entry's text, while the checks below want the bare name in the
    // selection, the name field and the tip.
    EXPECT_EQ(combo_entries(), QStringList({"-- Yeni Şablon Çiz --", "A", "B (varsayılan)", whole}));
    // Must come without the mark, as this name is the key into the table; "B (varsayılan)" would
    // match no record.
    EXPECT_EQ(widget->selected_template(), QStringLiteral("B"));
    EXPECT_EQ(widget->txt_template_name->text(), QStringLiteral("B"));
    EXPECT_EQ(widget->cmb_templates->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("B"));
    EXPECT_EQ(widget->cmb_templates->itemData(3, Qt::ToolTipRole).toString(), whole);
    // Less than half the name's width, so the list does not ask for room by its longest entry.
    EXPECT_LT(widget->cmb_templates->sizeHint().width(), widget->fontMetrics().horizontalAdvance(whole) / 2);

    widget->cmb_templates->setCurrentIndex(3);
    // The closed list's tip must follow the selection, since the entry's own text may be cut
    // there.
    EXPECT_EQ(widget->cmb_templates->toolTip(), whole);
    EXPECT_EQ(widget->txt_template_name->text(), whole);
}

}  // namespace
}  // namespace velmaris
