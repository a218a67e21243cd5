#pragma once

#include <QString>
#include <QWidget>

// The hidden one-line field through which every text reaches and leaves the clipboard. It is
// never shown, so it keeps its text and selection itself instead of laying out a line edit;
// it sets no length limit, and a paste takes the clipboard's text up to its first line break,
// as any one-line field does.
class TStagingEdit : public QWidget {
public:
    explicit TStagingEdit(QWidget* parent);

    QString Text() const { return m_text; }
    void SetText(const QString& text);
    void SelectAll();
    void Clear();
    // Puts the selection on the clipboard as plain text; an empty selection copies nothing.
    void CopyToClipboard();
    // Replaces the selection by the clipboard's text up to its first line break.
    void PasteFromClipboard();

private:
    QString m_text;
    qsizetype m_selStart = 0;
    qsizetype m_selLength = 0;
};

// The put-text operation: afterwards the clipboard holds exactly `text` as plain text (an
// empty text leaves it as it was).
void PutText(TStagingEdit* field, const QString& text);

// The clipboard's text up to its first line break, as the take-text operation would give it,
// without touching the field.
QString PeekText();

// The take-text operation: the clipboard's text up to its first line break, or the empty text.
QString TakeText(TStagingEdit* field);
