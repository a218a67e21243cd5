// Paste after copy: with the option on, the keys go back to the window the user came from and
// the copied text is pasted there; where no window can be reached, a middle-click pastes it.
#include "app/main.h"

#include "system/x11paste.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>

#include <utility>

void TMainForm::createPasteOption()
{
    connect(PasteAfterCopy1, &QAction::toggled, this, [this](bool on) {
        // From then on the window the user types in is followed, to paste there.
        if (on && !m_paster)
            m_paster = TX11Paster::Create();
        SettingsChanged();
    });
}

void TMainForm::copyDone(const QString& text)
{
    // An empty text put nothing on the clipboard: nothing to paste.
    const QString tail =
        !text.isEmpty() && PasteAfterCopy1->isChecked() ? pasteAfterCopy(text) : QString();
    confirmCopy(text, tail);
}

QString TMainForm::pasteAfterCopy(const QString& text)
{
    if (!m_paster || !m_paster->Previous()) {
        // No window to give the keys back to (a program running on Wayland itself, or none
        // known): never guess. A middle-click pastes the text there; said once, with the copy.
        QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
        return std::exchange(m_toldMiddleClick, true)
                   ? QString()
                   : QStringLiteral("。貼り付け先が分からないため、中クリックで貼り付けてください");
    }
    m_paster->Paste(
        [text](bool terminal) {
            // A terminal's Shift+Insert pastes the primary selection.
            if (terminal)
                QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
        },
        [this](bool sent) {
            if (!sent)
                showNote(QStringLiteral("貼り付けできませんでした (コピーは済んでいます)"));
        });
    return {};
}
