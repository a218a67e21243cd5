#include "phrases/listbox.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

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
