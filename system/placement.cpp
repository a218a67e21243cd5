/*
 * Works out window positions in screen coordinates, counting the frame, since move() places the
 * frame's corner and not the content's. CentreOnScreen and PlaceBeside both measure through
 * OuterGeometry and work within the screen's available area.
 */
#include "system/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QRect OuterGeometry(const QWidget* window)
{
    const QWindow* native = window->windowHandle();
    // Without a native window there are no margins to ask for, so Qt's own answer has to do.
    if (!window->isWindow() || !native || !native->handle())
        return window->frameGeometry();
    return window->geometry().marginsAdded(native->frameMargins());
}

void CentreOnScreen(QWidget* window, const QScreen* screen)
{
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize outer = OuterGeometry(window).size();
    // A window 1200 wide on an area of 1000 would get an offset of -100; max() makes that 0.
    window->move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                 area.top() + std::max(0, (area.height() - outer.height()) / 2));
}

void PlaceBeside(QWidget* window, const QWidget* beside)
{
    const QScreen* screen = beside ? beside->screen() : nullptr;
    if (!screen || !beside->isVisible())
        return;
    const QRect area = screen->availableGeometry();
    const QRect next = OuterGeometry(beside);
    // Not framed yet: its frame is taken to be the one its neighbour has.
    const QSize frame = next.size() - beside->size();
    const QSize outer = window->sizeHint().expandedTo(window->minimumSizeHint()) + frame;
    constexpr int Gap = 8;
    // Level with the neighbour's top, moved up as far as needed to fit: with an area from 0 to
    // 1079, a height of 400 and a neighbour at 900 it is 680.
    const int alongY =
        std::max(area.top(), std::min(next.top(), area.bottom() + 1 - outer.height()));
    const int alongX =
        std::max(area.left(), std::min(next.left(), area.right() + 1 - outer.width()));
    const QPoint places[] = {{next.right() + 1 + Gap, alongY},
                             {next.left() - Gap - outer.width(), alongY},
                             {alongX, next.bottom() + 1 + Gap},
                             {alongX, next.top() - Gap - outer.height()}};
    for (const QPoint place : places) {
        // The first place that holds the whole window, frame included, wins.
        if (area.contains(QRect(place, outer))) {
            window->move(place);
            return;
        }
    }
}
