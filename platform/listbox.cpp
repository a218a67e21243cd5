#include "platform/listbox.h"

#include "platform/error.h"
#include "platform/findphrase.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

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
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant TPhraseModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    if (role == Qt::DisplayRole) {
        // A row is a few hundred pixels wide: laying out more of a very long phrase only costs.
        const QString& phrase = m_items.at(index.row());
        if (phrase.size() <= DisplayedLength)
            return phrase;
        // Never half of a character made of two UTF-16 units.
        const bool splitsPair = phrase.at(DisplayedLength - 1).isHighSurrogate();
        return phrase.left(DisplayedLength - (splitsPair ? 1 : 0));
    }
    if (role == Qt::AccessibleDescriptionRole)
        return BlanksDescription(m_items.at(index.row()));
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

void TPhraseModel::Insert(int index, const QString& phrase)
{
    beginInsertRows({}, index, index);
    m_items.insert(index, phrase);
    endInsertRows();
}

void TPhraseModel::Replace(int index, const QString& phrase)
{
    m_items[index] = phrase;
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed);
}

void TPhraseModel::Delete(int index)
{
    beginRemoveRows({}, index, index);
    m_items.removeAt(index);
    endRemoveRows();
}

void TPhraseModel::Assign(const QStringList& items)
{
    beginResetModel();
    m_items = items;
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
}

void TListBox::Replace(int index, const QString& phrase)
{
    At(index);
    m_model->Replace(index, phrase);
}

void TListBox::Delete(int index)
{
    At(index);
    m_model->Delete(index);
}

void TListBox::Assign(const QStringList& items)
{
    try {
        m_model->Assign(items);
    } catch (const std::bad_alloc&) {
        throw TError(InsertRefused);
    }
    scrollToTop();
    // The keys start from the first row, as they do when the list first takes the focus;
    // nothing is selected.
    if (Count() > 0)
        selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::NoUpdate);
}

void TListBox::AssignKeepingPlace(const QStringList& items)
{
    if (items == Items())
        return;
    const int selected = ItemIndex();
    const QString phrase = selected >= 0 ? At(selected) : QString();
    const int top = TopIndex();
    Assign(items);
    SetTopIndex(std::min(top, std::max(0, Count() - 1)));
    if (selected >= 0) {
        if (const int at = FindPhrase(items, phrase, selected); at >= 0)
            selectionModel()->setCurrentIndex(m_model->index(at),
                                              QItemSelectionModel::ClearAndSelect);
    }
}

void TListBox::Select(int row)
{
    if (row < 0 || row >= Count()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

int TListBox::ItemIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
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
    if (!DragAutomatic || !m_pressed || !(event->buttons() & Qt::LeftButton))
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
    if (!event->mimeData()->hasFormat(QString::fromLatin1(DragMimeType)) || !OnDragOver)
        return false;
    return OnDragOver(event->source(), pos);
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
