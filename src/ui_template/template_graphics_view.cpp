/*
 * Turns mouse input into crop frames on the scene. A left press on a free spot starts a frame,
 * moves stretch it from origin, and the release keeps it or deletes it if it is too small; drawing
 * and current_rect_item carry that state between the three events. A press on an existing frame
 * goes to the base class, which selects and drags it, and mouseMoveEvent then corrects the result.
 * Positions are mapped to scene units first, so the zoom doesn't affect a frame's stored size.
 */
#include "template_graphics_view.h"

#include <algorithm>

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "resizable_crop_rect.h"

namespace velmaris {
namespace {

// The caption is a child item lying over its frame, so a hit test can return either of the two.
bool is_crop_rect_or_caption(QGraphicsItem* item)
{
    if (!item)
        return false;
    if (qgraphicsitem_cast<ResizableCropRect*>(item))
        return true;
    return item->parentItem() && qgraphicsitem_cast<ResizableCropRect*>(item->parentItem());
}

QPointF clamped_to(const QRectF& page, const QPointF& p)
{
    // An empty page has no valid bounds, and std::clamp needs its lower bound not to exceed the
    // upper.
    if (page.isEmpty())
        return p;
    return QPointF(std::clamp(p.x(), page.left(), page.right()), std::clamp(p.y(), page.top(), page.bottom()));
}

// The offset that brings `frame` inside `page`; a frame larger than the page keeps its
// top-left corner on the page's.
qreal inside_offset(qreal start, qreal length, qreal page_start, qreal page_length)
{
    if (length >= page_length)
        return page_start - start;
    if (start < page_start)
        return page_start - start;
    // A frame at 590 that is 100 long on a page of 640 ends at 690, so the offset is 640 - 690 =
    // -50.
    if (start + length > page_start + page_length)
        return page_start + page_length - (start + length);
    return 0.0;
}

}  // namespace

TemplateGraphicsView::TemplateGraphicsView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent)
{
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setDragMode(QGraphicsView::NoDrag);
}

void TemplateGraphicsView::zoom_in()
{
    scale(1.2, 1.2);
}

void TemplateGraphicsView::zoom_out()
{
    // Deliberately not 1/1.2: in then out leaves 0.96 of the former scale.
    scale(0.8, 0.8);
}

void TemplateGraphicsView::reset_zoom()
{
    resetTransform();
}

void TemplateGraphicsView::fit_page_to_view()
{
    // Without a usable scene rect the view is left at 100 %.
    resetTransform();
    const QRectF r = sceneRect();
    if (r.width() > 0 && r.height() > 0)
        fitInView(r, Qt::KeepAspectRatio);
}

void TemplateGraphicsView::abandon_drawing()
{
    // The release that follows finds drawing false, so it goes to the base class and ends in
    // released, not rect_created.
    drawing = false;
    current_rect_item = nullptr;
}

void TemplateGraphicsView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !scene()) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    const QPointF scene_pos = mapToScene(event->position().toPoint());
    // The view's transform is passed because the caption ignores zoom: the scene area it covers
    // depends on the current scale.
    if (is_crop_rect_or_caption(scene()->itemAt(scene_pos, transform()))) {
        QGraphicsView::mousePressEvent(event);
        emit changed();
        return;
    }
    drawing = true;
    origin = clamped_to(sceneRect(), scene_pos);
    current_rect_item = new ResizableCropRect(QRectF(origin, QSizeF(0, 0)));
    int existing = 0;
    for (QGraphicsItem* item : scene()->items())
        if (qgraphicsitem_cast<ResizableCropRect*>(item))
            ++existing;
    // Counted before the new item joins the scene, so with two frames present this one is
    // captioned 3.
    current_rect_item->set_number(existing + 1, mm_per_px);
    scene()->addItem(current_rect_item);
    event->accept();
}

void TemplateGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    if (drawing && current_rect_item) {
        const QPointF p = clamped_to(sceneRect(), mapToScene(event->position().toPoint()));
        // Dragging up or left of origin gives a negative width or height; normalized swaps the
        // edges so the sizes stay positive.
        current_rect_item->setRect(QRectF(origin, p).normalized());
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
    if (!(event->buttons() & Qt::LeftButton) || !scene())
        return;
    // The frames being dragged stay on the page.
    const QRectF page = sceneRect();
    if (page.isEmpty())
        return;
    for (QGraphicsItem* item : scene()->selectedItems()) {
        auto* crop = qgraphicsitem_cast<ResizableCropRect*>(item);
        if (!crop)
            continue;
        // A drag changes pos and leaves rect alone, so the place on the page is the sum of both.
        const QRectF r = crop->rect().translated(crop->pos());
        const QPointF shift(inside_offset(r.x(), r.width(), page.x(), page.width()),
                            inside_offset(r.y(), r.height(), page.y(), page.height()));
        if (!shift.isNull())
            crop->setPos(crop->pos() + shift);
    }
}

void TemplateGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !drawing) {
        QGraphicsView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton)
            emit released();
        return;
    }
    // Cleared before any signal goes out, so the connected slots find no drawing in progress.
    drawing = false;
    ResizableCropRect* item = current_rect_item;
    current_rect_item = nullptr;
    event->accept();
    if (!item)
        return;
    const QRectF r = item->rect();
    if (r.width() < MIN_RECT_SIZE || r.height() < MIN_RECT_SIZE) {
        if (item->scene())
            item->scene()->removeItem(item);
        delete item;
        return;
    }
    // The widget commits the undo step on rect_created, so the frame has its final size by now.
    emit rect_created();
    emit changed();
}

void TemplateGraphicsView::wheelEvent(QWheelEvent* event)
{
    // One step per event, whatever the delta; the wheel never scrolls.
    const qreal factor = event->angleDelta().y() > 0 ? 1.15 : 1.0 / 1.15;
    scale(factor, factor);
    event->accept();
}

}  // namespace velmaris
