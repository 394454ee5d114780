#pragma once

#include <QGraphicsRectItem>

class QGraphicsTextItem;

namespace velmaris {

// One crop rectangle on the template canvas, with its caption in the top-left corner: its
// number in the output order and its size in millimetres, at one screen size at every zoom.
// It can be selected and moved, never resized once drawn.
class ResizableCropRect : public QGraphicsRectItem {
public:
    enum { Type = UserType + 1 };

    explicit ResizableCropRect(const QRectF& rect, QGraphicsItem* parent = nullptr);

    int type() const override { return Type; }

    // Hides the base setRect so that the caption always follows the rectangle.
    void setRect(const QRectF& rect);
    void setRect(qreal x, qreal y, qreal w, qreal h) { setRect(QRectF(x, y, w, h)); }

    // Its place in the output order (from 1) and the millimetres of one scene unit.
    void set_number(int number, double mm_per_px);
    void update_text();

    QGraphicsTextItem* text_item = nullptr;
    int number = 1;
    double mm_per_px = 25.4 / 72.0;
};

// "Etiket {n} ({w} x {h} mm)", the sizes to a tenth with a decimal comma.
QString crop_caption_text(int number, double width_mm, double height_mm);

}  // namespace velmaris
