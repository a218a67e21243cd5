#pragma once

#include <QStringList>
#include <QWidget>

// A hidden multi-line text field that only ever carries lines between two places. It is never
// shown, so it keeps its lines as a plain list: an empty line counts, and reading a line past
// the last gives the empty text.
class TMemo : public QWidget {
public:
    explicit TMemo(QWidget* parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    QStringList Lines;
    QString Line(int index) const
    {
        return index >= 0 && index < Lines.size() ? Lines.at(index) : QString();
    }
};
