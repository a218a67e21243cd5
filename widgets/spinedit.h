#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A spin edit that keeps the text the user typed and reads its number only when asked:
// - Value() is the number the text spells (leading spaces, a sign or "$" and hex digits), or
//   MinValue when it spells none; reading does not clamp;
// - typing takes digits, "+", "-", the decimal separator and control keys other than Enter;
//   other keys beep and are dropped;
// - the arrows and the Up and Down keys step by one within MinValue..MaxValue;
// - leaving the box for another control of the window clamps a number to the range and leaves
//   a text that spells no number alone;
// - every change of the text emits changed().
class TSpinEdit : public QWidget {
    Q_OBJECT
public:
    TSpinEdit(QWidget* parent, int minValue, int maxValue, int value);

    int Value() const;
    void SetValue(int value);
    QString Text() const;
    void SetText(const QString& text);
    QLineEdit* Editor() const { return m_edit; }
    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }
    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }

    // Whether the key may be typed into the box.
    static bool AcceptsTypedText(const QString& text);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static void installAccessibleField();
    void step(int delta);
    int clamp(int value) const { return std::clamp(value, m_min, m_max); }

    QLineEdit* m_edit;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_min;
    int m_max;
};
