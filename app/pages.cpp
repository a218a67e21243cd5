// Switching between the two phrase pages and the decoration panel. The visible list is the
// working copy of the page shown; its store list catches up on every switch and at close.
#include "app/main.h"

#include "phrases/listbox.h"

#include <QLineEdit>
#include <QScopedValueRollback>

#include <QCheckBox>
#include <QFrame>

void TMainForm::savePage()
{
    if (ListBox->Tag == 1)
        ListBox1->Assign(*ListBox);
    else if (ListBox->Tag == 2)
        ListBox2->Assign(*ListBox);
}

void TMainForm::showPhrasePage(int page, TListBox* store)
{
    savePage();
    // The keys that were in the panel go to the list that takes its place.
    const bool panelHadKeys = ItemPanel && ItemPanel->isAncestorOf(focusWidget());
    if (ListBox->Tag == 3) {
        ItemPanel->hide();
        ListBox->show();
    }
    // The list's name says which page it shows: a screen reader says it with the list.
    ListBox->setAccessibleName(listName(page));
    {
        // Showing the other page changes nothing of the user's: no save.
        const QScopedValueRollback<bool> showing(m_applying, true);
        ListBox->Assign(*store);
    }
    ListBox->Tag = page;
    if (m_findOpen)
        FormResize(); // the find field comes back with the list
    if (panelHadKeys)
        ListBox->setFocus(Qt::OtherFocusReason);
    else if (ListBox->hasFocus() || (FindEdit && FindEdit->hasFocus()))
        showNote(QStringLiteral("ページ %1").arg(page)); // the keys stayed: say which page is up
}

QString TMainForm::listName(int page)
{
    return QStringLiteral("登録文字列 ページ %1").arg(page);
}

void TMainForm::Page1Click()
{
    showPhrasePage(1, ListBox1);
}

void TMainForm::Page2Click()
{
    showPhrasePage(2, ListBox2);
}

void TMainForm::Page3Click()
{
    EnsureDecorationPanel();
    savePage();
    // The keys that were in the list go to the panel's first control.
    const bool listHadKeys = ListBox->hasFocus() || (FindEdit && FindEdit->hasFocus());
    ListBox->hide();
    ItemPanel->show();
    ListBox->Tag = 3;
    if (m_findOpen)
        FormResize(); // the find field goes with the list
    if (listHadKeys)
        CheckSize->setFocus(Qt::OtherFocusReason);
}
