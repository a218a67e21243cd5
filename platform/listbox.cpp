#include "platform/listbox.h"

#include <QScopedValueRollback>

#include "platform/error.h"
#include "platform/findphrase.h"
#include "platform/release.h"

#include <QAccessible>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <utility>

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

int TPhraseModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_narrowed ? int(m_rows.size()) : int(m_items.size());
}

int TPhraseModel::RowOf(int index) const
{
    if (index < 0 || index >= m_items.size())
        return -1;
    if (!m_narrowed)
        return index;
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), index);
    return at != m_rows.end() && *at == index ? int(at - m_rows.begin()) : -1;
}

QVariant TPhraseModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QString& phrase = m_items.at(RealIndex(index.row()));
    if (role == Qt::DisplayRole) {
        // A row is a few hundred pixels wide: laying out more of a very long phrase only costs.
        if (phrase.size() <= DisplayedLength)
            return phrase;
        // Never half of a character made of two UTF-16 units.
        const bool splitsPair = phrase.at(DisplayedLength - 1).isHighSurrogate();
        return phrase.left(DisplayedLength - (splitsPair ? 1 : 0));
    }
    if (role == Qt::AccessibleDescriptionRole)
        return BlanksDescription(phrase);
    return {};
}

QString TPhraseModel::BlanksDescription(const QString& phrase)
{
    qsizetype leading = 0, trailing = 0;
    while (leading < phrase.size() && phrase.at(leading).isSpace())
        ++leading;
    if (leading == phrase.size())
        return leading == 0 ? QString() : QStringLiteral("空白のみ %1 個").arg(leading);
    while (phrase.at(phrase.size() - 1 - trailing).isSpace())
        ++trailing;
    QStringList parts;
    if (leading > 0)
        parts << QStringLiteral("先頭に空白 %1 個").arg(leading);
    if (trailing > 0)
        parts << QStringLiteral("末尾に空白 %1 個").arg(trailing);
    return parts.join(u'、');
}

// The folded forms are kept in step with the phrases as far as they reach; the rest is folded
// when a find text first needs it.
void TPhraseModel::Insert(int index, const QString& phrase)
{
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), index);
    const int row = m_narrowed ? int(at - m_rows.begin()) : index;
    beginInsertRows({}, row, row);
    m_items.insert(index, phrase);
    if (index <= m_folded.size())
        m_folded.insert(index, QString());
    if (m_narrowed) {
        for (auto later = at; later != m_rows.end(); ++later)
            ++*later;
        m_rows.insert(m_rows.begin() + row, index);
    }
    endInsertRows();
}

void TPhraseModel::Replace(int index, const QString& phrase)
{
    m_items[index] = phrase;
    if (index < m_folded.size())
        m_folded[index] = QString();
    if (const int row = RowOf(index); row >= 0) {
        const QModelIndex changed = this->index(row);
        emit dataChanged(changed, changed);
    }
}

void TPhraseModel::Delete(int index)
{
    const int row = RowOf(index);
    if (row >= 0)
        beginRemoveRows({}, row, row);
    m_items.removeAt(index);
    if (index < m_folded.size())
        m_folded.removeAt(index);
    if (m_narrowed) {
        if (row >= 0)
            m_rows.erase(m_rows.begin() + row);
        for (auto later = std::lower_bound(m_rows.begin(), m_rows.end(), index);
             later != m_rows.end(); ++later)
            --*later;
    }
    if (row >= 0)
        endRemoveRows();
}

void TPhraseModel::Assign(const QStringList& items, const QStringList& folded)
{
    beginResetModel();
    QStringList oldItems = std::exchange(m_items, items);
    QStringList oldFolded =
        std::exchange(m_folded, folded.size() <= items.size() ? folded : QStringList());
    m_rows.clear(); // a narrowed list shows nothing until the new phrases were looked through
    endResetModel();
    ReleaseInSlices(std::move(oldItems));
    ReleaseInSlices(std::move(oldFolded));
}

void TPhraseModel::Narrow(std::vector<int> rows)
{
    const QScopedValueRollback<bool> viewOnly(m_viewOnly, true);
    beginResetModel();
    m_rows = std::move(rows);
    m_narrowed = true;
    endResetModel();
}

void TPhraseModel::Widen()
{
    const QScopedValueRollback<bool> viewOnly(m_viewOnly, true);
    beginResetModel();
    m_rows.clear();
    m_narrowed = false;
    endResetModel();
}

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
    if (items == Items())
        return;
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

void TListBox::Find(const QString& text)
{
    m_keepPlace = -1;
    const QString folded = FoldForFind(text);
    const bool extendsLast = m_finding && m_scan.Done() && m_model->Narrowed() &&
                             !m_findText.isEmpty() && folded.contains(m_findText);
    m_finding = true;
    m_findText = folded;
    if (folded.isEmpty()) {
        m_findTimer->stop();
        m_scan = {};
        if (m_model->Narrowed()) {
            const int selected = ItemIndex();
            const int focus = FocusIndex();
            m_model->Widen();
            restorePlace(selected, focus);
        }
        emit FindDone(ShownCount());
        return;
    }
    startFind(extendsLast);
}

void TListBox::EndFind()
{
    m_keepPlace = -1;
    m_finding = false;
    m_findText.clear();
    m_findTimer->stop();
    m_scan = {};
    if (!m_model->Narrowed())
        return;
    const int selected = ItemIndex();
    const int focus = FocusIndex();
    m_model->Widen();
    restorePlace(selected, focus);
    if (const QModelIndex current = currentIndex(); current.isValid())
        scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void TListBox::restorePlace(int selected, int focus)
{
    // The rows were made anew: the phrase that was selected stays selected where it is shown,
    // and the keys go on from the phrase they were on, else from the first row.
    int row = m_model->RowOf(selected);
    if (row >= 0) {
        selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
        return;
    }
    row = m_model->RowOf(focus);
    if (row < 0 && ShownCount() > 0)
        row = 0;
    if (row >= 0)
        selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
}

void TListBox::startFind(bool extendsLast)
{
    std::vector<int> within;
    if (extendsLast)
        within = m_model->Rows(); // a longer text is only found where the shorter one was
    m_scan.Start(m_findText, std::move(within), extendsLast);
    m_findTimer->stop();
    runFind();
}

void TListBox::runFind()
{
    // A slice short enough that the window answers between slices; a few hundred phrases take
    // one slice, so a short page is narrowed before the next paint.
    static constexpr int SliceMs = 4;
    if (!m_scan.Run(m_model->Items(), m_model->Folded(), QDeadlineTimer(SliceMs))) {
        m_findTimer->start(0);
        return;
    }
    int selected = ItemIndex();
    int focus = FocusIndex();
    if (m_keepPlace >= 0) // the phrase that had the keys before the list was given anew
        selected = focus = std::exchange(m_keepPlace, -1);
    m_model->Narrow(m_scan.Matches());
    restorePlace(selected, focus);
    emit FindDone(ShownCount());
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

void TListBox::mousePressEvent(QMouseEvent* event)
{
    QListView::mousePressEvent(event);
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPos = event->position().toPoint();
}

void TListBox::mouseMoveEvent(QMouseEvent* event)
{
    // No drag while the list is narrowed: a drop place among some of the phrases is no place
    // in the page.
    if (!DragAutomatic || m_model->Narrowed() || !m_pressed || !(event->buttons() & Qt::LeftButton))
        return QListView::mouseMoveEvent(event);
    const QPoint delta = event->position().toPoint() - m_pressPos;
    if (std::abs(delta.x()) < DragThreshold && std::abs(delta.y()) < DragThreshold)
        return;
    m_pressed = false;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(DragMimeType), QByteArray::number(ItemIndex()));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    QListView::mouseReleaseEvent(event);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick();
}

bool TListBox::acceptsDrag(QDropEvent* event, QPoint pos)
{
    if (!event->mimeData()->hasFormat(QString::fromLatin1(DragMimeType)) || !OnDragOver ||
        m_model->Narrowed())
        return false;
    return OnDragOver(event->source(), pos);
}

void TListBox::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // A screen reader that is told only that the list has the focus names the list, not the
    // phrase the keys are on. The phrase's own focus event goes after the list's, which Qt
    // sends once this handler has returned.
    if (QAccessible::isActive())
        QMetaObject::invokeMethod(this, &TListBox::announceCurrent, Qt::QueuedConnection);
}

void TListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The list view tells a screen reader that its current row has the focus even when the
    // list has not (a page switch from its button, contents read again): the screen reader
    // would then leave the control the user is on.
    if (hasFocus())
        QListView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

void TListBox::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    // The keys are always on a phrase where there is one: the first one added to an empty list
    // takes them (the view would leave them nowhere).
    if (!currentIndex().isValid())
        selectionModel()->setCurrentIndex(m_model->index(start), QItemSelectionModel::NoUpdate);
}

void TListBox::announceCurrent()
{
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current.row());
    QAccessible::updateAccessibility(&focus);
}

bool TListBox::event(QEvent* event)
{
    // Over the list's own border (outside the viewport) a drag reaches the list itself, not
    // the viewport: it counts the same, in the viewport's coordinates (Y below zero on the top
    // border, which the drop rule takes as the top row).
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QPoint pos = drop->position().toPoint() - viewport()->pos();
        if (!acceptsDrag(drop, pos)) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop && OnDragDrop)
            OnDragDrop(drop->source(), pos);
        return true;
    }
    case QEvent::DragLeave: event->accept(); return true;
    default: return QListView::event(event);
    }
}

void TListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptsDrag(event, event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDrag(event, event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListBox::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void TListBox::dropEvent(QDropEvent* event)
{
    if (!acceptsDrag(event, event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (OnDragDrop)
        OnDragDrop(event->source(), event->position().toPoint());
}
