#pragma once

class QWindow;

// Whether the desktop has tiled the window: fitted it, at a size of the desktop's choosing, to
// an edge or a tile beside others. A Wayland compositor says so in the xdg-toplevel states,
// which Qt receives but offers no public way to read; false where it cannot be known (X11,
// where a tiling desktop reports tiles as maximised instead, or another Qt).
bool DesktopTilesWindow(const QWindow* window);
