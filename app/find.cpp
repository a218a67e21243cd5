// Finding a phrase among many: Ctrl+F opens a one-line field above the list, and the list shows
// only the page's phrases that contain its text. The field is made on first use.
#include "app/main.h"

#include "phrases/listbox.h"
#include "system/fonts.h"
#include "widgets/errors.h"

#include <QAccessible>
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

void TMainForm::createFindKey()
{
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence(QKeySequence::Find));
    find->setShortcutContext(Qt::WindowShortcut);
    addAction(find);
    connect(find, &QAction::triggered, this, [this] { OpenFind(); });
}

void TMainForm::createFind()
{
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setFont(GothicFont(12));
    FindEdit->setAccessibleName(QStringLiteral("検索"));
    FindEdit->setPlaceholderText(QStringLiteral("検索"));
    FindEdit->setClearButtonEnabled(false);
    FindEdit->installEventFilter(this);
    FindStatus = new QLabel(this);
    FindStatus->setFont(GothicFont(12));
    FindStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FindStatus->setContentsMargins(2, 0, 4, 0);
    setTabOrder(FindEdit, ListBox);
    connect(FindEdit, &QLineEdit::textChanged, ListBox, &TListBox::Find);
    connect(ListBox, &TListBox::FindDone, this, [this](int shown) { showFindResult(shown); });
    // The result is said once typing pauses, not after each letter, so the echo of the letters
    // goes on undisturbed.
    m_findSaid = new QTimer(this);
    m_findSaid->setSingleShot(true);
    m_findSaid->setInterval(FindPauseMs);
    connect(m_findSaid, &QTimer::timeout, this, [this] {
        if (m_findOpen && !FindStatus->text().isEmpty() && FindEdit->hasFocus())
            showNote(FindStatus->text());
    });
}

void TMainForm::OpenFind()
{
    if (shownView().IsPanel())
        return; // the decoration panel holds no phrases
    if (!FindEdit)
        createFind();
    if (!m_findOpen) {
        m_findOpen = true;
        ListBox->Find(FindEdit->text());
        FormResize();
    }
    FindEdit->setFocus(Qt::ShortcutFocusReason);
    FindEdit->selectAll();
}

void TMainForm::CloseFind()
{
    if (!m_findOpen)
        return;
    m_findOpen = false;
    const bool hadKeys = FindEdit->hasFocus() || ListBox->hasFocus();
    FindEdit->clear(); // the text is not kept: the next find starts afresh
    ListBox->EndFind();
    FormResize();
    if (hadKeys)
        ListBox->setFocus(Qt::OtherFocusReason);
}

int TMainForm::findRowHeight() const
{
    return m_findOpen && !shownView().IsPanel() ? FindEdit->sizeHint().height() : 0;
}

void TMainForm::layoutFind(int width)
{
    if (!FindEdit)
        return;
    const int height = findRowHeight();
    FindEdit->setVisible(height > 0);
    FindStatus->setVisible(height > 0);
    if (height == 0)
        return;
    const int statusWidth = std::min(width / 2, FindStatus->sizeHint().width());
    FindEdit->setGeometry(0, 0, std::max(0, width - statusWidth), height);
    FindStatus->setGeometry(width - statusWidth, 0, statusWidth, height);
}

void TMainForm::showFindResult(int shown)
{
    if (!m_findOpen)
        return;
    const QString said =
        shown == 0 ? QStringLiteral("見つかりません") : QStringLiteral("%1 件").arg(shown);
    FindStatus->setText(FindEdit->text().isEmpty() ? QString() : said);
    FindEdit->setAccessibleDescription(FindStatus->text());
    if (!FindStatus->text().isEmpty())
        m_findSaid->start();
    // The count changes as the user types: a screen reader on the field hears it.
    QAccessibleEvent changed(FindEdit, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    layoutFind(width());
}

bool TMainForm::findKey(QObject* watched, QKeyEvent* key)
{
    if (watched == FindEdit) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The first match is copied, and is the phrase Escape leaves selected.
            if (ListBox->FirstShown() >= 0) {
                ListBox->Select(ListBox->FirstShown());
                Guard(this, [this] { copySelectedPhrase(); });
            }
            return true;
        case Qt::Key_Down:
            if (ListBox->ShownCount() > 0) {
                if (ListBox->ItemIndex() < 0)
                    ListBox->Select(ListBox->FirstShown());
                ListBox->setFocus(Qt::TabFocusReason);
            }
            return true;
        case Qt::Key_Escape: CloseFind(); return true;
        default: return false;
        }
    }
    if (watched == ListBox && m_findOpen) {
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            CloseFind();
            return true;
        }
        // Up from the first match goes back to the text.
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier &&
            ListBox->currentIndex().row() == 0) {
            FindEdit->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}
