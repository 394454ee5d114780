/*
 * Exercises the template manager's dialog: its window setup, the question it asks before closing
 * over unsaved changes, and the page being fitted after it is shown. The fixture opens it on a
 * file with one template, whose single rectangle the closing tests press to set the widget's
 * change flag. They then queue an answer and close by Escape or close(); the answer has to be
 * queued first, because the question comes up inside the closing call. The answers seen and those
 * left over show how often the dialog asked.
 */
#include <memory>

#include <QGraphicsScene>
#include <QTest>
#include <gtest/gtest.h>

#include "modal_answerer.h"
#include "ui_template/resizable_crop_rect.h"
#include "temp_home.h"
#include "ui_common/window_fit.h"
#include "ui_template/template_dialog.h"
#include "template_fixture.h"
#include "ui_template/template_graphics_view.h"
#include "ui_template/template_widget.h"

namespace velmaris {
namespace {

using test::ModalAnswerer;

class TemplateDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = test::make_temp_dir("dlg");
        templates_path = QString::fromStdString(dir + "/templates.json");
        settings_path = QString::fromStdString(dir + "/settings.json");
        test::write_text_file(templates_path, R"({"A": {"rectangles": [{"x": 0.2, "y": 0.2, "width": 0.3, "height": 0.3}]}})");
        // Built after the file is written: the dialog shows the template's rectangle from the
        // start, and touch_rectangle relies on it.
        dialog = std::make_unique<TemplateDialog>(templates_path, nullptr, settings_path);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // A press on the restored rectangle without a move: the canvas reports a change.
    void touch_rectangle()
    {
        // Needs at least one rectangle on the canvas; first() on an empty list is undefined.
        ResizableCropRect* rect = test::crop_rects(dialog->widget->scene).first();
        test::click_on_view(dialog->widget->graphics_view, rect->mapToScene(rect->rect().center()));
        // A failed ASSERT leaves this helper but not the test that called it, so the test's own
        // checks still run.
        ASSERT_TRUE(dialog->widget->has_unsaved_changes);
    }

    QString templates_path;
    QString settings_path;
    std::unique_ptr<TemplateDialog> dialog;
};

TEST_F(TemplateDialogTest, WindowTitleSizeAndFlags)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Şablon Yöneticisi"));
    // Wider than the canvas alone (the label preview), where the screen has room; the table of
    // screens is in window_fit_test.cpp. The test's screen is 800 x 800: the zoom buttons
    // take two rows there.
    EXPECT_EQ(dialog->size(), QSize(1340, 680)
                                  .boundedTo(usable_screen_area(dialog.get()).size())
                                  .expandedTo(dialog->minimumSizeHint()));
    EXPECT_TRUE(dialog->widget->is_compact());
    EXPECT_TRUE(dialog->windowIcon().isNull());
    const Qt::WindowFlags f = dialog->windowFlags();
    EXPECT_TRUE(f.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
    // Compared under the type mask because the bits of Qt::Dialog include those of Qt::Window;
    // testFlag(Qt::Window) would pass for a plain dialog too.
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Window);
    EXPECT_EQ(dialog->widget->templates_file, templates_path);
    EXPECT_EQ(dialog->widget->parentWidget(), dialog.get());
}

TEST_F(TemplateDialogTest, WithoutChangesEscapeClosesAtOnce)
{
    ModalAnswerer answers;
    answers.answer("Evet");  // must stay unused
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(answers.seen().isEmpty());
}

TEST_F(TemplateDialogTest, WithoutTemplatesFileClosingAsksNothing)
{
    // Drops the dialog opened by SetUp, which had a templates file, before one without a file
    // takes its place.
    dialog.reset();
    const std::string dir = test::make_temp_dir("dlg-empty");
    dialog = std::make_unique<TemplateDialog>(QString::fromStdString(dir + "/templates.json"), nullptr,
                                              QString::fromStdString(dir + "/settings.json"));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ModalAnswerer answers;
    answers.answer("Evet");
    EXPECT_TRUE(dialog->close());
    EXPECT_TRUE(answers.seen().isEmpty());
}

TEST_F(TemplateDialogTest, EscapeWithChangesAnsweredNoThenYes)
{
    touch_rectangle();
    ModalAnswerer answers;
    answers.answer("Hayır");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    // Asserted because the next checks index the first answer.
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Kaydedilmemiş Değişiklikler"));
    EXPECT_EQ(answers.seen()[0].text,
              QStringLiteral("Şablon yöneticisinde kaydedilmemiş çizim veya değişiklikleriniz var.\n"
                             "Kaydetmeden çıkmak istediğinize emin misiniz?"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->widget->has_unsaved_changes);
    EXPECT_EQ(test::crop_rects(dialog->widget->scene).size(), 1);

    answers.answer("Evet");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    // One question for the refused Escape and one for this one.
    EXPECT_EQ(answers.seen().size(), 2);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(TemplateDialogTest, CloseButtonAsksOnce)
{
    touch_rectangle();
    ModalAnswerer answers;
    answers.answer("Hayır");
    // close() returns false when the close event is refused, which is how "Hayır" shows here.
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(answers.seen().size(), 1);

    answers.answer("Evet").answer("Evet");  // a second question would take the spare answer
    EXPECT_TRUE(dialog->close());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(answers.seen().size(), 2);
    // Two answers were queued and one was used, so closing asked a single time.
    EXPECT_EQ(answers.pending(), 1);
}

TEST_F(TemplateDialogTest, ShowingFitsThePageShortlyAfter)
{
    TemplateGraphicsView* view = dialog->widget->graphics_view;
    // scale() multiplies the current zoom, so it has to start from 100 % for m11 to be exactly 4.
    view->reset_zoom();
    view->scale(4, 4);
    dialog->hide();
    dialog->show();
    EXPECT_DOUBLE_EQ(view->transform().m11(), 4.0);  // not at once
    EXPECT_TRUE(QTest::qWaitFor([view] { return view->transform().m11() < 4.0; }, 5000));
    QApplication::processEvents();  // the scroll bars of the former zoom go away
    const QRect page = view->mapFromScene(dialog->widget->scene->sceneRect()).boundingRect();
    // One pixel of slack on each side, as mapFromScene rounds to whole pixels.
    EXPECT_TRUE(view->viewport()->rect().adjusted(-1, -1, 1, 1).contains(page));
}

}  // namespace
}  // namespace velmaris
