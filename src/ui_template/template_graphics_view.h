#pragma once

#include <QGraphicsView>
#include <QPointF>

class QGraphicsScene;

namespace velmaris {

class ResizableCropRect;

// The drawing surface: a left drag away from any crop rectangle draws a new one; a press on a
// rectangle (or its caption) selects and moves it. Drawing and moving keep frames inside the
// page (the scene rect): a drag begun off the page begins at its edge. The owner holds the
// scene and the page.
class TemplateGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    TemplateGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);

    void zoom_in();
    void zoom_out();
    void reset_zoom();
    void fit_page_to_view();

    // Drops a drawing in progress without touching the scene; the owner calls it before it
    // clears the scene, so the view never holds an item the scene has deleted.
    void abandon_drawing();

    // Smaller drawings than this (in scene units, either side) are thrown away on release.
    static constexpr qreal MIN_RECT_SIZE = 15.0;

    // Millimetres of one scene unit, for the caption of a frame being drawn.
    double mm_per_px = 25.4 / 72.0;

    bool drawing = false;
    QPointF origin;
    ResizableCropRect* current_rect_item = nullptr;

signals:
    void rect_created();
    void changed();
    // A left press that did not draw was let go: a frame may have been moved.
    void released();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace velmaris
