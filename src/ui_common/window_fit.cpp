/*
 * Sizes a window for its screen and puts it inside the area the desktop leaves free, with room
 * kept for the title bar and borders. The wanted size is centred in that area, clamped by
 * fitted_rect and then applied. An empty area, as when no screen is found, turns the clamping off.
 */
#include "ui_common/window_fit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace velmaris {

namespace {

const QScreen* screen_of(const QWidget* window)
{
    if (window) {
        if (const QWidget* parent = window->parentWidget())
            return parent->window()->screen();
        if (window->isVisible())
            return window->screen();
    }
    if (const QScreen* under_cursor = QGuiApplication::screenAt(QCursor::pos()))
        return under_cursor;
    return QGuiApplication::primaryScreen();
}

}  // namespace

QRect usable_screen_area(const QWidget* window)
{
    const QScreen* screen = screen_of(window);
    if (!screen)
        return {};
    const QRect available = screen->availableGeometry();
    return available.adjusted(WINDOW_FRAME_WIDTH / 2, WINDOW_FRAME_HEIGHT - WINDOW_FRAME_WIDTH / 2,
                              -WINDOW_FRAME_WIDTH / 2, -WINDOW_FRAME_WIDTH / 2);
}

QRect fitted_rect(const QRect& wanted, const QSize& minimum, const QRect& area)
{
    if (area.isEmpty())
        return wanted;
    // The minimum is applied last and so wins: 1200x900 wanted in an area of 1000x800 with a
    // minimum of 1100x600 gives 1100x800, wider than the area.
    const QSize size = wanted.size().boundedTo(area.size()).expandedTo(minimum);
    QRect out(wanted.topLeft(), size);
    // Right and bottom first, so that a window larger than the area keeps its top left in sight.
    if (out.right() > area.right())
        out.moveRight(area.right());
    if (out.bottom() > area.bottom())
        out.moveBottom(area.bottom());
    if (out.left() < area.left())
        out.moveLeft(area.left());
    if (out.top() < area.top())
        out.moveTop(area.top());
    return out;
}

void fit_window_to_screen(QWidget* window, QSize wanted)
{
    const QRect area = usable_screen_area(window);
    QRect rect(QPoint(0, 0), wanted);
    rect.moveCenter(area.center());
    const QRect fitted = fitted_rect(rect, window->minimumSizeHint().expandedTo(window->minimumSize()), area);
    window->resize(fitted.size());
    // For a top-level window move() takes the corner of the frame, while `fitted` holds that of
    // the content, hence the shift. A window with a parent gets only its size.
    if (!window->parentWidget())
        window->move(fitted.topLeft() - QPoint(WINDOW_FRAME_WIDTH / 2, WINDOW_FRAME_HEIGHT - WINDOW_FRAME_WIDTH / 2));
}

}  // namespace velmaris
