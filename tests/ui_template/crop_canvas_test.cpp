/*
 * Checks the template canvas by driving a real, shown TemplateGraphicsView with synthetic mouse
 * and wheel events and then reading back the ResizableCropRect items in its scene. The fixture
 * lays a 595 by 842 page in the scene and puts a spy on each of the view's two signals, so a test
 * can tell a new frame (rect_created and changed) from a mere press or move (changed alone). Other
 * tests build a frame directly to check its caption and look. The zoom tests read the view's
 * transform, and the last one covers a drawing that is abandoned halfway.
 */
#include <memory>

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "ui_template/resizable_crop_rect.h"
#include "template_fixture.h"
#include "ui_template/template_graphics_view.h"

namespace velmaris {
namespace {

using test::click_on_view;
using test::crop_rects;
using test::drag_on_view;

// The view does not own the scene, so the fixture holds both. Frames that a test adds with addItem
// belong to the scene from then on and die with it unless the test deletes them first.
class CropCanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<QGraphicsScene>();
        scene->addRect(0, 0, 595, 842);  // the page item, below every crop rectangle
        // Set explicitly because a scene without a fixed rectangle grows with its items, and a
        // frame placed past the edge would then widen the page area.
        scene->setSceneRect(0, 0, 595, 842);
        view = std::make_unique<TemplateGraphicsView>(scene.get());
        view->resize(400, 400);
        view->show();
        // A failure here ends SetUp before the spies exist; googletest then skips the test body,
        // so no test runs with null spies.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        created = std::make_unique<QSignalSpy>(view.get(), &TemplateGraphicsView::rect_created);
        changed = std::make_unique<QSignalSpy>(view.get(), &TemplateGraphicsView::changed);
    }

    // Returns null both for no frame and for several, so one ASSERT_NE in a test proves that
    // exactly one exists.
    ResizableCropRect* only_rect()
    {
        const auto rects = crop_rects(scene.get());
        return rects.size() == 1 ? rects.first() : nullptr;
    }

    // Members are destroyed in reverse order: the spies go before the view they listen to, and the
    // view before the scene it shows.
    std::unique_ptr<QGraphicsScene> scene;
    std::unique_ptr<TemplateGraphicsView> view;
    std::unique_ptr<QSignalSpy> created;
    std::unique_ptr<QSignalSpy> changed;
};

TEST_F(CropCanvasTest, ConstructedIdleWithRenderHintsAndNoDrag)
{
    EXPECT_FALSE(view->drawing);
    EXPECT_EQ(view->current_rect_item, nullptr);
    EXPECT_EQ(view->dragMode(), QGraphicsView::NoDrag);
    EXPECT_TRUE(view->renderHints().testFlag(QPainter::Antialiasing));
    EXPECT_TRUE(view->renderHints().testFlag(QPainter::SmoothPixmapTransform));
}

// A press already creates the item, as the abandon test at the end shows. This test covers the
// release that follows without movement: the item of no size must be taken out again and neither
// signal sent.
TEST_F(CropCanvasTest, ClickWithoutDragLeavesNothingAndEmitsNothing)
{
    click_on_view(view.get(), QPointF(100, 100));
    EXPECT_TRUE(crop_rects(scene.get()).isEmpty());
    EXPECT_FALSE(view->drawing);
    EXPECT_EQ(created->count(), 0);
    EXPECT_EQ(changed->count(), 0);
}

struct SizeCase {
    const char* name;
    double width;
    double height;
    bool kept;
    const char* caption;
};

class DrawnSizeTest : public CropCanvasTest, public ::testing::WithParamInterface<SizeCase> {};

// Both sides must reach 15, so 200 by 14.5 is dropped although it is very wide, while exactly 15
// by 15 is kept. Captions convert points to millimetres and round to a tenth: 15 * 25.4 / 72 =
// 5.29 gives "5,3", and 100.5 gives 35.45, shown as "35,5".
TEST_P(DrawnSizeTest, BelowFifteenSceneUnitsIsDropped)
{
    const SizeCase& c = GetParam();
    const QPointF a(100, 100);
    drag_on_view(view.get(), a, a + QPointF(c.width, c.height));

    const auto rects = crop_rects(scene.get());
    if (!c.kept) {
        EXPECT_TRUE(rects.isEmpty());
        EXPECT_EQ(created->count(), 0);
        EXPECT_EQ(changed->count(), 0);
        return;
    }
    ASSERT_EQ(rects.size(), 1);
    EXPECT_EQ(rects[0]->rect(), QRectF(100, 100, c.width, c.height));
    EXPECT_EQ(rects[0]->text_item->toPlainText(), QString::fromUtf8(c.caption));
    EXPECT_EQ(created->count(), 1);
    EXPECT_EQ(changed->count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DrawnSizeTest,
                         ::testing::Values(SizeCase{"wide_but_14_5_high", 200, 14.5, false, ""},
                                           SizeCase{"high_but_14_5_wide", 14.5, 200, false, ""},
                                           SizeCase{"exactly_15_by_15", 15, 15, true, "Etiket 1 (5,3 x 5,3 mm)"},
                                           SizeCase{"fractions_to_a_tenth", 100.5, 50.5, true, "Etiket 1 (35,5 x 17,8 mm)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CropCanvasTest, CreatedThenChangedInThatOrder)
{
    // Each spy counts only its own signal and cannot tell which came first, so both are logged
    // into one list.
    QStringList order;
    QObject::connect(view.get(), &TemplateGraphicsView::rect_created, [&] { order << "rect_created"; });
    QObject::connect(view.get(), &TemplateGraphicsView::changed, [&] { order << "changed"; });
    drag_on_view(view.get(), QPointF(50, 50), QPointF(150, 150));
    EXPECT_EQ(order, QStringList({"rect_created", "changed"}));
}

// The caption names the frame's number and its size in millimetres (of points by default).
TEST_F(CropCanvasTest, CaptionNumbersTheFrameInMillimetresAndSitsFourUnitsIn)
{
    // The frame lives on the stack and is never added to the scene, so the scene will not try to
    // delete it.
    ResizableCropRect rect(QRectF(10, 20, 30, 40));
    EXPECT_EQ(rect.text_item->toPlainText(), QStringLiteral("Etiket 1 (10,6 x 14,1 mm)"));
    // The caption must follow setRect by itself, with no further call: 100.9 points are 35.595 mm,
    // shown as "35,6".
    rect.setRect(QRectF(7.5, 8.25, 100.9, 50.2));
    EXPECT_EQ(rect.text_item->toPlainText(), QStringLiteral("Etiket 1 (35,6 x 17,7 mm)"));
    // The second argument is the millimetres in one scene unit. With 25.4 / 150 the same width of
    // 100.9 units becomes 17.09 mm, so the caption changes although the rectangle does not.
    rect.set_number(3, 25.4 / 150);  // a sample shown at 150 dpi
    EXPECT_EQ(rect.text_item->toPlainText(), QStringLiteral("Etiket 3 (17,1 x 8,5 mm)"));
    // The caption sits 4 units right of and below the corner set last: 7.5 + 4 and 8.25 + 4.
    EXPECT_EQ(rect.text_item->pos(), QPointF(11.5, 12.25));
    EXPECT_EQ(rect.text_item->parentItem(), &rect);
    EXPECT_FALSE(rect.text_item->flags() & (QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable));
}

TEST_F(CropCanvasTest, CaptionOfAbsurdSizesDoesNotOverflow)
{
    // Each side is limited to 1e15 in either direction before it is written out; the negative
    // height shows that the lower limit holds too.
    ResizableCropRect rect(QRectF(0, 0, 1e300, -1e300));
    EXPECT_EQ(rect.text_item->toPlainText(), QStringLiteral("Etiket 1 (1000000000000000,0 x -1000000000000000,0 mm)"));
}

// The caption keeps its screen size at every zoom while the frame scales.
TEST_F(CropCanvasTest, CaptionKeepsItsScreenSizeAtEveryZoom)
{
    auto* rect = new ResizableCropRect(QRectF(100, 100, 200, 150));
    scene->addItem(rect);
    QSizeF caption_at[2], frame_at[2];
    const qreal zooms[2] = {0.5, 3.0};
    for (int i = 0; i < 2; ++i) {
        // scale() multiplies the current transform, so without the reset the second pass would
        // measure at 0.5 * 3 = 1.5 instead of 3.
        view->reset_zoom();
        view->scale(zooms[i], zooms[i]);
        caption_at[i] = rect->text_item->deviceTransform(view->viewportTransform())
                            .mapRect(rect->text_item->boundingRect()).size();
        frame_at[i] = rect->deviceTransform(view->viewportTransform()).mapRect(rect->rect()).size();
    }
    EXPECT_NEAR(caption_at[0].width(), caption_at[1].width(), 1e-6);
    EXPECT_NEAR(caption_at[0].height(), caption_at[1].height(), 1e-6);
    EXPECT_GT(caption_at[0].width(), 20.0);
    // From zoom 0.5 to zoom 3 is a factor of 6, which the frame must follow in full while its
    // caption stays the same.
    EXPECT_NEAR(frame_at[1].width(), 6 * frame_at[0].width(), 1e-6);
}

TEST_F(CropCanvasTest, LookAndFlags)
{
    ResizableCropRect rect(QRectF(0, 0, 20, 20));
    EXPECT_EQ(rect.pen().color(), QColor("#0067c0"));
    EXPECT_EQ(rect.pen().widthF(), 2.0);
    EXPECT_EQ(rect.pen().style(), Qt::SolidLine);
    EXPECT_EQ(rect.brush().color(), QColor(0, 103, 192, 45));
    EXPECT_EQ(rect.flags(), QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);
    EXPECT_EQ(rect.zValue(), 10.0);
    EXPECT_EQ(rect.text_item->defaultTextColor(), QColor("#0067c0"));
    EXPECT_EQ(rect.text_item->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(rect.text_item->font().pointSize(), 9);
    EXPECT_TRUE(rect.text_item->font().bold());
}

TEST_F(CropCanvasTest, DraggingUpLeftEqualsDraggingDownRight)
{
    drag_on_view(view.get(), QPointF(300, 400), QPointF(100, 200));
    ResizableCropRect* up_left = only_rect();
    ASSERT_NE(up_left, nullptr);
    EXPECT_EQ(up_left->rect(), QRectF(100, 200, 200, 200));
    EXPECT_EQ(up_left->pos(), QPointF(0, 0));
    EXPECT_EQ(up_left->text_item->pos(), QPointF(104, 204));

    // Deleting an item also takes it out of its scene. Were it left there, the next drag would
    // begin on this frame and move it instead of drawing a new one.
    delete up_left;
    drag_on_view(view.get(), QPointF(100, 200), QPointF(300, 400));
    ResizableCropRect* down_right = only_rect();
    ASSERT_NE(down_right, nullptr);
    EXPECT_EQ(down_right->rect(), QRectF(100, 200, 200, 200));
    EXPECT_EQ(down_right->text_item->pos(), QPointF(104, 204));
}

struct ClampCase {
    const char* name;
    QPointF from;
    QPointF to;
    QRectF drawn;
};

class DrawClampTest : public CropCanvasTest, public ::testing::WithParamInterface<ClampCase> {};

// A drag begun off the page begins at its edge; the frame ends at the edge it is dragged past.
TEST_P(DrawClampTest, FramesAreDrawnInsideThePage)
{
    drag_on_view(view.get(), GetParam().from, GetParam().to);
    ResizableCropRect* r = only_rect();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rect(), GetParam().drawn);
    EXPECT_EQ(created->count(), 1);
}

// Both ends of a drag are clamped to the page on their own. From (500, 800) to (700, 900) the end
// becomes (595, 842), which leaves a frame of 95 by 42.
INSTANTIATE_TEST_SUITE_P(
    Drags, DrawClampTest,
    ::testing::Values(ClampCase{"starts_above_left", QPointF(-50, -40), QPointF(30, 30), QRectF(0, 0, 30, 30)},
                      ClampCase{"ends_below_right", QPointF(500, 800), QPointF(700, 900), QRectF(500, 800, 95, 42)},
                      ClampCase{"across_the_whole_page", QPointF(-10, 400), QPointF(900, 450), QRectF(0, 400, 595, 50)},
                      ClampCase{"inside", QPointF(100, 100), QPointF(200, 150), QRectF(100, 100, 100, 50)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CropCanvasTest, DrawingWhollyOffThePageLeavesNothing)
{
    // Both x values clamp to 0, so the frame has a height of 200 but no width and falls under the
    // minimum size.
    drag_on_view(view.get(), QPointF(-200, 100), QPointF(-50, 300));  // a line on the left edge
    EXPECT_TRUE(crop_rects(scene.get()).isEmpty());
    EXPECT_EQ(created->count(), 0);
}

// A frame dragged past an edge stops at it; one larger than the page keeps its corner on the page's.
TEST_F(CropCanvasTest, MovedFramesStayInsideThePage)
{
    auto* rect = new ResizableCropRect(QRectF(100, 100, 200, 150));
    scene->addItem(rect);
    // The drag asks for a shift of (-450, -130), which would put the corner at (-350, -30); each
    // axis stops at 0 by itself.
    drag_on_view(view.get(), QPointF(150, 150), QPointF(-300, 20));
    EXPECT_EQ(rect->rect().translated(rect->pos()), QRectF(0, 0, 200, 150));
    // The furthest corner that keeps the whole frame on the page is 595 - 200 = 395 across and 842
    // - 150 = 692 down.
    drag_on_view(view.get(), QPointF(50, 50), QPointF(900, 1000));
    EXPECT_EQ(rect->rect().translated(rect->pos()), QRectF(395, 692, 200, 150));
    delete rect;

    auto* huge = new ResizableCropRect(QRectF(-20, 10, 700, 100));  // as a hand-edited file may hold
    scene->addItem(huge);
    // A width of 700 cannot fit into 595, so the left edge goes to 0 from wherever it was. The
    // height does fit, so y simply follows the drag from 10 to 20.
    drag_on_view(view.get(), QPointF(300, 50), QPointF(310, 60));
    EXPECT_EQ(huge->rect().translated(huge->pos()), QRectF(0, 20, 700, 100));
}

TEST_F(CropCanvasTest, PressOnRectangleOrCaptionEmitsChangedAndDoesNotDraw)
{
    auto* rect = new ResizableCropRect(QRectF(100, 100, 200, 150));
    scene->addItem(rect);

    click_on_view(view.get(), QPointF(250, 200));  // the rectangle's body
    EXPECT_EQ(changed->count(), 1);
    EXPECT_TRUE(rect->isSelected());
    EXPECT_EQ(crop_rects(scene.get()).size(), 1);

    // Cleared so that the selection checked below can only come from the click on the caption.
    rect->setSelected(false);
    // The caption keeps its screen size: at the click's zoom of 2 it covers half as much of the page.
    view->reset_zoom();
    view->scale(2, 2);
    // The caption's bounding rectangle is in screen pixels, and at zoom 2 a pixel is half a scene
    // unit. A centre 60 pixels from the caption's corner is therefore 30 units away on the page,
    // hence the division by two.
    const QPointF on_caption = rect->mapToScene(rect->text_item->pos()) + rect->text_item->boundingRect().center() / 2;
    ASSERT_EQ(scene->itemAt(on_caption, view->transform()), rect->text_item);
    click_on_view(view.get(), on_caption);
    EXPECT_EQ(changed->count(), 2);
    EXPECT_TRUE(rect->isSelected());

    EXPECT_EQ(created->count(), 0);
    EXPECT_EQ(crop_rects(scene.get()).size(), 1);
    EXPECT_FALSE(view->drawing);
}

TEST_F(CropCanvasTest, DragOnRectangleMovesItsPositionNotItsRectangle)
{
    auto* rect = new ResizableCropRect(QRectF(100, 100, 200, 150));
    scene->addItem(rect);
    drag_on_view(view.get(), QPointF(150, 150), QPointF(190, 170));
    EXPECT_EQ(crop_rects(scene.get()).size(), 1);
    // A move changes pos() and leaves rect() as drawn. The frame's place on the page is therefore
    // rect() shifted by pos(), and code that reads rect() alone misses every move.
    EXPECT_EQ(rect->rect(), QRectF(100, 100, 200, 150));
    EXPECT_EQ(rect->pos(), QPointF(40, 20));
    EXPECT_EQ(created->count(), 0);
    EXPECT_EQ(changed->count(), 1);
}

TEST_F(CropCanvasTest, RightAndMiddlePressesNeverDraw)
{
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        drag_on_view(view.get(), QPointF(100, 100), QPointF(300, 300), button);
        EXPECT_FALSE(view->drawing) << button;
        EXPECT_TRUE(crop_rects(scene.get()).isEmpty()) << button;
    }
    EXPECT_EQ(created->count(), 0);
    EXPECT_EQ(changed->count(), 0);
}

// Sends the event to the viewport, where a scroll area gets its wheel input, and returns once it
// has been handled, so the transform can be read straight away. The pixel delta is left null; only
// the angle delta varies.
void send_wheel(TemplateGraphicsView* view, QPoint angle_delta)
{
    const QPointF pos(view->viewport()->rect().center());
    QWheelEvent event(pos, view->viewport()->mapToGlobal(pos), QPoint(), angle_delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
}

struct WheelCase {
    const char* name;
    QPoint delta;
    double factor;
};

class WheelTest : public CropCanvasTest, public ::testing::WithParamInterface<WheelCase> {};

// Only the sign of the vertical delta counts: 1 and 1200 both give one step of 1.15. A zero
// vertical delta, as in a purely horizontal scroll, takes the zoom-out branch and gives 1 / 1.15.
TEST_P(WheelTest, OneStepPerEventWhateverTheDelta)
{
    view->reset_zoom();
    send_wheel(view.get(), GetParam().delta);
    EXPECT_NEAR(view->transform().m11(), GetParam().factor, 1e-12);
    EXPECT_NEAR(view->transform().m22(), GetParam().factor, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Deltas, WheelTest,
                         ::testing::Values(WheelCase{"one_notch_up", QPoint(0, 120), 1.15},
                                           WheelCase{"tiny_up", QPoint(0, 1), 1.15},
                                           WheelCase{"many_notches_up", QPoint(0, 1200), 1.15},
                                           WheelCase{"one_notch_down", QPoint(0, -120), 1.0 / 1.15},
                                           WheelCase{"horizontal_only", QPoint(120, 0), 1.0 / 1.15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CropCanvasTest, WheelUpThenDownRestoresScale)
{
    view->reset_zoom();
    view->scale(1.7, 1.7);
    const QPointF centre_before = view->mapToScene(view->viewport()->rect().center());
    send_wheel(view.get(), QPoint(0, 120));
    send_wheel(view.get(), QPoint(0, -120));
    EXPECT_NEAR(view->transform().m11(), 1.7, 1e-12);
    // The wheel never scrolls: the middle of the view shows about the same scene point.
    const QPointF centre_after = view->mapToScene(view->viewport()->rect().center());
    // Two units of slack, because scroll bars hold whole pixels and the centre can shift slightly
    // when the scale changes.
    EXPECT_NEAR(centre_after.x(), centre_before.x(), 2.0);
    EXPECT_NEAR(centre_after.y(), centre_before.y(), 2.0);
}

// The buttons use 1.2 and 0.8, which are not inverses: 1.2 * 0.8 = 0.96. Unlike the wheel, one
// step in and one out do not return to the same zoom.
TEST_F(CropCanvasTest, ZoomInThenOutLeavesNinetySixPercent)
{
    view->reset_zoom();
    view->zoom_in();
    EXPECT_NEAR(view->transform().m11(), 1.2, 1e-12);
    view->zoom_out();
    EXPECT_NEAR(view->transform().m11(), 0.96, 1e-12);
    EXPECT_NEAR(view->transform().m22(), 0.96, 1e-12);
    view->reset_zoom();
    EXPECT_TRUE(view->transform().isIdentity());
}

TEST_F(CropCanvasTest, FitPageShowsTheWholePage)
{
    // Starts far too large, so the fit has to replace the old zoom and not multiply it.
    view->scale(5, 5);
    view->fit_page_to_view();
    QApplication::processEvents();  // the scroll bars of the former zoom go away
    const QRect on_screen = view->mapFromScene(scene->sceneRect()).boundingRect();
    // One pixel of slack on each side, since mapFromScene rounds to whole pixels.
    EXPECT_TRUE(view->viewport()->rect().adjusted(-1, -1, 1, 1).contains(on_screen));
    EXPECT_LT(view->transform().m11(), 1.0);
    EXPECT_DOUBLE_EQ(view->transform().m11(), view->transform().m22());
}

TEST_F(CropCanvasTest, FitOnEmptySceneRectOnlyResets)
{
    // With one side at zero no fitting scale can be computed. The earlier zoom of 3 must still be
    // dropped, leaving the identity.
    for (const QRectF r : {QRectF(0, 0, 0, 100), QRectF(0, 0, 100, 0)}) {
        scene->setSceneRect(r);
        view->scale(3, 3);
        view->fit_page_to_view();
        EXPECT_TRUE(view->transform().isIdentity());
    }
}

TEST_F(CropCanvasTest, AbandonDrawingForgetsTheItemWithoutTouchingTheScene)
{
    view->reset_zoom();
    const QPoint p = view->mapFromScene(QPointF(100, 100));
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_TRUE(view->drawing);
    ASSERT_NE(view->current_rect_item, nullptr);
    view->abandon_drawing();
    // This deletes every item, the half-drawn frame included. If the view still held its pointer,
    // the move and release below would reach a deleted item, so abandon_drawing has to come first.
    scene->clear();  // what the owner does when it replaces the page
    QTest::mouseMove(view->viewport(), p + QPoint(50, 50));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, p + QPoint(50, 50));
    EXPECT_FALSE(view->drawing);
    EXPECT_TRUE(crop_rects(scene.get()).isEmpty());
    EXPECT_EQ(created->count(), 0);
}

}  // namespace
}  // namespace velmaris
