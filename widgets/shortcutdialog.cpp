/*
 * Records a key combination in a field and lets the user choose it in a dialog. A key press, a
 * suggestion and the "なし" button all end in the recorder's SetCombo(), whose Changed signal resets
 * the hint, while a refused press writes its reason there. The dialog keeps no second copy:
 * Chosen() reads the recorder even after Cancel, so a caller has to look at the dialog's result
 * first.
 */
#include "widgets/shortcutdialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString NoneText = QStringLiteral("なし");
const QString HowTo = QStringLiteral("Ctrl、Alt か Super と一緒にキーを押してください。");

Qt::KeyboardModifiers comboModifiers(Qt::KeyboardModifiers modifiers)
{
    // Drops flags such as the keypad's, so that Enter on the number pad still counts as pressed
    // alone.
    return modifiers &
           (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
}

bool modifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift ||
           key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R ||
           key == Qt::Key_AltGr || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
}
} // namespace

TKeyRecorder::TKeyRecorder(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAccessibleName(QStringLiteral("ショートカットキー"));
    showCombo();
}

void TKeyRecorder::SetCombo(const std::optional<TKeyCombo>& combo)
{
    // Stored before the signal, so that a listener calling Combo() gets the new keys. Changed is
    // sent even when the combination is the same as before, which also clears an old refusal from
    // the hint.
    m_combo = combo;
    showCombo();
    emit Changed();
}

void TKeyRecorder::showCombo()
{
    setText(m_combo ? m_combo->Shown() : NoneText);
}

void TKeyRecorder::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = comboModifiers(event->modifiers());
    const int key = event->key();
    // The order of the tests matters: keys that mean something when pressed alone come first, then
    // modifiers by themselves, then whole combinations. With a modifier held, Return or Delete
    // passes these first two tests and is judged by Usable() like another key.
    if (!modifiers && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        event->ignore(); // the dialog's: OK or Cancel
        return;
    }
    if (!modifiers && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        SetCombo(std::nullopt);
        return;
    }
    event->accept();
    if (modifierKey(key)) {
        // Held so far: shown as the start of the combination.
        setText(TKeyCombo{modifiers, 0}.Shown());
        return;
    }
    const TKeyCombo pressed{modifiers, key};
    if (!pressed.Usable()) {
        // Puts back the combination kept so far, since m_combo has not changed. It must not go
        // through SetCombo(): Changed would write HowTo over the reason that Refused is about to
        // show.
        showCombo();
        emit Refused(
            TKeyCombo::SupportedKey(key)
                ? HowTo
                : QStringLiteral(
                      "このキーは使えません。文字、数字、F1〜F12、Space などを選んでください。"));
        return;
    }
    SetCombo(pressed);
}

// Waits for the last modifier: with Ctrl and Alt held, letting go of Alt leaves Ctrl and changes
// nothing, and letting go of Ctrl then restores the text.
void TKeyRecorder::keyReleaseEvent(QKeyEvent* event)
{
    // Modifiers let go of without a key: the field shows the keys it holds again.
    if (modifierKey(event->key()) && !comboModifiers(event->modifiers()))
        showCombo();
    QLineEdit::keyReleaseEvent(event);
}

QList<TKeyCombo> TShortcutDialog::Suggested()
{
    return {{Qt::ControlModifier | Qt::AltModifier, Qt::Key_Y}, {Qt::MetaModifier, Qt::Key_Y}};
}

TShortcutDialog::TShortcutDialog(QWidget* parent, const std::optional<TKeyCombo>& current,
                                 const QString& where, bool canBind)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ショートカットキー"));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("ウィンドウを前に出すキーを押してください:"), this);
    layout->addWidget(prompt);
    Keys = new TKeyRecorder(this);
    // Hint is not built yet, so this comes before Changed is connected to it further down.
    Keys->SetCombo(current);
    prompt->setBuddy(Keys);
    layout->addWidget(Keys);
    Hint = new QLabel(HowTo, this);
    Hint->setWordWrap(true);
    layout->addWidget(Hint);

    auto* suggestions = new QHBoxLayout;
    auto* suggested = new QLabel(QStringLiteral("おすすめ:"), this);
    suggestions->addWidget(suggested);
    for (const TKeyCombo& combo : Suggested()) {
        auto* button = new QPushButton(combo.Shown(), this);
        // An auto-default button would take Return for itself while it has the focus; without it
        // Return stays with the dialog's default button.
        button->setAutoDefault(false);
        button->setAccessibleDescription(
            QStringLiteral("ショートカットキーを %1 にします").arg(combo.Shown()));
        // The combination is captured by value because the list from Suggested() is gone after the
        // loop. A click only fills the field; OK still has to confirm it.
        connect(button, &QPushButton::clicked, this, [this, combo] { Keys->SetCombo(combo); });
        suggestions->addWidget(button);
        Suggestions << button;
    }
    NoKeys = new QPushButton(QStringLiteral("なし(&N)"), this);
    NoKeys->setAutoDefault(false);
    NoKeys->setAccessibleDescription(QStringLiteral("ショートカットキーを使いません"));
    connect(NoKeys, &QPushButton::clicked, this, [this] { Keys->SetCombo(std::nullopt); });
    suggestions->addWidget(NoKeys);
    suggestions->addStretch();
    layout->addLayout(suggestions);

    Where = new QLabel(where, this);
    Where->setWordWrap(true);
    layout->addWidget(Where);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Ok = new QPushButton(QStringLiteral("OK"), this);
    Ok->setDefault(true);
    Cancel = new QPushButton(canBind ? QStringLiteral("Cancel") : QStringLiteral("閉じる"), this);
    buttons->addWidget(Ok);
    buttons->addWidget(Cancel);
    layout->addLayout(buttons);
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Keys, &TKeyRecorder::Refused, Hint, &QLabel::setText);
    connect(Keys, &TKeyRecorder::Changed, Hint, [this] { Hint->setText(HowTo); });

    if (!canBind) {
        // Nothing to choose here: the line says what to do instead.
        for (QWidget* w : std::initializer_list<QWidget*>{Keys, Hint, suggested, NoKeys, Ok})
            w->setEnabled(false);
        for (QPushButton* button : std::as_const(Suggestions))
            button->setEnabled(false);
        // With OK hidden, Return needs another default button, so it closes the dialog through
        // Cancel.
        Ok->hide();
        Cancel->setDefault(true);
    }
    // Lets the first key pressed be recorded at once. A disabled field takes no focus, so this has
    // an effect only when canBind is true.
    Keys->setFocus();
}
