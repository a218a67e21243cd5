#pragma once

#include "settings/pages.h"

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <Qt>

#include <array>

// Where the resize rule puts the controls for a client area of W x H. Values may fall below
// zero for a tiny client area; the window clamps sizes when it applies them.
struct ResizeLayout {
    QPoint page0;
    // The buttons of the pages and then the panel, at the right of the foot row.
    std::array<QPoint, PageCount + 1> views;
    int listWidth;
    int listHeight;
    int panelWidth;
    int panelHeight;
    int checkBoxTop;
};

ResizeLayout ResizeRule(int w, int h);

// Whether the window's size in this state is the desktop's rather than its own: maximised or
// full screen (as a tiling desktop reports a tiled window to X11 programs), minimised, or tiled
// (the Wayland state). Such a size is not stored; the window's own size from before stays.
bool SizeImposed(Qt::WindowStates states, bool tiled = false);

// Whether a window manager put the window's client area at the place asked for the frame: the
// frame then sits one title bar (and left border) above and left of that place. KWin on X11 was
// seen to do so now and then on a restart.
bool ClientPutAtFramePlace(QPoint asked, QPoint frameAt, QMargins frame);

// Where a window of outer geometry `outer` opens, given the screens' free areas: where it is
// whole on them, as it is; else moved as little as it takes to stand whole on the area it
// overlaps most, or the closest one where it overlaps none (a place stored on a larger screen).
// Larger than that area, its top-left corner goes inside it. With no area, as it is.
QRect OntoScreens(const QRect& outer, const QList<QRect>& areas);
