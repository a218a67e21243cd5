/*
 * Cuts incoming text to its first line before it enters a line edit, and lets screen readers read
 * and write the same field. The paste key, the menu's paste, the middle button and text drops all
 * meet in insertOneLine, while a textEdited handler checks edits that arrive another way. Writes
 * from a screen reader go through setText instead, which does not emit textEdited, so
 * EditAccessible applies the read-only check and FirstLine itself.
 */
#include "widgets/edit.h"

#include "system/textline.h"
#include "widgets/accessible.h"
#include "widgets/lineedittext.h"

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
// The field as a screen reader reads it: its text as one run (TLineEditText), and what a
// screen reader writes kept to one line, as typed.
class EditAccessible : public QAccessibleWidget,
                       public TLineEditText,
                       public QAccessibleEditableTextInterface {
public:
    explicit EditAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = field()->isReadOnly();
        s.editable = !s.readOnly;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        QString said = t == QAccessible::Value ? field()->text() : QString();
        if (said.isEmpty())
            said = QAccessibleWidget::text(t);
        // The placeholder is the last resort, used as the description only when the base class has
        // none to offer.
        if (said.isEmpty() && t == QAccessible::Description)
            said = field()->placeholderText();
        return said;
    }
    using TLineEditText::text;
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t == QAccessible::Value && !field()->isReadOnly())
            field()->setText(FirstLine(text).toString());
        else
            QAccessibleWidget::setText(t, text);
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result is a void pointer, so each cast must first pick the matching base: with
        // several bases, their addresses within the object differ.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    void deleteText(int start, int end) override
    {
        // Here end is exclusive while remove takes a count: on "abcdef", start 2 and end 4 remove
        // two characters and leave "abef".
        if (!field()->isReadOnly())
            field()->setText(field()->text().remove(start, end - start));
    }
    void insertText(int offset, const QString& text) override
    {
        if (!field()->isReadOnly())
            field()->setText(field()->text().insert(offset, FirstLine(text).toString()));
    }
    void replaceText(int start, int end, const QString& text) override
    {
        if (!field()->isReadOnly())
            field()->setText(
                field()->text().replace(start, end - start, FirstLine(text).toString()));
    }

protected:
    QLineEdit* field() const override { return static_cast<QLineEdit*>(widget()); }
};

} // namespace

// The factory TEdit registers matches TEdit objects only, so other line edits reach EditAccessible
// through here.
QAccessibleInterface* NewLineEditAccessible(QLineEdit* field)
{
    return new EditAccessible(field);
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{
    InstallAccessibleFactory(AccessibleFor<TEdit, EditAccessible>);
    setMaxLength(std::numeric_limits<int>::max());
    // Last line of defence for any path that bypasses the paste handling below.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString line = FirstLine(text).toString();
        if (line.size() != text.size()) {
            // The cursor is read before setText, which moves it to the end. For "ab", a line break
            // and "cd" with the cursor at 5, the line is "ab" and the cursor is clamped to 2.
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
            // Qt's own paste must be disconnected first, or one click would paste twice, once with
            // the full text.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &TEdit::PasteOneLine);
        }
    }
    // popup returns at once, so the menu lives on the heap and deletes itself when closed.
    menu->popup(event->globalPos());
}

void TEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Platforms without a primary selection leave the middle button to QLineEdit.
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
