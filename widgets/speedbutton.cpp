/*
 * Sets up a text-only button that Tab can focus and a click cannot, and adds Return and Enter to
 * the keys QToolButton already handles.
 */
#include "widgets/speedbutton.h"

#include <QKeyEvent>

TSpeedButton::TSpeedButton(QWidget* parent, const QString& caption, const QRect& place)
    : QToolButton(parent)
{
    setText(caption);
    setAccessibleName(caption);
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setGeometry(place);
}

void TSpeedButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // Goes through click(), so clicked() is emitted as for the mouse.
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}
