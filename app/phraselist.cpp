// The phrase-list handlers of the main window: copy on double-click, the popup menu's add,
// edit and delete, and moving a phrase by dragging it within the list.
#include "app/main.h"

#include "clipboard/staging.h"
#include "phrases/droprule.h"
#include "phrases/findphrase.h"
#include "phrases/input.h"
#include "phrases/listbox.h"
#include "system/placement.h"
#include "widgets/edit.h"
#include "widgets/errors.h"

#include <QMessageBox>
#include <QPushButton>

void TMainForm::ListBoxDblClick()
{
    copySelectedPhrase();
}

void TMainForm::copySelectedPhrase()
{
    const int index = ListBox->ItemIndex();
    if (index == -1)
        return;
    PutText(TempBuffer, ListBox->At(index));
    copyDone(ListBox->At(index));
}

QString TMainForm::EditBox(const QString& caption, const QString& text)
{
    // Made on first use, not with the window: the window opens sooner. It then stays, and so
    // opens where the user left it.
    if (!InputForm)
        new TInputForm(this);
    InputForm->setWindowTitle(caption);
    InputForm->Edit1->setText(text);
    InputForm->exec();
    return InputForm->Edit1->text();
}

void TMainForm::ButtonAddClick()
{
    const QString phrase = EditBox(QStringLiteral("追加"), QString());
    if (phrase.isEmpty())
        return;
    ListBox->Append(phrase);
    pushPhraseCommand(TPhraseCommand::Add, ListBox->Count() - 1, phrase);
    // The keys go to the new phrase at the end, where the list shows it all (a find may not),
    // and a screen reader reads it there; the note says the add wherever the keys are.
    if (!m_findOpen)
        ListBox->Select(ListBox->Count() - 1);
    showNote(QStringLiteral("追加しました: ") + ShortenedForNote(phrase));
}

namespace {
// Where `phrase`, selected at the start of a handler, stands now. While a dialog was open the
// settings file may have been changed outside and read again: then the phrase is found by its
// text (-1 when it is gone).
int phraseNow(const TListBox* list, const QString& phrase)
{
    return FindPhrase(list->Items(), phrase, list->ItemIndex());
}
} // namespace

void TMainForm::ButtonEditClick()
{
    if (ListBox->ItemIndex() == -1)
        return;
    const QString original = ListBox->At(ListBox->ItemIndex());
    const QString phrase = EditBox(QStringLiteral("編集"), original);
    if (phrase.isEmpty())
        return;
    // Neither side's change is lost: the edit lands on the phrase it was made for, or as a new
    // phrase when the outside change removed that one.
    const int index = phraseNow(ListBox, original);
    if (index >= 0) {
        ListBox->Replace(index, phrase);
        pushPhraseCommand(TPhraseCommand::Edit, index, original, phrase);
        showNote(QStringLiteral("変更しました: ") + ShortenedForNote(phrase));
    } else {
        ListBox->Append(phrase);
        pushPhraseCommand(TPhraseCommand::Add, ListBox->Count() - 1, phrase);
        showNote(QStringLiteral("追加しました: ") + ShortenedForNote(phrase));
    }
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
    KeepButtonOrder(box);
    box.setWindowModality(Qt::ApplicationModal);
    // Centred on the screen, not on the window.
    box.adjustSize();
    CentreOnScreen(&box, screen());
    const QString phrase = ListBox->At(ListBox->ItemIndex());
    if (ExecMessageBox(box) != ok)
        return;
    if (const int index = phraseNow(ListBox, phrase); index >= 0) {
        ListBox->Delete(index);
        pushPhraseCommand(TPhraseCommand::Delete, index, phrase);
    }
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
    // One drag is one step.
    if (const int now = to <= from ? to : to - 1; now != from)
        pushPhraseCommand(TPhraseCommand::Move, from, phrase, {}, now);
}
