#pragma once

#include <QToolButton>

// A speed button: a flat-faced button that never takes the keyboard focus. Buttons of one
// group stay down one at a time; a button of no group never stays down.
class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    TSpeedButton(QWidget* parent, const QString& caption, const QRect& place);
};
