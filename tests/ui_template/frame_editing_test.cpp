// Editing the frames in the template manager: undo and redo, the selected frame's numbers in
// millimetres, and the page of a sample of several pages.
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "core_store/stored_files.h"
#include "modal_answerer.h"
#include "pdf_fixture.h"
#include "temp_home.h"
#include "template_fixture.h"
#include "ui_template/resizable_crop_rect.h"
#include "ui_template/template_graphics_view.h"
#include "ui_template/template_widget.h"

namespace velmaris {
namespace {

using test::crop_rects;

// A point is 1/72 inch, so this is about 0.3528 mm. It applies while scene units are points; once
// a sample is loaded the units are pixels at 150 dpi and the tests use 25.4 / 150.
constexpr double MM_PER_PT = 25.4 / 72.0;

// Gives each test its own directory and a widget that reads and writes its templates and settings
// there, so nothing saved by one test reaches another. Until a sample is loaded the page is
// measured in points.
class FrameEditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::make_temp_dir("cerceve");
        widget = std::make_unique<TemplateWidget>(QString::fromStdString(dir + "/templates.json"),
                                                  QString::fromStdString(dir + "/settings.json"));
        widget->resize(1200, 800);
        widget->show();
        QApplication::setActiveWindow(widget.get());
        // Keyboard focus and shortcuts work only in the active window, and the tests send Ctrl+Z,
        // Ctrl+Y and Delete.
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get()));
    }

    // Draws only when the drag starts on empty page. When it starts on an existing frame the same
    // call moves that frame, which the undo test uses for its move step.
    void draw(QPointF a, QPointF b) { test::drag_on_view(widget->graphics_view, a, b); }
    void keys(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        widget->graphics_view->setFocus();
        QTest::keyClick(widget->graphics_view->viewport(), key, mods);
    }
    // Gives the frames at their present place on the page, moves included, in output order.
    std::vector<QRectF> frames() const { return widget->frames_snapshot().frames; }

    std::string dir;
    std::unique_ptr<TemplateWidget> widget;
};

// Every kind of change is one step back with Ctrl+Z or the button and one step forward with
// Ctrl+Y or the button, through the whole sequence in both directions.
TEST_F(FrameEditingTest, UndoAndRedoWalkADrawMoveResizeDeleteSequence)
{
    EXPECT_FALSE(widget->btn_undo->isEnabled());
    EXPECT_FALSE(widget->btn_redo->isEnabled());
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The order matters, because the later steps act on the selection that earlier ones leave. The
    // move presses on the first frame and so selects it; the width field then resizes that frame,
    // and the Delete key removes it.
    const Step steps[] = {
        {"draw", [&] { draw(QPointF(100, 100), QPointF(200, 200)); }},
        {"draw another", [&] { draw(QPointF(300, 300), QPointF(400, 450)); }},
        {"move the first", [&] { draw(QPointF(150, 150), QPointF(180, 130)); }},
        {"resize in the field", [&] { widget->spin_frame_w->setValue(50.0); }},
        {"delete with the Delete key", [&] { keys(Qt::Key_Delete); }},
        {"clear all", [&] { widget->btn_clear_all_rects->click(); }},
    };
    // Holds the state before any step and after each one, so states[i] is the result of steps[i -
    // 1]: six steps give seven states.
    std::vector<std::vector<QRectF>> states{frames()};
    for (const Step& step : steps) {
        step.act();
        states.push_back(frames());
        EXPECT_NE(states.back(), states[states.size() - 2]) << step.name << " changed nothing";
    }
    // The move from (150, 150) to (180, 130) shifts the first frame by (30, -20), from (100, 100)
    // to (130, 80). A width of 50 mm is 50 / 0.3528 = 141.7 points.
    const std::vector<std::vector<QRectF>> expected{
        {},
        {QRectF(100, 100, 100, 100)},
        {QRectF(100, 100, 100, 100), QRectF(300, 300, 100, 150)},
        {QRectF(130, 80, 100, 100), QRectF(300, 300, 100, 150)},
        {QRectF(130, 80, 50.0 / MM_PER_PT, 100), QRectF(300, 300, 100, 150)},
        {QRectF(300, 300, 100, 150)},
        {},
    };
    ASSERT_EQ(states.size(), expected.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(states[i].size(), expected[i].size());
        for (std::size_t k = 0; k < states[i].size(); ++k) {
            EXPECT_NEAR(states[i][k].x(), expected[i][k].x(), 1e-9);
            EXPECT_NEAR(states[i][k].y(), expected[i][k].y(), 1e-9);
            EXPECT_NEAR(states[i][k].width(), expected[i][k].width(), 1e-9);
            EXPECT_NEAR(states[i][k].height(), expected[i][k].height(), 1e-9);
        }
    }

    // Walks from the last state to the first. Odd steps use the keys and even ones the button, so
    // both ways in must share one history.
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        SCOPED_TRACE(steps[i - 1].name);
        ASSERT_TRUE(widget->btn_undo->isEnabled());
        if (i % 2)
            keys(Qt::Key_Z, Qt::ControlModifier);
        else
            widget->btn_undo->click();
        // Compared exactly, without a tolerance: going back must restore the very numbers
        // recorded, not recompute them.
        EXPECT_EQ(frames(), states[i - 1]);
        EXPECT_EQ(widget->rect_count(), static_cast<int>(states[i - 1].size()));
    }
    EXPECT_FALSE(widget->btn_undo->isEnabled());
    for (std::size_t i = 1; i < states.size(); ++i) {
        SCOPED_TRACE(steps[i - 1].name);
        ASSERT_TRUE(widget->btn_redo->isEnabled());
        if (i % 2)
            keys(Qt::Key_Y, Qt::ControlModifier);
        else
            widget->btn_redo->click();
        EXPECT_EQ(frames(), states[i]);
    }
    EXPECT_FALSE(widget->btn_redo->isEnabled());

    // A change after going back drops what could be redone; another template starts afresh.
    widget->btn_undo->click();
    widget->btn_undo->click();
    // Cleared by hand after two undos, so that only the third can set it again.
    widget->has_unsaved_changes = false;
    widget->btn_undo->click();
    EXPECT_TRUE(widget->has_unsaved_changes) << "an undo is a change";
    // Starts on empty page, so this is a new frame. Three steps could be redone at this point, and
    // the new change must discard them all.
    draw(QPointF(20, 20), QPointF(80, 80));
    EXPECT_FALSE(widget->btn_redo->isEnabled());
    test::ModalAnswerer answers;
    // Prepared before the click, since the click does not return until the question about the
    // unsaved changes has been answered.
    answers.answer(QStringLiteral("Evet"));
    widget->btn_new_template->click();
    EXPECT_FALSE(widget->btn_undo->isEnabled());
    EXPECT_FALSE(widget->btn_redo->isEnabled());
}

// The fields show the one selected frame's place and size in millimetres of the page (a
// sample at 150 dpi here) and move or resize it; steps on one field are one undo step.
TEST_F(FrameEditingTest, FieldsGiveTheSelectedFrameInMillimetres)
{
    // 288 by 144 points at 150 dpi make a page of 600 by 300 pixels, and the coordinates drawn
    // below are in those pixels.
    const QString pdf = test::write_sample_pdf(dir, "etiket.pdf", 288, 144);
    // Stands in for the file dialog, which would otherwise wait for a user.
    widget->choose_sample_pdf = [pdf](QWidget*) { return pdf; };
    widget->load_sample_pdf();
    ASSERT_EQ(widget->page_w_px, 600);
    QDoubleSpinBox* const fields[] = {widget->spin_frame_x, widget->spin_frame_y, widget->spin_frame_w,
                                      widget->spin_frame_h};
    for (QDoubleSpinBox* field : fields)
        EXPECT_FALSE(field->isEnabled()) << "no frame";

    draw(QPointF(60, 30), QPointF(300, 150));
    draw(QPointF(330, 180), QPointF(570, 270));
    QList<ResizableCropRect*> rects = crop_rects(widget->scene);
    ASSERT_EQ(rects.size(), 2);
    // Drops whatever selection the drawing left, so that exactly one frame is selected when the
    // fields are read.
    widget->scene->clearSelection();
    rects[0]->setSelected(true);
    const double mm = 25.4 / 150;
    // At 0.1693 mm to the pixel the frame is at 10.16 and 5.08 mm and measures 40.64 by 20.32 mm.
    // The tolerance of 0.05 lets the fields round to a tenth.
    const double shown[] = {60 * mm, 30 * mm, 240 * mm, 120 * mm};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(fields[i]->isEnabled());
        EXPECT_NEAR(fields[i]->value(), shown[i], 0.05) << i;
    }
    // With two frames selected there is no single place or size to show, so the fields switch off
    // just as they do with none.
    rects[1]->setSelected(true);
    for (QDoubleSpinBox* field : fields)
        EXPECT_FALSE(field->isEnabled()) << "two frames";
    rects[1]->setSelected(false);

    // Typed values place the frame; the template stores them as fractions of the page.
    widget->spin_frame_x->setValue(5.0);
    widget->spin_frame_h->setValue(12.7);
    const RelativeRectList rel = widget->get_drawn_rectangles_relative();
    ASSERT_EQ(rel.size(), 2u);
    // The page is 101.6 mm wide, so 5 mm is stored as 0.0492 of it.
    EXPECT_NEAR(rel[0].x, 5.0 / (288 * MM_PER_PT), 1e-9);
    // Only x and the height were typed. y must still be exactly 30 / 300: writing back a rounded
    // 5.1 mm instead of 5.08 would give 0.1004 and fail.
    EXPECT_NEAR(rel[0].y, 30.0 / 300, 1e-9);
    EXPECT_NEAR(rel[0].height, 12.7 / (144 * MM_PER_PT), 1e-9);

    // Taken after the typed x and height, so the undo below must stop here and not take those
    // edits back as well.
    const std::vector<QRectF> before = widget->frames_snapshot().frames;
    for (int i = 0; i < 3; ++i)
        widget->spin_frame_w->stepUp();
    // Each step adds 0.5 mm, so three steps take 40.64 to 42.14.
    EXPECT_NEAR(widget->spin_frame_w->value(), 240 * mm + 1.5, 0.051);
    widget->btn_undo->click();
    EXPECT_EQ(widget->frames_snapshot().frames, before) << "three steps, one undo";
}

// Frames are numbered in output order; the order is changed one place at a time (a step of
// its own in the history), saved as shown and read back so, save after save.
TEST_F(FrameEditingTest, NumbersFollowTheOrderThroughReorderingSaveAndReload)
{
    draw(QPointF(20, 20), QPointF(220, 120));    // A
    draw(QPointF(20, 200), QPointF(220, 300));   // B
    draw(QPointF(300, 400), QPointF(500, 600));  // C
    // The helpers reach the widget through the fixture each time they are called, so they follow
    // along when it is replaced by a new editor further down.
    const auto captions = [&] {
        QStringList out;
        for (const ResizableCropRect* r : crop_rects(widget->scene))
            out << r->text_item->toPlainText();
        return out;
    };
    const auto tops = [&] {
        std::vector<double> out;
        for (const QRectF& f : frames())
            out.push_back(f.y());
        return out;
    };
    EXPECT_EQ(captions(), QStringList({"Etiket 1 (70,6 x 35,3 mm)", "Etiket 2 (70,6 x 35,3 mm)",
                                       "Etiket 3 (70,6 x 70,6 mm)"}));
    EXPECT_FALSE(widget->btn_frame_up->isEnabled()) << "nothing selected";

    widget->scene->clearSelection();
    crop_rects(widget->scene)[2]->setSelected(true);  // C
    EXPECT_TRUE(widget->btn_frame_up->isEnabled());
    EXPECT_FALSE(widget->btn_frame_down->isEnabled()) << "already last";
    // C climbs one place per click: 20, 200, 400 becomes 20, 400, 200 and then 400, 20, 200. The
    // second click works only if C is still selected after the first.
    widget->btn_frame_up->click();
    widget->btn_frame_up->click();
    EXPECT_EQ(tops(), (std::vector<double>{400, 20, 200}));
    EXPECT_EQ(captions(), QStringList({"Etiket 1 (70,6 x 70,6 mm)", "Etiket 2 (70,6 x 35,3 mm)",
                                       "Etiket 3 (70,6 x 35,3 mm)"}));
    ASSERT_NE(widget->selected_frame(), nullptr);
    EXPECT_EQ(widget->selected_frame()->rect().y(), 400) << "the moved frame stays selected";
    EXPECT_FALSE(widget->btn_frame_up->isEnabled()) << "now first";
    EXPECT_TRUE(widget->btn_frame_down->isEnabled());

    // Takes back just the second click. Reordering steps stay separate in the history, whereas
    // repeated steps on one number field are joined.
    widget->btn_undo->click();
    EXPECT_EQ(tops(), (std::vector<double>{20, 400, 200}));
    widget->btn_redo->click();
    EXPECT_EQ(tops(), (std::vector<double>{400, 20, 200}));

    // Runs only when the variable is set; the wait gives the window time to repaint before it is
    // grabbed.
    if (const char* shots = std::getenv("VELMARIS_SCREENSHOT_DIR")) {
        widget->graphics_view->fit_page_to_view();
        QTest::qWait(200);
        widget->grab().save(QString::fromUtf8(shots) + QStringLiteral("/template_numbered_frames.png"));
    }

    test::ModalAnswerer answers;
    widget->txt_template_name->setText(QStringLiteral("Sıralı"));
    answers.answer("Tamam");
    widget->save_template();
    // Reads the file afresh on each call and turns the stored fractions back into points on a page
    // 842 high. A missing template gives an empty list, which is why the size is asserted before
    // any element is read.
    const auto stored_tops = [&] {
        std::vector<double> out;
        const TemplatesReadResult read = read_templates_file(dir + "/templates.json");
        if (const TemplateRecord* rec = read.table.find("Sıralı"))
            for (const RelativeRect& r : rec->rectangles)
                out.push_back(r.y * 842);
        return out;
    };
    ASSERT_EQ(stored_tops().size(), 3u);
    EXPECT_NEAR(stored_tops()[0], 400, 1e-9);
    EXPECT_NEAR(stored_tops()[1], 20, 1e-9);
    EXPECT_NEAR(stored_tops()[2], 200, 1e-9);

    // Read back into a new editor: the same order and numbers; saved again, the same file order.
    widget = std::make_unique<TemplateWidget>(QString::fromStdString(dir + "/templates.json"),
                                              QString::fromStdString(dir + "/settings.json"));
    widget->show();
    // The new editor opens the saved template without being told to, and the checks below rely on
    // that.
    ASSERT_EQ(widget->selected_template(), QStringLiteral("Sıralı"));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(tops()[i], (std::vector<double>{400, 20, 200})[i], 1e-9);
    EXPECT_TRUE(captions().at(0).startsWith(QStringLiteral("Etiket 1 (70,6 x 70,6 mm)")));
    answers.answer("Tamam");
    widget->save_template();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(stored_tops().at(i), (std::vector<double>{400, 20, 200})[i], 1e-9);

    // Deleting one renumbers the rest.
    widget->scene->clearSelection();
    // Index 1 is A in the new order. Once it is gone, B moves up from number 3 to number 2 while C
    // keeps number 1.
    crop_rects(widget->scene)[1]->setSelected(true);
    widget->btn_delete_selected_rect->click();
    EXPECT_EQ(captions(), QStringList({"Etiket 1 (70,6 x 70,6 mm)", "Etiket 2 (70,6 x 35,3 mm)"}));
}

// A sample of several pages offers them; the frames keep their places on each page, and the
// template stays one for every page.
TEST_F(FrameEditingTest, ASampleOfSeveralPagesShowsThePageChosen)
{
    std::vector<test::FixturePage> pages(3);
    // Three different shapes, so that showing the wrong page would give the wrong pixel size.
    const double sizes[3][2] = {{288, 432}, {595, 842}, {432, 288}};
    for (int i = 0; i < 3; ++i) {
        pages[i].width_pt = sizes[i][0];
        pages[i].height_pt = sizes[i][1];
        pages[i].content = "0 0 0 rg 10 10 50 50 re f";
    }
    const std::string path = dir + "/uc_sayfa.pdf";
    test::write_fixture_pdf(path, pages);
    widget->choose_sample_pdf = [path](QWidget*) { return QString::fromStdString(path); };
    widget->load_sample_pdf();
    // isVisibleTo asks whether the row itself is hidden, apart from whether the window is on
    // screen.
    EXPECT_TRUE(widget->page_row->isVisibleTo(widget.get()));
    EXPECT_EQ(widget->lbl_page_count->text(), QStringLiteral("/ 3"));
    EXPECT_EQ(widget->spin_sample_page->value(), 1);
    EXPECT_EQ(widget->page_w_px, 600);  // 288 pt at 150 dpi

    // On a page of 600 by 900 pixels this frame starts at 0.1 and covers 0.4 in both directions,
    // and those fractions must hold on every page.
    draw(QPointF(60, 90), QPointF(300, 450));
    const RelativeRectList on_first = widget->get_drawn_rectangles_relative();
    struct Row {
        int page;  // as shown, from 1
        int width_px, height_px;
    };
    // Pixel sizes are rounded up: 842 points at 150 dpi are 1754.2, so 1755. Page 1 comes last
    // because it is already shown, and coming back to it checks the return as well.
    const Row rows[] = {{2, 1240, 1755}, {3, 900, 600}, {1, 600, 900}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        widget->spin_sample_page->setValue(row.page);
        // The field counts pages from 1 and sample_page from 0.
        EXPECT_EQ(widget->sample_page, row.page - 1);
        EXPECT_EQ(widget->page_w_px, row.width_px);
        EXPECT_EQ(widget->page_h_px, row.height_px);
        EXPECT_EQ(widget->lbl_pdf_info->text(),
                  QStringLiteral("Yüklendi: uc_sayfa.pdf\nBoyut: %1 x %2 px").arg(row.width_px).arg(row.height_px));
        const RelativeRectList rel = widget->get_drawn_rectangles_relative();
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_NEAR(rel[0].x, on_first[0].x, 1e-9);
        EXPECT_NEAR(rel[0].y, on_first[0].y, 1e-9);
        EXPECT_NEAR(rel[0].width, on_first[0].width, 1e-9);
        EXPECT_NEAR(rel[0].height, on_first[0].height, 1e-9);
    }
    // The history still holds the one drawing: the page changes neither added steps nor cleared
    // it, though each of them moved the frame in pixels.
    EXPECT_FALSE(widget->btn_redo->isEnabled());
    EXPECT_TRUE(widget->btn_undo->isEnabled()) << "changing the page is no change of the frames";

    // A sample of one page offers no choice.
    const QString single = test::write_sample_pdf(dir, "tek.pdf", 288, 144);
    widget->choose_sample_pdf = [single](QWidget*) { return single; };
    widget->load_sample_pdf();
    EXPECT_FALSE(widget->page_row->isVisibleTo(widget.get()));
}

}  // namespace
}  // namespace velmaris
