#pragma once

#include <QToolButton>

// A speed button: a flat-faced button that a click does not give the keyboard focus (Tab does,
// so that the keyboard alone reaches it; Space, Return or Enter press it). Buttons of one
// group stay down one at a time; a button of no group never stays down.
class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    TSpeedButton(QWidget* parent, const QString& caption, const QRect& place);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
