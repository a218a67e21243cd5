// Switching between the two phrase pages and the decoration panel. The visible list is the
// working copy of the page shown; its store list catches up on every switch and at close.
#include "app/main.h"

#include "phrases/listbox.h"

#include <QLineEdit>
#include <QScopedValueRollback>

#include <QCheckBox>
#include <QFrame>

TShownView TMainForm::shownView() const
{
    return TShownView::FromTag(ListBox->Tag);
}

void TMainForm::setShownView(TShownView view)
{
    ListBox->Tag = view.Tag();
}

TListBox* TMainForm::storeList(int page) const
{
    TListBox* const lists[] = {ListBox1, ListBox2};
    static_assert(std::size(lists) == PageCount, "a store list for each page");
    return lists[page];
}

std::array<TSpeedButton*, PageCount + 1> TMainForm::ViewButtons() const
{
    TSpeedButton* const buttons[] = {Page1, Page2, Page3};
    static_assert(std::size(buttons) == PageCount + 1, "a button for each page and the panel");
    std::array<TSpeedButton*, PageCount + 1> all;
    std::copy(std::begin(buttons), std::end(buttons), all.begin());
    return all;
}

void TMainForm::savePage()
{
    if (!shownView().IsPanel())
        storeList(shownView().PageIndex())->Assign(*ListBox);
}

void TMainForm::showPhrasePage(int page)
{
    savePage();
    // The keys that were in the panel go to the list that takes its place.
    const bool panelHadKeys = ItemPanel && ItemPanel->isAncestorOf(focusWidget());
    if (shownView().IsPanel()) {
        ItemPanel->hide();
        ListBox->show();
    }
    // The list's name says which page it shows: a screen reader says it with the list.
    ListBox->setAccessibleName(listName(page));
    {
        // Showing the other page changes nothing of the user's: no save.
        const QScopedValueRollback<bool> showing(m_applying, true);
        ListBox->Assign(*storeList(page));
    }
    setShownView(TShownView::Page(page));
    if (m_findOpen)
        FormResize(); // the find field comes back with the list
    if (panelHadKeys)
        ListBox->setFocus(Qt::OtherFocusReason);
    else if (ListBox->hasFocus() || (FindEdit && FindEdit->hasFocus()))
        showNote(
            QStringLiteral("ページ %1").arg(page + 1)); // the keys stayed: say which page is up
}

QString TMainForm::listName(int page)
{
    return QStringLiteral("登録文字列 ページ %1").arg(page + 1);
}

void TMainForm::Page1Click()
{
    showPhrasePage(0);
}

void TMainForm::Page2Click()
{
    showPhrasePage(1);
}

void TMainForm::Page3Click()
{
    EnsureDecorationPanel();
    savePage();
    // The keys that were in the list go to the panel's first control.
    const bool listHadKeys = ListBox->hasFocus() || (FindEdit && FindEdit->hasFocus());
    ListBox->hide();
    ItemPanel->show();
    setShownView(TShownView::Panel());
    if (m_findOpen)
        FormResize(); // the find field goes with the list
    if (listHadKeys)
        CheckSize->setFocus(Qt::OtherFocusReason);
}
