/*
 * A label that shows a passing message and hides itself by a single-shot timer. The full message
 * stays in m_note, while the label's own text is only a copy cut to the current width, so each
 * resize can cut afresh from the whole. The accessible class reads m_note.
 */
#include "widgets/statusnote.h"

#include "widgets/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QTimer>

namespace {
class StatusNoteAccessible : public QAccessibleWidget {
public:
    explicit StatusNoteAccessible(TStatusNote* note)
        : QAccessibleWidget(note, QAccessible::Notification)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<TStatusNote*>(widget())->Note();
        return QAccessibleWidget::text(t);
    }
    QAccessibleInterface* parent() const override
    {
        if (static_cast<TStatusNote*>(widget())->ToldApart())
            return QAccessible::queryAccessibleInterface(qApp);
        return QAccessibleWidget::parent();
    }
};

} // namespace

TStatusNote::TStatusNote(QWidget* parent) : QLabel(parent), m_hide(new QTimer(this))
{
    InstallAccessibleFactory(AccessibleFor<TStatusNote, StatusNoteAccessible>);
    setFocusPolicy(Qt::NoFocus);
    // The control under the note keeps its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setFrameShape(QFrame::Box);
    setMargin(1);
    // Hidden explicitly, so that showing the parent does not show an empty note with it.
    hide();
    m_hide->setSingleShot(true);
    m_hide->setInterval(ShownMs);
    connect(m_hide, &QTimer::timeout, this, &QWidget::hide);
}

void TStatusNote::Show(const QString& text)
{
    m_note = text;
    fit();
    // Shown again, so that a screen reader hears a note that follows another at once.
    if (isVisible())
        hide();
    show();
    raise();
    // Starting a running timer begins its interval again, so a replacing note gets its full time.
    m_hide->start();
}

void TStatusNote::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void TStatusNote::fit()
{
    // With a margin of 1, contents 100 wide leave 98; a very narrow label would go negative, hence
    // the clamp to 0.
    const int room = contentsRect().width() - 2 * margin();
    setText(fontMetrics().elidedText(m_note, Qt::ElideRight, std::max(0, room)));
}
