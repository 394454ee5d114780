/*
 * Draws one crop frame and keeps its caption in step with it. The constructor, setRect and
 * set_number all end in update_text, which reads the rectangle, number and scale back from the
 * item and rewrites the text. The caption is a child item, so a move through setPos carries it
 * along without a rewrite.
 */
#include "resizable_crop_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGraphicsTextItem>
#include <QPen>

namespace velmaris {
namespace {

// A tenth of a millimetre, bounded so that absurd sizes from a hand-edited file stay printable.
QString mm_text(double value)
{
    // Tested before the clamp: NaN compares false with both bounds and would pass straight through
    // it.
    if (!std::isfinite(value))
        value = 0.0;
    constexpr double limit = 1e15;
    value = std::clamp(value, -limit, limit);
    QString text = QString::number(value, 'f', 1);
    // A value such as -0.04 rounds to "-0.0".
    if (text == QStringLiteral("-0.0"))
        text = QStringLiteral("0.0");
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

QString crop_caption_text(int number, double width_mm, double height_mm)
{
    return QStringLiteral("Etiket %1 (%2 x %3 mm)").arg(number).arg(mm_text(width_mm), mm_text(height_mm));
}

ResizableCropRect::ResizableCropRect(const QRectF& rect, QGraphicsItem* parent) : QGraphicsRectItem(rect, parent)
{
    const QColor accent(QStringLiteral("#0067c0"));
    setPen(QPen(accent, 2, Qt::SolidLine));
    setBrush(QBrush(QColor(0, 103, 192, 45)));
    setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);
    // Above the page, which stays at Z 0. All frames share this value, so they stack in the order
    // they were added, and frames_in_order reads that as the output order.
    setZValue(10);

    text_item = new QGraphicsTextItem(this);
    text_item->setDefaultTextColor(accent);
    QFont font(QStringLiteral("Segoe UI"), 9);
    font.setBold(true);
    text_item->setFont(font);
    // Readable at every zoom, and no larger than at 100 % on a zoomed-in page.
    text_item->setFlag(QGraphicsItem::ItemIgnoresTransformations);
    update_text();
}

void ResizableCropRect::setRect(const QRectF& rect)
{
    QGraphicsRectItem::setRect(rect);
    update_text();
}

void ResizableCropRect::set_number(int number_, double mm_per_px_)
{
    if (number_ == number && mm_per_px_ == mm_per_px)
        return;
    number = number_;
    mm_per_px = mm_per_px_;
    update_text();
}

void ResizableCropRect::update_text()
{
    const QRectF r = rect();
    text_item->setPlainText(crop_caption_text(number, r.width() * mm_per_px, r.height() * mm_per_px));
    text_item->setPos(r.x() + 4, r.y() + 4);
}

}  // namespace velmaris
