#include "platform/edit.h"

#include "platform/textline.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

#include <QAccessible>
#include <QAccessibleWidget>

#include <limits>

namespace {
// The field as a screen reader reads it. Qt's own reading of a line edit reports its text
// attributes as empty runs (from each offset to itself), from which Orca puts together the
// field's line one character short ("firs" for "first") when the field takes the focus: here
// the whole text is one run. The rest reads as Qt's does.
class EditAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit EditAccessible(TEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    TEdit* edit() const { return static_cast<TEdit*>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = edit()->isReadOnly();
        s.editable = !s.readOnly;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        QString said = t == QAccessible::Value ? edit()->text() : QString();
        if (said.isEmpty())
            said = QAccessibleWidget::text(t);
        if (said.isEmpty() && t == QAccessible::Description)
            said = edit()->placeholderText();
        return said;
    }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t == QAccessible::Value && !edit()->isReadOnly())
            edit()->setText(FirstLine(text).toString());
        else
            QAccessibleWidget::setText(t, text);
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && edit()->hasSelectedText()) {
            *start = edit()->selectionStart();
            *end = *start + int(edit()->selectedText().size());
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            edit()->deselect();
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        return edit()->text().mid(start, end - start);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // From the cursor, which Qt places with the field's scrolling.
        const QString all = edit()->text();
        const int cursor = edit()->cursorPosition();
        const QFontMetrics metrics = edit()->fontMetrics();
        const QRect at = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int from = std::min(cursor, offset);
        const int width = metrics.horizontalAdvance(all.mid(from, std::abs(offset - cursor)));
        const int x = at.center().x() + (offset >= cursor ? width : -width);
        const int charWidth =
            offset < all.size() ? metrics.horizontalAdvance(all.mid(offset, 1)) : 1;
        return QRect(edit()->mapToGlobal(QPoint(x, at.top())), QSize(charWidth, at.height()));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override
    {
        edit()->setCursorPosition(end);
        edit()->setCursorPosition(start);
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        Q_UNUSED(offset);
        *start = 0;
        *end = characterCount();
        return {};
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override
    {
        return QAccessibleTextInterface::textBeforeOffset(atCursor(offset), type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override
    {
        return QAccessibleTextInterface::textAfterOffset(atCursor(offset), type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override
    {
        return QAccessibleTextInterface::textAtOffset(atCursor(offset), type, start, end);
    }

    // QAccessibleEditableTextInterface: what a screen reader writes is one line, as typed.
    void deleteText(int start, int end) override
    {
        if (!edit()->isReadOnly())
            edit()->setText(edit()->text().remove(start, end - start));
    }
    void insertText(int offset, const QString& text) override
    {
        if (!edit()->isReadOnly())
            edit()->setText(edit()->text().insert(offset, FirstLine(text).toString()));
    }
    void replaceText(int start, int end, const QString& text) override
    {
        if (!edit()->isReadOnly())
            edit()->setText(
                edit()->text().replace(start, end - start, FirstLine(text).toString()));
    }

private:
    // -2 is the cursor's offset, as Qt's bridge asks for it.
    int atCursor(int offset) const { return offset == -2 ? cursorPosition() : offset; }
};

QAccessibleInterface* accessibleEdit(const QString&, QObject* object)
{
    if (auto* edit = qobject_cast<TEdit*>(object))
        return new EditAccessible(edit);
    return nullptr;
}
} // namespace

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleEdit);
        return true;
    }();
    Q_UNUSED(installed);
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
