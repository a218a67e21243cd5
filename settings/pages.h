#pragma once

#include <QStringList>
#include <QStringView>

#include <array>

// The pages of phrases, defined once: how many there are and the keys each is kept under in the
// settings file. Everything that reads, writes, merges or follows the pages works on a list of
// them.
inline constexpr int PageCount = 2;

struct PageKeys {
    QStringView count;  // the key of the page's phrase count
    QStringView prefix; // the phrases' keys: prefix1, prefix2, ...
};
inline constexpr PageKeys PageKeysOf[] = {
    {u"NameCount", u"Name"},
    {u"NameCount2", u"Name2-"},
};
static_assert(std::size(PageKeysOf) == PageCount, "the keys of each page");

// Each page's phrases, in page order.
using PhrasePages = std::array<QStringList, PageCount>;
