/*
 * Builds the input of the template tests: sample PDFs, text files, and mouse drags and clicks
 * given in scene coordinates. The mouse helpers first set the view's zoom and centre, then convert
 * scene points to viewport pixels, so a call leaves the view at zoom 2.
 */
#include "template_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <QGraphicsScene>
#include <QTest>

#include "ui_template/resizable_crop_rect.h"
#include "ui_template/template_graphics_view.h"
#include "pdf_fixture.h"
#include "temp_home.h"

namespace velmaris::test {

QString write_sample_pdf(const std::string& dir, const std::string& name, int width_pt, int height_pt)
{
    // A black bar across the page so the rendering shows something.
    FixturePage page;
    page.width_pt = width_pt;
    page.height_pt = height_pt;
    // Black fill, then a bar from (10, 10), measured from the bottom left: for a width of 288 it
    // is 268 wide and covers heights 10 to 30.
    page.content = "0 0 0 rg 10 10 " + std::to_string(width_pt - 20) + " 20 re f";
    const std::string path = dir + "/" + name;
    write_fixture_pdf(path, {page});
    return QString::fromStdString(path);
}

namespace {

void put_at_zoom_2(TemplateGraphicsView* view, QPointF centre)
{
    // scale() multiplies the current transform, so without the reset repeated calls would add up
    // to 4, 8 and so on.
    view->reset_zoom();
    view->scale(2, 2);
    view->centerOn(centre);
}

}  // namespace

void drag_on_view(TemplateGraphicsView* view, QPointF a, QPointF b, Qt::MouseButton button)
{
    put_at_zoom_2(view, (a + b) / 2);
    QWidget* vp = view->viewport();
    // These depend on the zoom and scroll position, so they must be computed after
    // put_at_zoom_2().
    const QPoint pa = view->mapFromScene(a);
    const QPoint pb = view->mapFromScene(b);
    const QPoint mid = view->mapFromScene((a + b) / 2);
    QTest::mousePress(vp, button, Qt::NoModifier, pa);
    QTest::mouseMove(vp, mid);
    QTest::mouseMove(vp, pb);
    QTest::mouseRelease(vp, button, Qt::NoModifier, pb);
}

void click_on_view(TemplateGraphicsView* view, QPointF p, Qt::MouseButton button)
{
    put_at_zoom_2(view, p);
    const QPoint pp = view->mapFromScene(p);
    QTest::mousePress(view->viewport(), button, Qt::NoModifier, pp);
    QTest::mouseRelease(view->viewport(), button, Qt::NoModifier, pp);
}

QList<ResizableCropRect*> crop_rects(QGraphicsScene* scene)
{
    QList<ResizableCropRect*> result;
    // The cast compares type(), which skips the page background and the captions. The scene still
    // owns the returned items, so the pointers die when the canvas is reloaded.
    for (QGraphicsItem* item : scene->items(Qt::AscendingOrder))
        if (auto* crop = qgraphicsitem_cast<ResizableCropRect*>(item))
            result.append(crop);
    return result;
}

void write_text_file(const QString& path, const std::string& text)
{
    write_file_bytes(path.toStdString(), text);
}

}  // namespace velmaris::test
