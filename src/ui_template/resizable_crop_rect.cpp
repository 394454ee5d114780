/*
 * Draws a translucent frame that can be selected and dragged, with its size written inside. The
 * caption is a child item, so it follows a drag by itself; only a change of the rectangle needs
 * update_text.
 */
#include "resizable_crop_rect.h"

#include <cmath>
#include <limits>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGraphicsTextItem>
#include <QPen>

namespace velmaris {
namespace {

// Truncation toward zero that cannot overflow on absurd sizes from a hand-edited file.
qint64 truncate_size(qreal value)
{
    // Converting NaN or infinity to an integer is undefined, so both count as 0.
    if (!std::isfinite(value))
        return 0;
    // Well inside the qint64 range, so the cast below is always defined: 12.9 gives 12 and -12.9
    // gives -12.
    constexpr qreal limit = 1e15;
    if (value > limit)
        return static_cast<qint64>(limit);
    if (value < -limit)
        return static_cast<qint64>(-limit);
    return static_cast<qint64>(std::trunc(value));
}

}  // namespace

QString crop_caption_text(qreal width, qreal height)
{
    return QStringLiteral("Etiket (%1x%2 px)").arg(truncate_size(width)).arg(truncate_size(height));
}

ResizableCropRect::ResizableCropRect(const QRectF& rect, QGraphicsItem* parent) : QGraphicsRectItem(rect, parent)
{
    const QColor accent(QStringLiteral("#0067c0"));
    setPen(QPen(accent, 2, Qt::SolidLine));
    setBrush(QBrush(QColor(0, 103, 192, 45)));
    setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);
    setZValue(10);

    text_item = new QGraphicsTextItem(this);
    text_item->setDefaultTextColor(accent);
    QFont font(QStringLiteral("Segoe UI"), 9);
    font.setBold(true);
    text_item->setFont(font);
    update_text();
}

// The base method is not virtual, so a call through a QGraphicsRectItem pointer would leave the
// caption with the old size.
void ResizableCropRect::setRect(const QRectF& rect)
{
    QGraphicsRectItem::setRect(rect);
    update_text();
}

void ResizableCropRect::update_text()
{
    const QRectF r = rect();
    text_item->setPlainText(crop_caption_text(r.width(), r.height()));
    text_item->setPos(r.x() + 4, r.y() + 4);
}

}  // namespace velmaris
