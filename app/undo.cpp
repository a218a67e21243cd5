// Undo and redo of every change of the phrase lists: add, edit, delete and move, on either page.
#include "app/main.h"

#include "phrases/findphrase.h"
#include "phrases/listbox.h"
#include "settings/merge.h"
#include "widgets/errors.h"
#include "widgets/popupmenu.h"
#include "widgets/speedbutton.h"

#include <QAction>
#include <QMenu>
#include <QUndoStack>

void TMainForm::createUndo()
{
    m_undo = new QUndoStack(this);
    Undo1->setShortcut(QKeySequence(QKeySequence::Undo));
    Redo1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // From anywhere in the window: an undo shows the page it changes.
    for (QAction* item : {Undo1, Redo1}) {
        item->setShortcutContext(Qt::WindowShortcut);
        addAction(item);
    }
    Undo1->setEnabled(false);
    Redo1->setEnabled(false);
    connect(m_undo, &QUndoStack::canUndoChanged, Undo1, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, Redo1, &QAction::setEnabled);
    // Said as the change itself was: what was taken back or done again.
    connect(Undo1, &QAction::triggered, this, [this] {
        Guard(this, [this] {
            const QString what = m_undo->undoText();
            m_undo->undo();
            showNote(QStringLiteral("元に戻しました: ") + what);
        });
    });
    connect(Redo1, &QAction::triggered, this, [this] {
        Guard(this, [this] {
            const QString what = m_undo->redoText();
            m_undo->redo();
            showNote(QStringLiteral("やり直しました: ") + what);
        });
    });
}

void TMainForm::pushPhraseCommand(TPhraseCommand::Kind kind, int index, const QString& text,
                                  const QString& newText, int to)
{
    auto* command = new TPhraseCommand(*this, shownView().PageIndex(), kind, index, text,
                                       ListBox->Items(), newText, to);
    static const char16_t* const Names[] = {u"追加", u"変更", u"削除", u"移動"};
    command->setText(QString::fromUtf16(Names[kind]) + u' ' +
                     ShortenedForNote(kind == TPhraseCommand::Edit ? newText : text));
    m_undo->push(command);
}

void TMainForm::followPagesInUndo(const LoadedSettings& before,
                                  const TSettingsSync::Outcome& outcome)
{
    if (m_undo->count() == 0)
        return;
    for (int page = 0; page < PageCount; ++page) {
        const QStringList& old = before.pages[page];
        const QStringList& now = outcome.show.pages[page];
        // Found on the merge's thread where it could be; else (the close) here. Not copied: a
        // page's worth of places.
        std::vector<int> foundHere;
        if (!outcome.samePhrases && !SamePhraseList(old, now))
            foundHere = SamePhrases(old, now);
        const std::vector<int>& samePhrase =
            outcome.samePhrases ? (*outcome.samePhrases)[page] : foundHere;
        if (samePhrase.empty())
            continue;
        // The stack hands out its steps as const; they are ours, and only their places move.
        // A step of many (an import) holds its changes as its children.
        const auto follow = [&](const QUndoCommand* step, const auto& self) -> void {
            if (step->childCount() == 0) {
                static_cast<TPhraseCommand*>(const_cast<QUndoCommand*>(step))
                    ->FollowPage(page, samePhrase);
                return;
            }
            for (int child = 0; child < step->childCount(); ++child)
                self(step->child(child), self);
        };
        for (int i = 0; i < m_undo->count(); ++i)
            follow(m_undo->command(i), follow);
    }
}

TListBox* TMainForm::ShowPhrasePage(int page)
{
    if (shownView() != TShownView::Page(page))
        viewButton(TShownView::Page(page))->click();
    ListBox->setFocus(Qt::OtherFocusReason);
    return ListBox;
}
