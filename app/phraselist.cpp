// The phrase-list handlers of the main window: copy on double-click, the popup menu's add,
// edit and delete, and moving a phrase by dragging it within the list.
#include "app/main.h"

#include "clipboard/staging.h"
#include "phrases/droprule.h"
#include "phrases/input.h"
#include "platform/edit.h"
#include "platform/errors.h"
#include "platform/listbox.h"
#include "platform/placement.h"

#include <QMessageBox>
#include <QPushButton>

void TMainForm::ListBoxDblClick()
{
    const int index = ListBox->ItemIndex();
    if (index == -1)
        return;
    PutText(TempBuffer, ListBox->At(index));
}

QString TMainForm::EditBox(const QString& caption, const QString& text)
{
    InputForm->setWindowTitle(caption);
    InputForm->Edit1->setText(text);
    InputForm->exec();
    return InputForm->Edit1->text();
}

void TMainForm::ButtonAddClick()
{
    const QString phrase = EditBox(QStringLiteral("追加"), QString());
    if (!phrase.isEmpty())
        ListBox->Append(phrase);
}

void TMainForm::ButtonEditClick()
{
    if (ListBox->ItemIndex() == -1)
        return;
    const QString phrase = EditBox(QStringLiteral("編集"), ListBox->At(ListBox->ItemIndex()));
    if (!phrase.isEmpty())
        ListBox->Replace(ListBox->ItemIndex(), phrase);
}

void TMainForm::ButtonDelClick()
{
    if (ListBox->ItemIndex() == -1)
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), QStringLiteral("削除しますか？"),
                    QMessageBox::NoButton, this);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("ｷｬﾝｾﾙ"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    // Centred on the screen, not on the window.
    box.adjustSize();
    CentreOnScreen(&box, screen());
    if (ExecMessageBox(box) == ok)
        ListBox->Delete(ListBox->ItemIndex());
}

bool TMainForm::ListBoxDragOver(QObject* source, QPoint)
{
    return source == ListBox;
}

void TMainForm::ListBoxDragDrop(QObject*, QPoint pos)
{
    const int from = ListBox->ItemIndex();
    if (from == -1)
        return;
    const int to = DropRow(ListBox->TopIndex(), pos.y(), ListBox->RowHeight());
    const QString phrase = ListBox->At(from);
    ListBox->Insert(to, phrase);
    ListBox->Delete(DeleteIndexAfterInsert(from, to));
}
