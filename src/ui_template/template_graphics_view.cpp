#include "template_graphics_view.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "resizable_crop_rect.h"

namespace velmaris {
namespace {

bool is_crop_rect_or_caption(QGraphicsItem* item)
{
    if (!item)
        return false;
    if (qgraphicsitem_cast<ResizableCropRect*>(item))
        return true;
    return item->parentItem() && qgraphicsitem_cast<ResizableCropRect*>(item->parentItem());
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
    resetTransform();
    const QRectF r = sceneRect();
    if (r.width() > 0 && r.height() > 0)
        fitInView(r, Qt::KeepAspectRatio);
}

void TemplateGraphicsView::abandon_drawing()
{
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
    if (is_crop_rect_or_caption(scene()->itemAt(scene_pos, transform()))) {
        QGraphicsView::mousePressEvent(event);
        emit changed();
        return;
    }
    drawing = true;
    origin = scene_pos;
    current_rect_item = new ResizableCropRect(QRectF(origin, QSizeF(0, 0)));
    scene()->addItem(current_rect_item);
    event->accept();
}

void TemplateGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    if (drawing && current_rect_item) {
        const QPointF p = mapToScene(event->position().toPoint());
        current_rect_item->setRect(QRectF(origin, p).normalized());
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void TemplateGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !drawing) {
        QGraphicsView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton)
            emit released();
        return;
    }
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
