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
#include "temp_home.h"

namespace velmaris::test {

QString write_sample_pdf(const std::string& dir, const std::string& name, int width_pt, int height_pt)
{
    // A black bar across the page so the rendering shows something.
    std::ostringstream content;
    content << "0 0 0 rg 10 10 " << (width_pt - 20) << " 20 re f\n";
    const std::string stream = content.str();

    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width_pt) + " " +
                      std::to_string(height_pt) + "] /Contents 4 0 R /Resources << >> >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream");

    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";

    const std::string path = dir + "/" + name;
    write_file_bytes(path, pdf);
    return QString::fromStdString(path);
}

namespace {

void put_at_zoom_2(TemplateGraphicsView* view, QPointF centre)
{
    view->reset_zoom();
    view->scale(2, 2);
    view->centerOn(centre);
}

}  // namespace

void drag_on_view(TemplateGraphicsView* view, QPointF a, QPointF b, Qt::MouseButton button)
{
    put_at_zoom_2(view, (a + b) / 2);
    QWidget* vp = view->viewport();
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
