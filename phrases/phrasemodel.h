#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <vector>

// Phrases of one list, in order; the view shows them one per row.
class TPhraseModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // How much of a phrase a row shows.
    static constexpr int DisplayedLength = 512;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display text, and for a screen reader a description of the blanks at either end, which
    // are copied with the phrase but cannot be heard.
    QVariant data(const QModelIndex& index, int role) const override;

    const QStringList& Items() const { return m_items; }
    // The same phrases as Items(); while unchanged since they were assigned, the very list they
    // came from, which a comparison with that list (or a copy of it) finds equal at once.
    const QStringList& Contents() const { return m_fromSource ? m_source : m_items; }
    // "先頭に空白 2 個、末尾に空白 1 個"; empty for a phrase without blanks at its ends.
    static QString BlanksDescription(const QString& phrase);
    // Indices are the phrases' places in the whole list; while the list is narrowed the rows
    // show only some of them. An inserted phrase is shown.
    void Insert(int index, const QString& phrase);
    void Replace(int index, const QString& phrase);
    void Delete(int index);
    void Assign(const QStringList& items, const QStringList& folded = {});
    // Takes `items`, which hold the same phrases in the same order, without a change shown: the
    // list then shares its strings with the version they came from, which later comparisons
    // with it find equal without reading them.
    void Adopt(const QStringList& items);
    // For a list that is only ever assigned, never changed in place (a page kept aside): it goes
    // on sharing the array it was given instead of taking its own.
    void KeepShared() { m_keepShared = true; }

    // Shows only the phrases at `rows` (ascending), or every phrase again.
    void Narrow(std::vector<int> rows);
    void Widen();
    bool Narrowed() const { return m_narrowed; }
    // Whether the reset under way only changes which phrases are shown (a find narrowing or
    // widening the list), not the phrases.
    bool ViewOnly() const { return m_viewOnly; }
    int RealIndex(int row) const { return m_narrowed ? m_rows.at(row) : row; }
    // The phrases shown while narrowed, in page order (kept in step with every change).
    const std::vector<int>& Rows() const { return m_rows; }
    // The row that shows the phrase at `index`; -1 when it is not shown.
    int RowOf(int index) const;
    // The phrases' folded forms for finding, as far as they are known (null where not yet).
    QStringList& Folded() { return m_folded; }
    const QStringList& Folded() const { return m_folded; }

private:
    void ownLater();
    void forgetSource();

    QStringList m_items;
    QStringList m_source; // what m_items was assigned from, while unchanged since
    bool m_fromSource = false;
    bool m_keepShared = false;
    QStringList m_folded;
    bool m_narrowed = false;
    bool m_viewOnly = false;
    std::vector<int> m_rows;
};
