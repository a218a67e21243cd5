#include "platform/spinedit.h"

#include "platform/intconv.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

TSpinEdit::TSpinEdit(QWidget* parent, int minValue, int maxValue, int value)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_up(new QToolButton(this)),
      m_down(new QToolButton(this)), m_min(minValue), m_max(maxValue)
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
    m_edit->setText(QString::number(value));
    connect(m_edit, &QLineEdit::textChanged, this, &TSpinEdit::changed);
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
    SetValue(Value() + delta);
}

bool TSpinEdit::AcceptsTypedText(const QString& text)
{
    if (text.isEmpty())
        return true; // navigation and editing keys that type nothing
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    if (c == u'\r' || c == u'\n')
        return false;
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
        if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Copy) ||
            key->matches(QKeySequence::Cut) || key->matches(QKeySequence::SelectAll) ||
            key->matches(QKeySequence::Undo))
            return false;
        if (!AcceptsTypedText(key->text())) {
            QApplication::beep();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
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
    m_down->setGeometry(w - buttonWidth, h / 2, buttonWidth, h - h / 2);
}
