#pragma once

#include "app/main.h"
#include "tags/colorpanel.h"
#include "widgets/speedbutton.h"
#include "widgets/spinedit.h"

#include <QCheckBox>
#include <QList>

// The window's Tab order, as a user meets it: the decoration panel row by row, and the foot row
// below the list or the panel.
inline QList<QWidget*> PanelTabOrder(const TMainForm& w)
{
    return {w.CheckSize,    w.SpinSize,     w.CheckColor,   w.PanelColor,
            w.SpeedButton7, w.CheckB,       w.CheckU,       w.SpeedButton8,
            w.CheckI,       w.CheckS,       w.SpeedButton1, w.SpeedButton2,
            w.SpeedButton3, w.SpeedButton4, w.SpeedButton5, w.SpeedButton6};
}
inline QList<QWidget*> FootRowTabOrder(const TMainForm& w)
{
    return {w.CheckBox1, w.Page0, w.Page1, w.Page2, w.Page3};
}
