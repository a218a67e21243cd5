/*
 * Answers a screen reader's questions about text straight from the line edit that field() gives,
 * keeping no state of its own. Offsets count QString's units from 0, an end is one past the last
 * character, and 0 is the index of the one selection a line edit can have.
 */
#include "widgets/lineedittext.h"

#include <QFontMetrics>

#include <cstdlib>

void TLineEditText::selection(int index, int* start, int* end) const
{
    *start = *end = 0;
    if (index == 0 && field()->hasSelectedText()) {
        *start = field()->selectionStart();
        *end = *start + int(field()->selectedText().size());
    }
}

void TLineEditText::removeSelection(int index)
{
    if (index == 0)
        field()->deselect();
}

void TLineEditText::setSelection(int index, int start, int end)
{
    // Qt takes a length, not an end: 2 to 5 becomes setSelection(2, 3).
    if (index == 0)
        field()->setSelection(start, end - start);
}

QString TLineEditText::text(int start, int end) const
{
    return field()->text().mid(start, end - start);
}

QRect TLineEditText::characterRect(int offset) const
{
    // From the cursor, which Qt places with the field's scrolling.
    const QLineEdit* edit = field();
    const QString all = edit->text();
    const int cursor = edit->cursorPosition();
    const QFontMetrics metrics = edit->fontMetrics();
    const QRect at = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // Measures the text between cursor and offset, whichever comes first: with the cursor at 5 and
    // offset 2 it is mid(2, 3), and x moves left by that width.
    const int from = std::min(cursor, offset);
    const int width = metrics.horizontalAdvance(all.mid(from, std::abs(offset - cursor)));
    const int x = at.center().x() + (offset >= cursor ? width : -width);
    // Past the last character there is nothing to measure, so the place is one pixel wide.
    const int charWidth = offset < all.size() ? metrics.horizontalAdvance(all.mid(offset, 1)) : 1;
    return QRect(edit->mapToGlobal(QPoint(x, at.top())), QSize(charWidth, at.height()));
}

int TLineEditText::offsetAtPoint(const QPoint& point) const
{
    return field()->cursorPositionAt(field()->mapFromGlobal(point));
}

void TLineEditText::scrollToSubstring(int start, int end)
{
    // Moves the real cursor, which stays at start.
    field()->setCursorPosition(end);
    field()->setCursorPosition(start);
}

QString TLineEditText::attributes(int, int* start, int* end) const
{
    *start = 0;
    *end = characterCount();
    return {};
}

QString TLineEditText::textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                        int* end) const
{
    // The base class works on real offsets, so -2 has to become the cursor's position first.
    return QAccessibleTextInterface::textBeforeOffset(atCursor(offset), type, start, end);
}

QString TLineEditText::textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                       int* end) const
{
    return QAccessibleTextInterface::textAfterOffset(atCursor(offset), type, start, end);
}

QString TLineEditText::textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                    int* end) const
{
    return QAccessibleTextInterface::textAtOffset(atCursor(offset), type, start, end);
}
