#pragma once

#include <QLineEdit>

class QAccessibleInterface;

// A one-line edit field. Unlike QLineEdit it sets no length limit, and every way of pasting
// (keys, context menu, middle button, drop) takes the pasted text only up to its first line
// break, so a line break never gets into the field.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);

    // Replaces the selection by the clipboard's text up to its first line break.
    void PasteOneLine();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void insertOneLine(const QString& text);
};

// How a screen reader reads our fields (above), for a line edit of one of Qt's own dialogs:
// Qt's own reading gives a focused field's text one character short ("#00000" for "#000000").
QAccessibleInterface* NewLineEditAccessible(QLineEdit* field);
