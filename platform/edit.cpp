#include "platform/edit.h"

#include "platform/textline.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

#include <limits>

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max());
    // Last line of defence for any path that bypasses the paste handling below.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString line = FirstLine(text).toString();
        if (line.size() != text.size()) {
            const int cursor = std::min<int>(cursorPosition(), int(line.size()));
            setText(line);
            setCursorPosition(cursor);
        }
    });
}

void TEdit::insertOneLine(const QString& text)
{
    if (isReadOnly())
        return;
    insert(FirstLine(text).toString());
}

void TEdit::PasteOneLine()
{
    insertOneLine(QGuiApplication::clipboard()->text());
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Paste) {
        PasteOneLine();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &TEdit::PasteOneLine);
        }
    }
    menu->popup(event->globalPos());
}

void TEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        insertOneLine(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TEdit::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasText()) {
        insertOneLine(event->mimeData()->text());
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dropEvent(event);
}
