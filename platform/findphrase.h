#pragma once

#include <QStringList>

#include <cstdlib>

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
