#pragma once

// Windows that open inside the screen: at 150 % a 1366 x 768 screen offers 911 x 512 logical
// pixels, less the taskbar, and a window sized for a large screen would reach past its edge.

#include <QRect>
#include <QSize>

class QWidget;

namespace velmaris {

// Room kept around a window for the title bar and borders the system draws, which a window
// that has not been shown yet cannot ask for.
inline constexpr int WINDOW_FRAME_WIDTH = 16;
inline constexpr int WINDOW_FRAME_HEIGHT = 40;

// The area a window's client part may take on the screen it opens on (its parent's screen for
// a dialog, else the screen under the cursor or the primary screen): the screen's available
// area less the frame.
QRect usable_screen_area(const QWidget* window);

// `wanted` moved and shrunk into `area`: as large as `wanted` where `area` has room, never
// smaller than `minimum`, shifted only as far as it must be to lie inside.
QRect fitted_rect(const QRect& wanted, const QSize& minimum, const QRect& area);

// Sizes the window to `wanted` or, where the screen is smaller, to what it has room for,
// and centres it on the screen (a dialog is centred on its parent when shown).
void fit_window_to_screen(QWidget* window, QSize wanted);

}  // namespace velmaris
