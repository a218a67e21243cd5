#pragma once

#include <QString>
#include <QStringList>
#include <QUndoCommand>

#include <optional>
#include <vector>

class TListBox;

// What an undo step needs of the window: a phrase page, shown, with its list.
class TPhrasePages {
public:
    virtual ~TPhrasePages() = default;
    virtual TListBox* ShowPhrasePage(int page) = 0;
};

// One change of a phrase list, made by the user, that can be undone and done again. The first
// redo, which the undo stack runs when the step is pushed, is the change itself, already made.
// Later undos and redos show the page, act on the same phrase found by its text (the list may
// have changed outside since: the one nearest to where the step's place went), put a phrase back
// after the phrase it stood after (at the end of the page when that one is gone, where a merge
// puts a phrase whose neighbour is gone), select it, and do nothing when the phrase is gone. They
// raise TError when a list refuses the phrase.
class TPhraseCommand : public QUndoCommand {
public:
    enum Kind { Add, Edit, Delete, Move };
    // index: where the phrase stands after an add, or stood before an edit, delete or move;
    // to: where a moved phrase stands now; newText: an edit's result; now: the list after the
    // change.
    // `page`: the page's index, 0 for the first.
    TPhraseCommand(TPhrasePages& pages, int page, Kind kind, int index, QString text,
                   const QStringList& now, QString newText = {}, int to = -1);

    void undo() override;
    void redo() override;

    // The page changed under the step (a merge): `samePhrase` gives, for each phrase of the page
    // before, where the same phrase stands now (-1: gone). The step's places follow it.
    void FollowPage(int page, const std::vector<int>& samePhrase);

private:
    // The phrase a phrase stands after (none: at the top), and where that puts it now.
    using Neighbour = std::optional<QString>;
    static int placeAfter(const TListBox* list, const Neighbour& neighbour, int hint);
    void insert(TListBox* list, const Neighbour& neighbour, int hint);
    void move(TListBox* list, int from, const Neighbour& neighbour, int to);

    TPhrasePages& m_pages;
    int m_page;
    Kind m_kind;
    int m_index;
    int m_to;
    QString m_text;
    QString m_newText;
    Neighbour m_before; // what the phrase stood after, before the change
    Neighbour m_after;  // and after it (an add or a move)
    bool m_made = true;
};
