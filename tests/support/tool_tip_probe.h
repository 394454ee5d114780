#pragma once

#include <QString>

class QAbstractItemView;
class QModelIndex;

namespace velmaris::test {

// What a tool tip label shows for a tip text: Qt reads the text as markup when it looks like markup.
QString shown_tool_tip(const QString& tip);

// Hovers over the item at index as the mouse would and returns the text that the tool tip then
// shows, as the operator reads it; empty when no tip appears.
QString tool_tip_shown_over(QAbstractItemView* view, const QModelIndex& index);

}  // namespace velmaris::test
