#include "phrases/listbox.h"

#include <QAccessible>

void TListBox::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // A screen reader that is told only that the list has the focus names the list, not the
    // phrase the keys are on. The phrase's own focus event goes after the list's, which Qt
    // sends once this handler has returned.
    if (QAccessible::isActive())
        QMetaObject::invokeMethod(this, &TListBox::announceCurrent, Qt::QueuedConnection);
}

void TListBox::accessibilityActiveChanged(bool active)
{
    // The screen reader's bus answers late on a busy machine: a list that took the focus at the
    // start before then told no one, and a screen reader that starts later knows nothing of
    // where the keys are. Told once it listens.
    if (active)
        QMetaObject::invokeMethod(this, &TListBox::announceCurrent, Qt::QueuedConnection);
}

void TListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The list view tells a screen reader that its current row has the focus even when the
    // list has not (a page switch from its button, contents read again): the screen reader
    // would then leave the control the user is on.
    if (hasFocus() && current.isValid())
        tellFocus(current);
    QAbstractItemView::currentChanged(current, previous);
}

void TListBox::tellFocus(const QModelIndex& current)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current.row());
    QAccessible::updateAccessibility(&focus);
}

void TListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // As the list view tells it, with the row for the child (no hidden rows here).
    if (QAccessible::isActive()) {
        if (const QModelIndex row = selected.indexes().value(0); row.isValid()) {
            QAccessibleEvent add(this, QAccessible::SelectionAdd);
            add.setChild(row.row());
            QAccessible::updateAccessibility(&add);
        }
        if (const QModelIndex row = deselected.indexes().value(0); row.isValid()) {
            QAccessibleEvent remove(this, QAccessible::SelectionRemove);
            remove.setChild(row.row());
            QAccessible::updateAccessibility(&remove);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}
void TListBox::announceCurrent()
{
    if (const QModelIndex current = currentIndex(); hasFocus() && current.isValid())
        tellFocus(current);
}
