#pragma once

#include <QGraphicsRectItem>

class QGraphicsTextItem;

namespace velmaris {

// One crop rectangle on the template canvas, with its size caption in the top-left corner.
// It can be selected and moved, never resized once drawn.
class ResizableCropRect : public QGraphicsRectItem {
public:
    enum { Type = UserType + 1 };

    explicit ResizableCropRect(const QRectF& rect, QGraphicsItem* parent = nullptr);

    int type() const override { return Type; }

    // Hides the base setRect so that the caption always follows the rectangle.
    void setRect(const QRectF& rect);
    void setRect(qreal x, qreal y, qreal w, qreal h) { setRect(QRectF(x, y, w, h)); }

    void update_text();

    QGraphicsTextItem* text_item = nullptr;
};

// "Etiket ({w}x{h} px)" with both sizes truncated toward zero.
QString crop_caption_text(qreal width, qreal height);

}  // namespace velmaris
