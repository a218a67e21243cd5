#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <vector>

// The form in which a find text and a phrase are compared: compatibility forms joined (NFKC:
// full-width and half-width letters, digits and kana alike), case folded, and katakana as
// hiragana, so "ﾖﾛｼｸ", "ヨロシク" and "よろしく" find each other and "HELLO" finds "hello".
// Never null, so a null string can stand for "not folded yet".
QString FoldForFind(const QString& text);

// Looks for a find text in a page's phrases a slice at a time, so that a page of any size never
// holds up the window for long. Phrases are folded once and kept in `folded` (null where not
// yet folded) for the next find text.
class TFindScan {
public:
    // Starts looking for `query` (folded) in every phrase, or only in `within` (real indices in
    // ascending order), such as the matches of a shorter find text that this one extends.
    void Start(const QString& foldedQuery, std::vector<int> within = {}, bool limited = false);
    // Works until the deadline or the end; true once every phrase was looked at. `folded`
    // grows towards the size of `items` as the scan goes.
    bool Run(const QStringList& items, QStringList& folded, const QDeadlineTimer& deadline);
    bool Done() const { return m_done; }
    const QString& Query() const { return m_query; }
    // The real indices of the phrases that contain the find text, in page order.
    const std::vector<int>& Matches() const { return m_matches; }

private:
    QString m_query;
    std::vector<int> m_within;
    bool m_limited = false;
    std::size_t m_next = 0;
    std::vector<int> m_matches;
    bool m_done = true;
};
