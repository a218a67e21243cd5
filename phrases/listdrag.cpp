#include "phrases/listbox.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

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

bool TListBox::acceptsDrag(QDropEvent* event, QPoint pos)
{
    if (!event->mimeData()->hasFormat(QString::fromLatin1(DragMimeType)) || !OnDragOver ||
        m_model->Narrowed())
        return false;
    return OnDragOver(event->source(), pos);
}

QStringList TListBox::droppedFiles(const QDropEvent* event) const
{
    const QMimeData* mime = event->mimeData();
    if (!OnFilesDrop || !mime->hasUrls() || mime->hasFormat(QString::fromLatin1(DragMimeType)))
        return {};
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}

bool TListBox::takeDrop(QDropEvent* event, QPoint pos)
{
    const bool drop = event->type() == QEvent::Drop;
    if (acceptsDrag(event, pos)) {
        event->acceptProposedAction();
        if (drop && OnDragDrop)
            OnDragDrop(event->source(), pos);
        return true;
    }
    // Files from a file manager: their lines come in as phrases, wherever they are dropped.
    if (const QStringList paths = droppedFiles(event); !paths.isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (drop)
            OnFilesDrop(paths);
        return true;
    }
    event->ignore();
    return false;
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
        takeDrop(drop, drop->position().toPoint() - viewport()->pos());
        return true;
    }
    case QEvent::DragLeave: event->accept(); return true;
    default: return QListView::event(event);
    }
}

void TListBox::dragEnterEvent(QDragEnterEvent* event)
{
    takeDrop(event, event->position().toPoint());
}

void TListBox::dragMoveEvent(QDragMoveEvent* event)
{
    takeDrop(event, event->position().toPoint());
}

void TListBox::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void TListBox::dropEvent(QDropEvent* event)
{
    takeDrop(event, event->position().toPoint());
}
