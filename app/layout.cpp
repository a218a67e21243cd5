#include "app/layout.h"

ResizeLayout ResizeRule(int w, int h)
{
    ResizeLayout l{};
    l.page0 = {w - 84, h - 20};
    // 19 px apart, the panel's the last, 20 px from the right.
    for (int view = 0; view <= PageCount; ++view)
        l.views[view] = {w - 20 - 19 * (PageCount - view), l.page0.y()};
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
