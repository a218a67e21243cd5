#pragma once

#include <QLabel>

class QTimer;

// A short note over the bottom of a control, gone after a few seconds: says what just
// happened without taking the focus and without a box to dismiss. A screen reader is told of
// each note as a notification, which it speaks wherever the focus is.
class TStatusNote : public QLabel {
    Q_OBJECT
public:
    explicit TStatusNote(QWidget* parent);

    static constexpr int ShownMs = 4000;

    // Shows `text` for ShownMs from now (a note still shown is replaced and told again).
    void Show(const QString& text);
    // The whole text of the note shown (the label may show it cut to its width).
    QString Note() const { return m_note; }
    // Told as the program's note rather than as part of the dialog it stands in: a screen
    // reader names a dialog again before every notification inside it.
    void SetToldApart(bool apart) { m_toldApart = apart; }
    bool ToldApart() const { return m_toldApart; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QString m_note;
    QTimer* m_hide;
    bool m_toldApart = false;
};
