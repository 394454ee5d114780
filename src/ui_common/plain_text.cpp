/*
 * Shows tool tips as literal text, by escaping them and by taking over a view's tool tip events
 * before Qt's own handling sees them.
 */
#include "ui_common/plain_text.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

namespace velmaris {
namespace {

class PlainToolTipFilter : public QObject {
public:
    // The view is the parent, so the filter lives exactly as long as the view it points to.
    explicit PlainToolTipFilter(QAbstractItemView* view) : QObject(view), m_view(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || watched != m_view->viewport())
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_view->indexAt(help->pos());
        const QString tip = index.data(Qt::ToolTipRole).toString();
        // An empty tip, also what an invalid index gives between or below items, hides a tip left
        // over from another cell.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plain_tool_tip(tip), m_view->viewport(), m_view->visualRect(index));
        // Reports the event as handled; otherwise the view would show its own tip, with markup
        // guessed.
        return true;
    }

private:
    QAbstractItemView* m_view;
};

}  // namespace

QString plain_tool_tip(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Escapes markup characters; spaces and line breaks are kept.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

void show_tool_tips_as_plain_text(QAbstractItemView* view)
{
    // Help events for items arrive at the viewport, not at the view itself.
    view->viewport()->installEventFilter(new PlainToolTipFilter(view));
}

}  // namespace velmaris
