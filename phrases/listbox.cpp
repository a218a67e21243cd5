#include "phrases/listbox.h"

#include "phrases/findphrase.h"
#include "phrases/release.h"
#include "system/background.h"
#include "system/error.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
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
    forgetSource();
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
    forgetSource();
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
    forgetSource();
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
    QStringList oldSource = std::exchange(m_source, items);
    m_fromSource = true;
    endResetModel();
    ReleaseInSlices(std::move(oldSource));
    ReleaseInSlices(std::move(oldItems));
    ReleaseInSlices(std::move(oldFolded));
    ownLater();
}

void TPhraseModel::Adopt(const QStringList& items)
{
    QStringList old = std::exchange(m_items, items);
    QStringList oldSource = std::exchange(m_source, items);
    m_fromSource = true;
    ReleaseInSlices(std::move(oldSource));
    ReleaseInSlices(std::move(old));
    ownLater();
}

void TPhraseModel::forgetSource()
{
    if (!m_fromSource)
        return;
    m_fromSource = false;
    ReleaseInSlices(std::move(m_source));
    m_source = QStringList();
}

// A list given from elsewhere shares its array with whoever gave it (the version it came from,
// the other page's list), and the first change would copy the whole array on the window's
// thread. A pool thread makes the list's own copy instead (the same strings), which the list
// takes if it still holds the same array by then.
void TPhraseModel::ownLater()
{
    static constexpr qsizetype CopiedHereBelow = 4096; // well under a millisecond
    if (m_keepShared || m_items.size() < CopiedHereBelow || m_items.isDetached())
        return;
    QThreadPool::globalInstance()->start([self = QPointer<TPhraseModel>(this), shared = m_items] {
        YieldToTheWindow();
        QStringList own = shared;
        own.detach();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, shared, own]() mutable {
            if (self && self->m_items.constData() == shared.constData())
                self->m_items = std::move(own);
            ReleaseInSlices(std::move(shared));
            ReleaseInSlices(std::move(own));
        });
    });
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
    static constexpr std::chrono::microseconds Slice{350};
    if (!m_scan.Run(m_model->Items(), m_model->Folded(), QDeadlineTimer(Slice))) {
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
    setHover(indexAt(event->position().toPoint()));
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
    if (hasFocus() && current.isValid())
        tellFocus(current);
    QAbstractItemView::currentChanged(current, previous);
}

void TListBox::tellFocus(const QModelIndex& current)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current.row());
    QAccessible::updateAccessibility(&focus);
}

void TListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // As the list view tells it, with the row for the child (no hidden rows here).
    if (QAccessible::isActive()) {
        if (const QModelIndex row = selected.indexes().value(0); row.isValid()) {
            QAccessibleEvent add(this, QAccessible::SelectionAdd);
            add.setChild(row.row());
            QAccessible::updateAccessibility(&add);
        }
        if (const QModelIndex row = deselected.indexes().value(0); row.isValid()) {
            QAccessibleEvent remove(this, QAccessible::SelectionRemove);
            remove.setChild(row.row());
            QAccessible::updateAccessibility(&remove);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

namespace {
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
} // namespace

// The geometry below is the list view's own for a single column of rows of one height, with no
// spacing, no grid and no hidden rows, scrolled a row at a time: row r's top is r times the
// height in the contents, and the scroll bar's value is the top row.

std::pair<int, int> TListBox::rowsBetween(int top, int bottom) const
{
    const int n = m_model->rowCount();
    if (bottom < top || bottom < 0)
        return {0, -1};
    return {std::max(0, floorDiv(top, m_rowHeight)),
            std::min(n - 1, floorDiv(bottom, m_rowHeight))};
}

QRect TListBox::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model || index.column() != 0 ||
        index.parent().isValid() || index.row() >= m_model->rowCount())
        return {};
    const_cast<TListBox*>(this)->executeDelayedItemsLayout();
    return {0, index.row() * m_rowHeight - verticalOffset(), viewport()->width(), m_rowHeight};
}

QModelIndex TListBox::indexAt(const QPoint& point) const
{
    const_cast<TListBox*>(this)->executeDelayedItemsLayout();
    const int y = point.y() + verticalOffset();
    if (y < 0 || y >= m_model->rowCount() * m_rowHeight)
        return {};
    const QModelIndex index = m_model->index(y / m_rowHeight);
    return visualRect(index).contains(point) ? index : QModelIndex();
}

int TListBox::horizontalOffset() const
{
    return 0; // rows are as wide as the view
}

int TListBox::verticalOffset() const
{
    return verticalScrollBar()->value() * m_rowHeight;
}

void TListBox::doItemsLayout()
{
    // Nothing to lay out: the rows' places are computed when asked for.
    QAbstractItemView::doItemsLayout();
}

void TListBox::updateGeometries()
{
    const int n = m_model->rowCount();
    QScrollBar* vertical = verticalScrollBar();
    if (geometry().isEmpty() || n <= 0) {
        vertical->setRange(0, 0);
    } else {
        // A step per row, and one more past the last; a page is the rows that fit whole.
        const int height = viewport()->height();
        const int pageSteps = n * m_rowHeight <= height ? n + 1 : height / m_rowHeight;
        vertical->setSingleStep(1);
        vertical->setPageStep(pageSteps);
        vertical->setRange(0, std::max(0, n - pageSteps));
    }
    QAbstractItemView::updateGeometries();
    horizontalScrollBar()->setRange(0, 0); // the rows are never wider than the view
}

void TListBox::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy * m_rowHeight); // the scroll bar counts rows
}

void TListBox::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible) {
        if (area.contains(rect)) {
            viewport()->update(rect);
            return;
        }
        hint = rect.top() < area.top() ? PositionAtTop : PositionAtBottom;
    }
    // The rows that fit whole from this one upwards, this one always counted.
    const int row = index.row();
    const int fit = std::min(row + 1, std::max(1, area.height() / m_rowHeight));
    int value = verticalScrollBar()->value();
    switch (hint) {
    case PositionAtTop: value = row; break;
    case PositionAtBottom: value = row - fit + 1; break;
    case PositionAtCenter: value = row - fit / 2; break;
    default: break;
    }
    verticalScrollBar()->setValue(value);
}

QModelIndex TListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int n = m_model->rowCount();
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return n > 0 ? m_model->index(0) : QModelIndex();
    executeDelayedItemsLayout();
    const int row = current.row();
    const int view = viewport()->height();
    // A page moves by the rows that fit whole, less one, so the row the keys were on stays in
    // sight; where not even one row fits, by a row.
    const int page = m_rowHeight >= view ? 1 : view / m_rowHeight - 1;
    switch (action) {
    case MovePrevious:
    case MoveUp: return row > 0 ? m_model->index(row - 1) : current;
    case MoveNext:
    case MoveDown: return row < n - 1 ? m_model->index(row + 1) : current;
    case MovePageUp: return m_model->index(std::max(0, row - page));
    case MovePageDown: return m_model->index(std::min(n - 1, row + page));
    case MoveHome: return m_model->index(0);
    case MoveEnd: return m_model->index(n - 1);
    case MoveLeft:
    case MoveRight: return current; // one column
    }
    return current;
}

void TListBox::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const int offset = verticalOffset();
    const int width = viewport()->width();
    QItemSelection selection;
    const auto rowAt = [&](QPoint p) {
        if (p.x() < 0 || p.x() >= width)
            return -1;
        const auto [first, last] = rowsBetween(p.y() + offset, p.y() + offset);
        return first <= last ? first : -1;
    };
    if (rect.width() == 1 && rect.height() == 1) {
        if (const int row = rowAt(rect.topLeft()); row >= 0)
            selection.select(m_model->index(row), m_model->index(row));
    } else if (state() == DragSelectingState) {
        if (rect.right() >= 0 && rect.left() < width) {
            const auto [first, last] = rowsBetween(rect.top() + offset, rect.bottom() + offset);
            if (first <= last)
                selection.select(m_model->index(first), m_model->index(last));
        }
    } else {
        const int from = rowAt(rect.topLeft()), to = rowAt(rect.bottomRight());
        if (from >= 0 && to >= 0)
            selection.select(m_model->index(std::min(from, to)),
                             m_model->index(std::max(from, to)));
    }
    selectionModel()->select(selection, command);
}

QRegion TListBox::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const QRect area = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent().isValid())
            continue;
        const QRect rect(visualRect(range.topLeft()).topLeft(),
                         visualRect(m_model->index(range.bottom())).bottomRight());
        if (area.intersects(rect))
            region += rect;
    }
    return region;
}

void TListBox::paintEvent(QPaintEvent* event)
{
    if (!itemDelegate())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int offset = verticalOffset();
    const auto [first, last] = rowsBetween(area.top() + offset, area.bottom() + offset);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const bool editing = this->state() == EditingState;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row);
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            QPalette::ColorGroup group = QPalette::Normal;
            if (!(m_model->flags(index) & Qt::ItemIsEnabled)) {
                option.state &= ~QStyle::State_Enabled;
                group = QPalette::Disabled;
            }
            option.palette.setCurrentColorGroup(group);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            if (editing)
                option.state |= QStyle::State_Editing;
        }
        option.state.setFlag(QStyle::State_MouseOver, index == m_hover);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void TListBox::setHover(const QModelIndex& index)
{
    if (m_hover == index)
        return;
    const QRect before = visualRect(m_hover);
    m_hover = index;
    viewport()->update(before);
    viewport()->update(visualRect(index));
}

bool TListBox::viewportEvent(QEvent* event)
{
    // The row under the pointer, which a style may draw lit.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHover(indexAt(static_cast<QHoverEvent*>(event)->position().toPoint()));
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave: setHover({}); break;
    default: break;
    }
    return QListView::viewportEvent(event);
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
    if (const QModelIndex current = currentIndex(); hasFocus() && current.isValid())
        tellFocus(current);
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
