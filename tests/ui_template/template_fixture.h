#pragma once

#include <string>

#include <QList>
#include <QPointF>
#include <QString>

class QGraphicsScene;

namespace velmaris {
class ResizableCropRect;
class TemplateGraphicsView;
}  // namespace velmaris

namespace velmaris::test {

// A minimal one-page PDF of the given size in points, written by hand; returns its path.
QString write_sample_pdf(const std::string& dir, const std::string& name, int width_pt, int height_pt);

// A left-button drag (or another button) on the view from scene point a to b. The view is put at
// zoom 2 and centred on the drag, so both points map to whole pixels and back exactly.
void drag_on_view(TemplateGraphicsView* view, QPointF a, QPointF b, Qt::MouseButton button = Qt::LeftButton);

// A press and release at one scene point, without a move.
void click_on_view(TemplateGraphicsView* view, QPointF p, Qt::MouseButton button = Qt::LeftButton);

// Crop rectangles of the scene in the order they were added (bottom-most first).
QList<ResizableCropRect*> crop_rects(QGraphicsScene* scene);

void write_text_file(const QString& path, const std::string& text);

}  // namespace velmaris::test
