#pragma once

#include <QPoint>

// Where the resize rule puts the controls for a client area of W x H. Values may fall below
// zero for a tiny client area; the window clamps sizes when it applies them.
struct ResizeLayout {
    QPoint page0;
    QPoint page1;
    QPoint page2;
    QPoint page3;
    int listWidth;
    int listHeight;
    int panelWidth;
    int panelHeight;
    int checkBoxTop;
};

ResizeLayout ResizeRule(int w, int h);
