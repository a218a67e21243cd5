#pragma once

#include <QAccessible>
#include <QLineEdit>

// A line edit's text as a screen reader reads it, for the accessible interfaces of our own
// fields. Qt's reading reports the text's attributes as empty runs (from each offset to
// itself), from which Orca puts together a focused field's line one character short ("firs"
// for "first"): here the whole text is one run. The rest reads as Qt's does.
class TLineEditText : public QAccessibleTextInterface {
public:
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    QString text(int start, int end) const override;
    int characterCount() const override { return int(field()->text().size()); }
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int start, int end) override;
    QString attributes(int offset, int* start, int* end) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override;

protected:
    virtual QLineEdit* field() const = 0;

private:
    // -2 is the cursor's offset, as Qt's bridge asks for it.
    int atCursor(int offset) const { return offset == -2 ? cursorPosition() : offset; }
};
