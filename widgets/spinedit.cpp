/*
 * Joins a line edit and two arrow buttons into a number box whose text is the only store of its
 * value. Arrow buttons and the Up and Down keys go through step() and SetValue(), which clamp and
 * rewrite the text; typed keys pass the event filter first and are clamped only when the focus
 * leaves. Each change of the text, from whatever source, emits changed() and, with a screen reader
 * running, reports the number through the accessible interface defined here.
 */
#include "widgets/spinedit.h"

#include "system/intconv.h"
#include "widgets/accessible.h"
#include "widgets/lineedittext.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

namespace {
// The box's field, as a screen reader knows a spin box: a spin button with the box's name and
// its number as a value (said when the arrows change it), whose text is the field's.
class SpinFieldAccessible : public QAccessibleWidget,
                            public TLineEditText,
                            public QAccessibleValueInterface {
public:
    explicit SpinFieldAccessible(QLineEdit* field) : QAccessibleWidget(field, QAccessible::SpinBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        // The focus sits on the inner field but the name is given to the box, so it is fetched
        // from there.
        case QAccessible::Name: return box()->accessibleName();
        case QAccessible::Value: return field()->text();
        default: return QAccessibleWidget::text(t);
        }
    }
    using TLineEditText::text;
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        return s;
    }
    // The casts matter: the result is a void pointer, and with several base classes each interface
    // lies at its own address within the object.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        switch (type) {
        case QAccessible::TextInterface: return static_cast<QAccessibleTextInterface*>(this);
        case QAccessible::ValueInterface: return static_cast<QAccessibleValueInterface*>(this);
        default: return QAccessibleWidget::interface_cast(type);
        }
    }

    // The number, within the box's range.
    QVariant currentValue() const override { return box()->Value(); }
    void setCurrentValue(const QVariant& value) override { box()->SetValue(value.toInt()); }
    QVariant maximumValue() const override { return box()->MaxValue(); }
    QVariant minimumValue() const override { return box()->MinValue(); }
    QVariant minimumStepSize() const override { return 1; }

protected:
    QLineEdit* field() const override { return static_cast<QLineEdit*>(widget()); }

private:
    // Holds because accessibleSpinField() makes this interface only for a field whose parent is a
    // TSpinEdit.
    TSpinEdit* box() const { return static_cast<TSpinEdit*>(widget()->parentWidget()); }
};

QAccessibleInterface* accessibleSpinField(const QString&, QObject* object)
{
    auto* field = qobject_cast<QLineEdit*>(object);
    if (field && qobject_cast<TSpinEdit*>(field->parentWidget()))
        return new SpinFieldAccessible(field);
    // Null leaves the object to the other factories and to Qt's own.
    return nullptr;
}
} // namespace

void TSpinEdit::installAccessibleField()
{
    // Before the field exists: a control's first accessible interface is kept for its life.
    InstallAccessibleFactory(accessibleSpinField);
}

// The comma expression installs the factory before the line edit is made, and m_edit is the first
// member to be initialized.
TSpinEdit::TSpinEdit(QWidget* parent, int minValue, int maxValue, int value)
    : QWidget(parent), m_edit((installAccessibleField(), new QLineEdit(this))),
      m_up(new QToolButton(this)), m_down(new QToolButton(this)), m_min(minValue), m_max(maxValue)
{
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    m_edit->installEventFilter(this);
    for (QToolButton* button : {m_up, m_down}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setIconSize(QSize(7, 4));
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAccessibleName(QStringLiteral("増やす"));
    m_down->setAccessibleName(QStringLiteral("減らす"));
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    // Set before the signals are connected, so the starting value emits no changed(). It is not
    // clamped either: 50 in a box of 1 to 10 shows as 50 until a step or a loss of focus.
    m_edit->setText(QString::number(value));
    connect(m_edit, &QLineEdit::textChanged, this, &TSpinEdit::changed);
    // A screen reader hears the number an arrow came to.
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (!QAccessible::isActive())
            return;
        QAccessibleValueChangeEvent change(m_edit, Value());
        QAccessible::updateAccessibility(&change);
    });
}

int TSpinEdit::Value() const
{
    return StrToInt32(m_edit->text(), false).value_or(m_min);
}

void TSpinEdit::SetValue(int value)
{
    SetText(QString::number(clamp(value)));
}

QString TSpinEdit::Text() const
{
    return m_edit->text();
}

void TSpinEdit::SetText(const QString& text)
{
    m_edit->setText(text);
}

void TSpinEdit::step(int delta)
{
    // Counts from what the text spells now, then clamps: in a box of 1 to 10, a typed 50 stepped
    // down goes through 49 to 10, and text without a number steps up from 1 to 2. At the limit the
    // text stays the same, so changed() is not emitted.
    SetValue(Value() + delta);
}

bool TSpinEdit::AcceptsTypedText(const QString& text)
{
    if (text.isEmpty())
        return true; // navigation and editing keys that type nothing
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    // Tested before the control characters below, which would otherwise let Enter through.
    if (c == u'\r' || c == u'\n')
        return false;
    // Backspace and the like arrive as control characters and are left for the field to act on.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
        return true;
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' ||
           QLocale().decimalPoint() == QString(c);
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            step(key->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
        // Passed on before their text is judged. Pasted text is therefore not held to the
        // characters that may be typed.
        if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Copy) ||
            key->matches(QKeySequence::Cut) || key->matches(QKeySequence::SelectAll) ||
            key->matches(QKeySequence::Undo))
            return false;
        if (!AcceptsTypedText(key->text())) {
            QApplication::beep();
            // True ends the key here: neither the field nor a parent, such as a dialog with a
            // default button, gets it.
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching windows or opening a popup is not leaving the box, so half-typed text survives
        // it.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // Rewrites the text only when the number is out of range: 50 becomes 10 in a box of 1
            // to 10, while 007 keeps its spelling.
            if (const auto number = StrToInt32(m_edit->text(), false);
                number && clamp(*number) != *number)
                SetValue(*number);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSpinEdit::resizeEvent(QResizeEvent*)
{
    const int buttonWidth = 15;
    const int w = width(), h = height();
    m_edit->setGeometry(0, 0, std::max(0, w - buttonWidth), h);
    m_up->setGeometry(w - buttonWidth, 0, buttonWidth, h / 2);
    // The lower button takes the odd pixel: a height of 23 is split into 11 and 12.
    m_down->setGeometry(w - buttonWidth, h / 2, buttonWidth, h - h / 2);
}
