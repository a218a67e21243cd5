#pragma once

#include <QMenu>

// A popup menu as a screen reader expects one: a child of the window it belongs to (Qt gives an
// open popup no place among its parent's children), and items that tell their keys in the
// form a screen reader reads (mnemonic;path;accelerator), so that "F2" is said with 編集.
// Its owner lists it among its accessible children while it is open.
class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* parent);

    // Tells a screen reader that the menu, just opened, has the keys (opened from the keys it
    // has no current item until an arrow key moves to one, and would otherwise open unsaid).
    void Announce();

    // The accelerator of an item in the screen reader's key names ("<Control>z", "Delete").
    static QString AcceleratorName(const QKeySequence& keys);
};
