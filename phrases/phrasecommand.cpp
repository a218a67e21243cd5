#include "phrases/phrasecommand.h"

#include "phrases/findphrase.h"
#include "phrases/listbox.h"

#include <algorithm>

namespace {
std::optional<QString> neighbourAt(const QStringList& items, int index)
{
    if (index <= 0 || index > items.size())
        return std::nullopt;
    return items.at(index - 1);
}
} // namespace

TPhraseCommand::TPhraseCommand(TPhrasePages& pages, int page, Kind kind, int index, QString text,
                               const QStringList& now, QString newText, int to)
    : m_pages(pages), m_page(page), m_kind(kind), m_index(index), m_to(to), m_text(std::move(text)),
      m_newText(std::move(newText))
{
    switch (kind) {
    case Add: m_after = neighbourAt(now, index); break;
    case Delete: m_before = neighbourAt(now, index); break;
    case Edit: break;
    case Move:
        m_after = neighbourAt(now, to);
        // In the list as it was, before the phrase left `index` for `to` (no copy of the list).
        if (index > 0)
            m_before = now.at(index - 1 < to ? index - 1 : index);
        break;
    }
}

int TPhraseCommand::placeAfter(const TListBox* list, const Neighbour& neighbour, int hint)
{
    if (!neighbour)
        return 0; // it led the list
    if (const int at = FindPhrase(list->Items(), *neighbour, hint - 1); at >= 0)
        return at + 1;
    return list->Count();
}

void TPhraseCommand::FollowPage(int page, const std::vector<int>& samePhrase)
{
    if (page != m_page)
        return;
    // A place between phrases follows the phrase before it.
    const auto follow = [&](int place) {
        for (int i = std::min(place, int(samePhrase.size()) - 1); i >= 0; --i)
            if (const int now = samePhrase[size_t(i)]; now >= 0)
                return i == place ? now : now + 1;
        return 0;
    };
    m_index = follow(m_index);
    if (m_to >= 0)
        m_to = follow(m_to);
}

void TPhraseCommand::insert(TListBox* list, const Neighbour& neighbour, int hint)
{
    const int at = placeAfter(list, neighbour, hint);
    list->Insert(at, m_text);
    list->Select(at);
}

void TPhraseCommand::move(TListBox* list, int from, const Neighbour& neighbour, int to)
{
    const int at = FindPhrase(list->Items(), m_text, from);
    if (at < 0)
        return;
    list->Delete(at);
    insert(list, neighbour, to);
}

void TPhraseCommand::redo()
{
    if (m_made) {
        m_made = false;
        return;
    }
    TListBox* list = m_pages.ShowPhrasePage(m_page);
    switch (m_kind) {
    case Add: insert(list, m_after, m_index); break;
    case Edit:
        if (const int at = FindPhrase(list->Items(), m_text, m_index); at >= 0) {
            list->Replace(at, m_newText);
            list->Select(at);
        }
        break;
    case Delete:
        if (const int at = FindPhrase(list->Items(), m_text, m_index); at >= 0) {
            list->Delete(at);
            list->Select(-1);
        }
        break;
    case Move: move(list, m_index, m_after, m_to); break;
    }
}

void TPhraseCommand::undo()
{
    TListBox* list = m_pages.ShowPhrasePage(m_page);
    switch (m_kind) {
    case Add:
        if (const int at = FindPhrase(list->Items(), m_text, m_index); at >= 0) {
            list->Delete(at);
            list->Select(-1);
        }
        break;
    case Edit:
        if (const int at = FindPhrase(list->Items(), m_newText, m_index); at >= 0) {
            list->Replace(at, m_text);
            list->Select(at);
        }
        break;
    case Delete: insert(list, m_before, m_index); break;
    case Move: move(list, m_to, m_before, m_index); break;
    }
}
