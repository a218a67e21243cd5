#include "app/layout.h"

ResizeLayout ResizeRule(int w, int h)
{
    ResizeLayout l{};
    l.page0 = {w - 84, h - 20};
    l.page1 = {w - 58, l.page0.y()};
    l.page2 = {w - 39, l.page1.y()};
    l.page3 = {w - 20, l.page1.y()};
    l.listWidth = w; // the list is aligned to the top edge: it always spans the client width
    l.listHeight = h - 20;
    l.panelWidth = w;
    l.panelHeight = l.listHeight;
    l.checkBoxTop = h - 19;
    return l;
}

bool SizeImposed(Qt::WindowStates states, bool tiled)
{
    return tiled || states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
}

bool ClientPutAtFramePlace(QPoint asked, QPoint frameAt, QMargins frame)
{
    return (frame.left() > 0 || frame.top() > 0) &&
           frameAt == asked - QPoint(frame.left(), frame.top());
}
