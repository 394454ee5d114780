/*
 * Sends a tool tip event straight to an item view and reports the resulting tip as a reader sees
 * it, with markup rendered down to plain text.
 */
#include "tool_tip_probe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest/QTest>

namespace velmaris::test {

QString shown_tool_tip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

QString tool_tip_shown_over(QAbstractItemView* view, const QModelIndex& index)
{
    // The tip is shared by the whole application and may take a moment to close; one left open
    // could be mistaken for this item's.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000))
        return QStringLiteral("<an earlier tip stayed open>");
    const QPoint at = view->visualRect(index).center();
    // visualRect() is in viewport coordinates, so the event goes to the viewport.
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? shown_tool_tip(QToolTip::text()) : QString();
}

}  // namespace velmaris::test
