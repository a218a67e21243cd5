#pragma once

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Where `text` stands in `items`: at `near` when it is there, else the occurrence nearest to
// `near`, the earlier one on a tie; -1 when the list does not hold it. A phrase is found again by
// its text after the list changed around it (an outside change, an undo).
inline int FindPhrase(const QStringList& items, const QString& text, int near)
{
    if (near >= 0 && near < items.size() && items.at(near) == text)
        return near;
    int found = -1;
    for (int i = 0; i < int(items.size()); ++i)
        if (items.at(i) == text && (found < 0 || std::abs(i - near) < std::abs(found - near)))
            found = i;
    return found;
}

// Whether two phrases are equal. A page and the version it came from share most of their
// strings: a string whose data is the other's is equal without being read.
inline bool SamePhrase(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Whether two lists hold the same phrases in the same order; the usual case (nothing changed)
// is a walk over the lists only.
inline bool SamePhraseList(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    // Lists that share every string hold the same bytes: compared a block at a time, and only
    // a block that differs is compared phrase by phrase.
    constexpr qsizetype Block = 256;
    for (qsizetype from = 0, n = a.size(); from < n; from += Block) {
        const qsizetype count = std::min(Block, n - from);
        if (std::memcmp(static_cast<const void*>(a.constData() + from),
                        static_cast<const void*>(b.constData() + from),
                        size_t(count) * sizeof(QString)) == 0)
            continue;
        for (qsizetype i = from; i < from + count; ++i)
            if (!SamePhrase(a.at(i), b.at(i)))
                return false;
    }
    return true;
}
