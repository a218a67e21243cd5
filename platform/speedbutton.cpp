#include "platform/speedbutton.h"

TSpeedButton::TSpeedButton(QWidget* parent, const QString& caption, const QRect& place)
    : QToolButton(parent)
{
    setText(caption);
    setAccessibleName(caption);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setGeometry(place);
}
