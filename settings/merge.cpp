#include "settings/merge.h"

#include "system/background.h"
#include <QHash>

#include <algorithm>
#include <vector>

namespace {
// How one version of a page relates to the base, element by element.
struct Matching {
    std::vector<int> baseTo;     // base index -> index of the same text on the other side
    std::vector<int> otherFrom;  // and back; -1 where there is none
    std::vector<char> moved;     // per base index: matched, but out of the kept order
    std::vector<int> editedTo;   // base index -> the other side's phrase that took its place
    std::vector<int> editedFrom; // and back; -1 where there is none
};

// Links equal texts of `list[from, to)` in order: head[text] is the first index, next[i] the
// following index of the same text (-1 at the end).
struct Occurrences {
    QHash<QStringView, int> head;
    std::vector<int> next;

    Occurrences(const QStringList& list, int from, int to) : next(size_t(list.size()), -1)
    {
        head.reserve(to - from);
        for (int i = to - 1; i >= from; --i) {
            GiveWayToTheWindow();
            int& first = head[QStringView(list.at(i))];
            next[size_t(i)] = first - 1;
            first = i + 1; // stored one up: a new entry starts at 0, "none"
        }
    }
    // Takes the first unused index of `text`, or -1.
    int Take(QStringView text)
    {
        const auto it = head.find(text);
        if (it == head.end() || *it == 0)
            return -1;
        const int index = *it - 1;
        *it = next[size_t(index)] + 1;
        return index;
    }
};

// Indices into `values` of a longest strictly increasing subsequence.
std::vector<int> longestIncreasing(const std::vector<int>& values)
{
    std::vector<int> tails;                     // index of the smallest tail per length
    std::vector<int> before(values.size(), -1); // predecessor in the subsequence
    for (int i = 0; i < int(values.size()); ++i) {
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), values[size_t(i)],
                             [&](int index, int v) { return values[size_t(index)] < v; });
        if (at != tails.begin())
            before[size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<int> chosen;
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[size_t(i)])
        chosen.push_back(i);
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

Matching match(const QStringList& base, const QStringList& other)
{
    const int nb = int(base.size()), no = int(other.size());
    Matching m;
    m.baseTo.assign(size_t(nb), -1);
    m.otherFrom.assign(size_t(no), -1);
    m.moved.assign(size_t(nb), 0);
    m.editedTo.assign(size_t(nb), -1);
    m.editedFrom.assign(size_t(no), -1);
    auto pair = [&](int b, int o) {
        m.baseTo[size_t(b)] = o;
        m.otherFrom[size_t(o)] = b;
    };

    // Most changes touch a few phrases: the common start and end are kept as they are.
    int prefix = 0;
    while (prefix < nb && prefix < no && base.at(prefix) == other.at(prefix)) {
        GiveWayToTheWindow();
        pair(prefix, prefix);
        ++prefix;
    }
    int suffix = 0;
    while (suffix < nb - prefix && suffix < no - prefix &&
           base.at(nb - 1 - suffix) == other.at(no - 1 - suffix)) {
        pair(nb - 1 - suffix, no - 1 - suffix);
        ++suffix;
    }

    // In between, the k-th phrase of a text on one side is the k-th of that text on the other;
    // the longest run of such pairs in the same order stays, the other pairs moved.
    Occurrences occurrences(other, prefix, no - suffix);
    std::vector<int> pairedBase, pairedOther;
    for (int b = prefix; b < nb - suffix; ++b) {
        GiveWayToTheWindow();
        const int o = occurrences.Take(base.at(b));
        if (o < 0)
            continue;
        pair(b, o);
        pairedBase.push_back(b);
        pairedOther.push_back(o);
    }
    std::vector<char> kept(pairedBase.size(), 0);
    for (int i : longestIncreasing(pairedOther))
        kept[size_t(i)] = 1;
    std::vector<std::pair<int, int>> anchors; // kept pairs in order, with both ends
    anchors.emplace_back(prefix - 1, prefix - 1);
    for (size_t i = 0; i < pairedBase.size(); ++i) {
        if (kept[i])
            anchors.emplace_back(pairedBase[i], pairedOther[i]);
        else
            m.moved[size_t(pairedBase[i])] = 1;
    }
    anchors.emplace_back(nb - suffix, no - suffix);

    // Between two kept pairs, what went on one side and came on the other took its place.
    for (size_t a = 0; a + 1 < anchors.size(); ++a) {
        int b = anchors[a].first + 1, o = anchors[a].second + 1;
        const int bEnd = anchors[a + 1].first, oEnd = anchors[a + 1].second;
        while (true) {
            while (b < bEnd && m.baseTo[size_t(b)] >= 0)
                ++b;
            while (o < oEnd && m.otherFrom[size_t(o)] >= 0)
                ++o;
            if (b >= bEnd || o >= oEnd)
                break;
            m.editedTo[size_t(b)] = o;
            m.editedFrom[size_t(o)] = b;
            ++b;
            ++o;
        }
    }
    return m;
}

// Exchanges what a side did with base phrases `a` and `c`, of the same text: kept, moved,
// edited or deleted.
void exchangeRoles(Matching& m, int a, int c)
{
    std::swap(m.baseTo[size_t(a)], m.baseTo[size_t(c)]);
    std::swap(m.editedTo[size_t(a)], m.editedTo[size_t(c)]);
    std::swap(m.moved[size_t(a)], m.moved[size_t(c)]);
    for (const int b : {a, c}) {
        if (const int o = m.baseTo[size_t(b)]; o >= 0)
            m.otherFrom[size_t(o)] = b;
        if (const int o = m.editedTo[size_t(b)]; o >= 0)
            m.editedFrom[size_t(o)] = b;
    }
}

// Where a page holds a text more than once, which of them a side kept is a choice: a base
// phrase that only the user kept and another of the same text that only the file kept are
// taken as one phrase kept by both, and the other as the one both changed. Otherwise the
// user's delete or edit of one would take away the other, which nobody touched: the pairing
// that keeps the most.
void keepTheSameTwins(const QStringList& base, Matching& mine, const Matching& theirs)
{
    struct Twins {
        std::vector<int> mineOnly, theirsOnly;
    };
    QHash<QStringView, Twins> texts;
    for (int b = 0; b < int(base.size()); ++b) {
        const bool m = mine.baseTo[size_t(b)] >= 0, t = theirs.baseTo[size_t(b)] >= 0;
        if (m != t) {
            Twins& twins = texts[QStringView(base.at(b))];
            (m ? twins.mineOnly : twins.theirsOnly).push_back(b);
        }
    }
    for (const Twins& twins : std::as_const(texts))
        for (size_t i = 0; i < std::min(twins.mineOnly.size(), twins.theirsOnly.size()); ++i)
            exchangeRoles(mine, twins.mineOnly[i], twins.theirsOnly[i]);
}

// The merged page as a list that takes insertions and moves anywhere: node 0 heads a ring, and
// node 1 + j is the file's phrase j.
class Ring {
public:
    explicit Ring(const QStringList& theirs) : m_nodes(size_t(theirs.size()) + 1)
    {
        for (size_t n = 0; n < m_nodes.size(); ++n) {
            m_nodes[n].prev = n == 0 ? int(m_nodes.size()) - 1 : int(n) - 1;
            m_nodes[n].next = n + 1 == m_nodes.size() ? 0 : int(n) + 1;
            if (n > 0)
                m_nodes[n].text = theirs.at(qsizetype(n) - 1);
        }
    }
    static constexpr int Head = 0;
    int Add(const QString& text)
    {
        m_nodes.push_back(Node{text, -1, -1});
        const int n = int(m_nodes.size()) - 1;
        m_nodes[size_t(n)].prev = m_nodes[size_t(n)].next = n;
        return n;
    }
    void SetText(int n, const QString& text) { m_nodes[size_t(n)].text = text; }
    void Unlink(int n)
    {
        Node& node = m_nodes[size_t(n)];
        m_nodes[size_t(node.prev)].next = node.next;
        m_nodes[size_t(node.next)].prev = node.prev;
        node.prev = node.next = n;
    }
    // Puts n after `anchor`, or at the end for -1.
    void PlaceAfter(int n, int anchor)
    {
        if (anchor == n)
            return;
        Unlink(n);
        if (anchor < 0)
            anchor = m_nodes[Head].prev;
        Node& node = m_nodes[size_t(n)];
        node.prev = anchor;
        node.next = m_nodes[size_t(anchor)].next;
        m_nodes[size_t(node.next)].prev = n;
        m_nodes[size_t(anchor)].next = n;
    }
    QStringList Texts() const
    {
        QStringList out;
        out.reserve(qsizetype(m_nodes.size()) - 1);
        for (int n = m_nodes[Head].next; n != Head; n = m_nodes[size_t(n)].next)
            out.append(m_nodes[size_t(n)].text);
        return out;
    }

private:
    struct Node {
        QString text;
        int prev = 0;
        int next = 0;
    };
    std::vector<Node> m_nodes;
};

template <typename T>
std::optional<T> mergeValue(const std::optional<T>& base, const std::optional<T>& mine,
                            const std::optional<T>& theirs)
{
    if (mine && mine != base)
        return mine; // the user changed it
    return theirs ? theirs : mine;
}
} // namespace

QStringList MergePhrases(const QStringList& base, const QStringList& mine,
                         const QStringList& theirs)
{
    if (mine == base)
        return theirs;
    if (theirs == base || theirs == mine)
        return mine;
    Matching M = match(base, mine);
    const Matching T = match(base, theirs);
    keepTheSameTwins(base, M, T);
    Ring ring(theirs);
    auto nodeOfTheirs = [](int j) { return j + 1; };

    // The file's phrases that are not the base's (added or edited there) can stand for the
    // user's new texts: the same text added on both sides is one phrase.
    std::vector<char> claimed(size_t(theirs.size()), 0);
    Occurrences fresh(theirs, 0, 0);
    for (int j = int(theirs.size()) - 1; j >= 0; --j) {
        if (T.otherFrom[size_t(j)] >= 0)
            continue;
        int& first = fresh.head[QStringView(theirs.at(j))];
        fresh.next[size_t(j)] = first - 1;
        first = j + 1;
    }
    auto takeFresh = [&](const QString& text) {
        for (int j; (j = fresh.Take(text)) >= 0;)
            if (!claimed[size_t(j)]) {
                claimed[size_t(j)] = 1;
                return nodeOfTheirs(j);
            }
        return -1;
    };

    // First what the file has of the window's phrases, so that no added text takes their place.
    enum Kind : char { Gone, There, Moved, New };
    std::vector<Kind> kind(size_t(mine.size()), New);
    std::vector<int> node(size_t(mine.size()), -1);
    for (int i = 0; i < int(mine.size()); ++i) {
        GiveWayToTheWindow();
        int t = -1;
        if (const int b = M.otherFrom[size_t(i)]; b >= 0) { // the base's phrase, kept or moved
            t = T.baseTo[size_t(b)];
            if (t < 0)
                t = T.editedTo[size_t(b)]; // edited in the file: the file's text stays
            kind[size_t(i)] = t < 0 ? Gone : M.moved[size_t(b)] ? Moved : There;
        } else if (const int e = M.editedFrom[size_t(i)]; e >= 0) { // edited by the user
            if (t = T.baseTo[size_t(e)]; t >= 0) {
                ring.SetText(nodeOfTheirs(t), mine.at(i));
                kind[size_t(i)] = There;
            } else if (t = T.editedTo[size_t(e)]; t >= 0 && theirs.at(t) == mine.at(i)) {
                kind[size_t(i)] = There; // the same edit on both sides
            } else {
                t = -1; // the old text is gone from the file: the new one is added
            }
        }
        if (t >= 0) {
            // Only the same edit on both sides makes the file's new text the user's own; a kept
            // phrase that the file changed leaves that text free for the same text the user added.
            if (M.editedFrom[size_t(i)] >= 0)
                claimed[size_t(t)] = 1;
            node[size_t(i)] = nodeOfTheirs(t);
        }
    }

    // Then in the window's order, each phrase placed after its neighbour once that one stands.
    for (int i = 0; i < int(mine.size()); ++i) {
        GiveWayToTheWindow();
        const int neighbour = i == 0 ? Ring::Head : node[size_t(i) - 1];
        switch (kind[size_t(i)]) {
        case Gone:
        case There: break;
        case Moved:
            if (neighbour >= 0)
                ring.PlaceAfter(node[size_t(i)], neighbour);
            break;
        case New:
            if (const int same = takeFresh(mine.at(i)); same >= 0) {
                node[size_t(i)] = same;
                break;
            }
            node[size_t(i)] = ring.Add(mine.at(i));
            // Leading the list: at the top, unless the base had nothing to stand before.
            ring.PlaceAfter(node[size_t(i)], i == 0 && base.isEmpty() ? -1 : neighbour);
            break;
        }
    }

    // Deleted by the user, where the file still has the phrase as it was.
    for (int b = 0; b < int(base.size()); ++b)
        if (M.baseTo[size_t(b)] < 0 && M.editedTo[size_t(b)] < 0 && T.baseTo[size_t(b)] >= 0)
            ring.Unlink(nodeOfTheirs(T.baseTo[size_t(b)]));
    return ring.Texts();
}

std::vector<int> SamePhrases(const QStringList& before, const QStringList& after)
{
    const Matching m = match(before, after);
    std::vector<int> to(before.size(), -1);
    for (size_t b = 0; b < to.size(); ++b)
        to[b] = m.baseTo[b] >= 0 ? m.baseTo[b] : m.editedTo[b];
    return to;
}

LoadedSettings MergeSettings(const LoadedSettings& base, const LoadedSettings& mine,
                             const LoadedSettings& theirs)
{
    PhrasePages pages;
    for (int page = 0; page < PageCount; ++page)
        pages[page] = MergePhrases(base.pages[page], mine.pages[page], theirs.pages[page]);
    LoadedSettings merged;
    merged.pages = std::move(pages);
    ForEachSetting([](const auto&, auto& value, const auto& b, const auto& m,
                      const auto& t) { value = mergeValue(b, m, t); },
                   merged, base, mine, theirs);
    return merged;
}

LoadedSettings UniteSettings(const LoadedSettings& file, const LoadedSettings& copy)
{
    PhrasePages pages;
    for (int page = 0; page < PageCount; ++page)
        pages[page] = MergePhrases({}, copy.pages[page], file.pages[page]);
    LoadedSettings united;
    united.pages = std::move(pages);
    // The file's value where it gives one.
    ForEachSetting(
        [](const auto&, auto& value, const auto& f, const auto& c) { value = f ? f : c; }, united,
        file, copy);
    return united;
}
