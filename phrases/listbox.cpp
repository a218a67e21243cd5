#include "phrases/listbox.h"

#include "phrases/findphrase.h"
#include "system/error.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace {
const QString InsertRefused = QStringLiteral("行を挿入できません");

// Every row has the same fixed height, so the view never measures rows one by one.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {1, m_height}; // rows are never wider than the list: no need to measure text
    }

private:
    int m_height;
};
} // namespace

const char* const TListBox::DragMimeType = "application/x-tolvaren-phrase-row";

TListBox::TListBox(QWidget* parent, int rowHeight)
    : QListView(parent), m_model(new TPhraseModel(this)), m_rowHeight(rowHeight)
{
    setModel(m_model);
    setItemDelegate(new FixedRowDelegate(rowHeight, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    m_findTimer = new QTimer(this);
    m_findTimer->setSingleShot(true);
    connect(m_findTimer, &QTimer::timeout, this, &TListBox::runFind);
    QAccessible::installActivationObserver(this);
}

TListBox::~TListBox()
{
    QAccessible::removeActivationObserver(this);
}

QString TListBox::At(int index) const
{
    if (index < 0 || index >= Count())
        throw TError(QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(index));
    return m_model->Items().at(index);
}

void TListBox::Append(const QString& phrase)
{
    Insert(Count(), phrase);
}

void TListBox::Insert(int index, const QString& phrase)
{
    if (index < 0 || index > Count())
        throw TError(InsertRefused);
    try {
        m_model->Insert(index, phrase);
    } catch (const std::bad_alloc&) {
        throw TError(InsertRefused);
    }
    if (m_finding && !m_scan.Done())
        startFind(false); // the places it was looking at have moved
}

void TListBox::Replace(int index, const QString& phrase)
{
    At(index);
    m_model->Replace(index, phrase);
    if (m_finding && !m_scan.Done())
        startFind(false);
}

void TListBox::Delete(int index)
{
    At(index);
    m_model->Delete(index);
    if (m_finding && !m_scan.Done())
        startFind(false);
}

void TListBox::Assign(const QStringList& items)
{
    assign(items, {});
}

void TListBox::Assign(const TListBox& source)
{
    assign(source.Items(), source.m_model->Folded());
}

void TListBox::assign(const QStringList& items, const QStringList& folded)
{
    m_keepPlace = -1;
    try {
        m_model->Assign(items, folded);
    } catch (const std::bad_alloc&) {
        throw TError(InsertRefused);
    }
    if (m_finding && !m_findText.isEmpty())
        startFind(false);
    scrollToTop();
    // The keys start from the first row, as they do when the list first takes the focus;
    // nothing is selected.
    if (ShownCount() > 0)
        selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::NoUpdate);
}

void TListBox::AssignKeepingPlace(const QStringList& items)
{
    if (SamePhraseList(items, Items())) {
        Adopt(items);
        return;
    }
    if (Count() == 0) {
        Assign(items); // nothing to keep (the first load): no layout asked for before the paint
        return;
    }
    const int selected = ItemIndex();
    const QString phrase = selected >= 0 ? At(selected) : QString();
    const int top = TopIndex();
    Assign(items);
    SetTopIndex(std::min(top, std::max(0, Count() - 1)));
    if (selected >= 0) {
        const int at = FindPhrase(items, phrase, selected);
        if (const int row = m_model->RowOf(at); row >= 0)
            selectionModel()->setCurrentIndex(m_model->index(row),
                                              QItemSelectionModel::ClearAndSelect);
        else if (m_finding && !m_scan.Done())
            m_keepPlace = at; // the narrowed rows come with the scan's end: the place then
    }
}

void TListBox::Select(int index)
{
    const int row = m_model->RowOf(index);
    if (row < 0) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex shown = m_model->index(row);
    selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
    scrollTo(shown);
}

int TListBox::ItemIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : m_model->RealIndex(rows.first().row());
}

int TListBox::FocusIndex() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? m_model->RealIndex(current.row()) : -1;
}
int TListBox::TopIndex() const
{
    if (Count() == 0)
        return 0;
    // The scroll bar counts rows, once the view has laid out what changed.
    const_cast<TListBox*>(this)->executeDelayedItemsLayout();
    return verticalScrollBar()->value();
}

void TListBox::SetTopIndex(int index)
{
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(index);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick();
}
void TListBox::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    // The keys are always on a phrase where there is one: the first one added to an empty list
    // takes them (the view would leave them nowhere).
    if (!currentIndex().isValid())
        selectionModel()->setCurrentIndex(m_model->index(start), QItemSelectionModel::NoUpdate);
}
