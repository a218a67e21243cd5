// Keyboard operation of the window: the list's keys for copy, add, edit and delete, shown beside
// the popup menu's items, and stepping through the pages.
#include "app/main.h"

#include "phrases/listbox.h"
#include "widgets/errors.h"
#include "widgets/popupmenu.h"
#include "widgets/speedbutton.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

void TMainForm::createKeyboard()
{
    // While the list has the focus; the menu shows them beside its items.
    Edit1->setShortcut(QKeySequence(Qt::Key_F2));
    Add1->setShortcut(QKeySequence(Qt::Key_Insert));
    Delete1->setShortcut(QKeySequence(QKeySequence::Delete));
    for (QAction* item : {Edit1, Add1, Delete1})
        item->setShortcutContext(Qt::WidgetShortcut);
    ListBox->addAction(Edit1);
    // Insert, Delete and keypad Enter are a screen reader's own keys on the keypad (Orca's key,
    // its find and its "where am I"): the list takes them as plain key presses (listKey), which
    // the accessibility bridge is offered first. As shortcuts they would be taken before it
    // ever saw them.
    ListBox->installEventFilter(this);

    // Return, keypad Enter and Ctrl+C copy the phrase with the focus whole, as a double-click
    // does (the list's own copy would take the row's shortened display text). The focus can
    // rest on a phrase that is not selected (at start, or after the arrows came to a stop): it
    // is selected first, so that the keys never copy nothing (F2 and Delete do the same).
    auto* copy = new QAction(this);
    copy->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(QKeySequence::Copy)});
    copy->setShortcutContext(Qt::WidgetShortcut);
    ListBox->addAction(copy);
    connect(copy, &QAction::triggered, this, [this] { copyPhraseWithFocus(); });

    // Shift+F10 opens the popup menu, as the Menu key does, at the phrase with the focus.
    auto* menu = new QAction(this);
    menu->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    menu->setShortcutContext(Qt::WidgetShortcut);
    ListBox->addAction(menu);
    connect(menu, &QAction::triggered, this, [this] { openMenuAtFocus(); });

    // Ctrl+PageDown and Ctrl+PageUp step through page 1, page 2 and the decoration panel, as
    // their buttons do, from anywhere in the window.
    auto* next = new QAction(this);
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    auto* previous = new QAction(this);
    previous->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    for (QAction* step : {next, previous}) {
        step->setShortcutContext(Qt::WindowShortcut);
        addAction(step);
    }
    connect(next, &QAction::triggered, this, [this] { stepPage(+1); });
    connect(previous, &QAction::triggered, this, [this] { stepPage(-1); });
    createFindKey();
}

void TMainForm::copyPhraseWithFocus()
{
    selectPhraseWithFocus();
    Guard(this, [this] { copySelectedPhrase(); });
}

bool TMainForm::listKey(QKeyEvent* key)
{
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Insert: Add1->trigger(); return true;      // Insert and keypad Insert
    case Qt::Key_Delete: Delete1->trigger(); return true;   // Delete and keypad Delete
    case Qt::Key_Enter: copyPhraseWithFocus(); return true; // keypad Enter
    case Qt::Key_Menu: openMenuAtFocus(); return true;
    default: return false;
    }
}

void TMainForm::openMenuAtFocus()
{
    const QRect row = ListBox->visualRect(ListBox->currentIndex());
    PopupMenu->popup(ListBox->viewport()->mapToGlobal(row.isValid() ? row.center() : QPoint()));
    PopupMenu->Announce();
}

void TMainForm::selectPhraseWithFocus()
{
    if (ListBox->ItemIndex() == -1 && ListBox->FocusIndex() >= 0)
        ListBox->Select(ListBox->FocusIndex());
}

void TMainForm::stepPage(int delta)
{
    viewButton(shownView().Stepped(delta))->click();
    // The list takes the keys again when a phrase page comes up; the find field keeps them.
    if (FindEdit && FindEdit->isVisible() && FindEdit->hasFocus())
        return;
    if (ListBox->isVisible())
        ListBox->setFocus(Qt::ShortcutFocusReason);
}
