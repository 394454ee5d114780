#pragma once

#include <QString>

class QAbstractItemView;

namespace velmaris {

// Qt guesses whether a tool tip is markup; this form shows the text as it is, a name like
// "<b>x</b>.pdf" included, with its line breaks. Empty stays empty (no tip).
QString plain_tool_tip(const QString& text);

// The view's item tool tips (paths, status texts) are shown through plain_tool_tip; the items
// keep their tool tip texts as they are.
void show_tool_tips_as_plain_text(QAbstractItemView* view);

}  // namespace velmaris
