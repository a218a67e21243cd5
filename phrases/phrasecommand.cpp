#include "phrases/phrasecommand.h"

#include "platform/findphrase.h"
#include "platform/listbox.h"

#include <algorithm>

TPhraseCommand::TPhraseCommand(TPhrasePages& pages, int page, Kind kind, int index, QString text,
                               QString newText, int to)
    : m_pages(pages), m_page(page), m_kind(kind), m_index(index), m_to(to), m_text(std::move(text)),
      m_newText(std::move(newText))
{
}

void TPhraseCommand::move(TListBox* list, const QString& text, int from, int to)
{
    const int at = FindPhrase(list->Items(), text, from);
    if (at < 0)
        return;
    list->Delete(at);
    to = std::clamp(to, 0, list->Count());
    list->Insert(to, text);
    list->Select(to);
}

void TPhraseCommand::redo()
{
    if (m_made) {
        m_made = false;
        return;
    }
    TListBox* list = m_pages.ShowPhrasePage(m_page);
    switch (m_kind) {
    case Add: {
        const int at = std::min(m_index, list->Count());
        list->Insert(at, m_text);
        list->Select(at);
        break;
    }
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
    case Move: move(list, m_text, m_index, m_to); break;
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
    case Delete: {
        const int at = std::min(m_index, list->Count());
        list->Insert(at, m_text);
        list->Select(at);
        break;
    }
    case Move: move(list, m_text, m_to, m_index); break;
    }
}
