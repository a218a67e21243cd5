// Every copy is confirmed where the user is: a short note over the bottom of the page shown,
// which a screen reader speaks, gone after a few seconds. A page that comes up under the keys
// is named the same way.
#include "app/main.h"

#include "phrases/listbox.h"
#include "widgets/statusnote.h"

#include <QFrame>

// Enough of a phrase to know it by; a long one is cut, never inside a character made of two
// UTF-16 units.
QString TMainForm::ShortenedForNote(const QString& text)
{
    static constexpr qsizetype Shown = 40;
    if (text.size() <= Shown)
        return text;
    const qsizetype cut = text.at(Shown - 1).isHighSurrogate() ? Shown - 1 : Shown;
    return text.left(cut) + u'…';
}

void TMainForm::confirmCopy(const QString& text, const QString& tail)
{
    // An empty text leaves the clipboard as it was: say so rather than claim a copy.
    if (text.isEmpty()) {
        showNote(QStringLiteral("空の文字列はコピーしません"));
        return;
    }
    showNote(QStringLiteral("コピーしました: ") + ShortenedForNote(text) + tail);
}

void TMainForm::showNote(const QString& text)
{
    if (!StatusNote) {
        StatusNote = new TStatusNote(this);
        StatusNote->setObjectName(QStringLiteral("StatusNote"));
        StatusNote->setFont(ListBox->font());
    }
    placeNote();
    StatusNote->Show(text);
}

void TMainForm::placeNote()
{
    if (!StatusNote)
        return;
    // Over the bottom of the list, or of the panel: the foot row stays in sight.
    const QWidget* page = shownView().IsPanel() && ItemPanel ? static_cast<QWidget*>(ItemPanel)
                                                             : static_cast<QWidget*>(ListBox);
    const int height = StatusNote->sizeHint().height();
    const QRect area = page->geometry();
    StatusNote->setGeometry(area.left(), std::max(area.top(), area.bottom() + 1 - height),
                            area.width(), height);
}
