#pragma once

#include "settings/pages.h"

// What the window shows: one of the phrase pages, or the decoration panel after them. The
// visible list's Tag keeps it as the design has it: 1 to PageCount for a page, one more for the
// panel.
class TShownView {
public:
    static constexpr TShownView Page(int index) { return TShownView(index); } // 0 for the first
    static constexpr TShownView Panel() { return TShownView(PageCount); }
    static constexpr TShownView FromTag(int tag) { return TShownView(tag - 1); }

    constexpr bool IsPanel() const { return m_index == PageCount; }
    // The page's index; only for a page.
    constexpr int PageIndex() const { return m_index; }
    constexpr int Tag() const { return m_index + 1; }
    // The view `delta` steps on, round the pages and then the panel.
    constexpr TShownView Stepped(int delta) const
    {
        constexpr int views = PageCount + 1;
        return TShownView(((m_index + delta) % views + views) % views);
    }
    constexpr bool operator==(const TShownView&) const = default;

private:
    constexpr explicit TShownView(int index) : m_index(index) {}
    int m_index;
};
