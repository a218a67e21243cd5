#pragma once

#include "system/keycombo.h"

#include <QDialog>
#include <QLineEdit>

#include <optional>

class QLabel;
class QPushButton;

// A field that records a key combination as it is pressed, and shows it. Return, Enter and
// Escape pressed alone stay the dialog's, Tab moves on as ever, Backspace and Delete empty it.
// The input method is off in it: the keys are the keys.
class TKeyRecorder : public QLineEdit {
    Q_OBJECT
public:
    explicit TKeyRecorder(QWidget* parent = nullptr);

    const std::optional<TKeyCombo>& Combo() const { return m_combo; }
    void SetCombo(const std::optional<TKeyCombo>& combo);

signals:
    // A combination was pressed that cannot serve (no Ctrl, Alt or Super, or another key).
    void Refused(const QString& why);
    void Changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void showCombo();
    std::optional<TKeyCombo> m_combo;
};

// The shortcut dialog: the current keys, a field to press others in, keys the desktops leave
// free to choose with a click, none, and what the desktop does with them.
class TShortcutDialog : public QDialog {
    Q_OBJECT
public:
    // `where` says, in a line, what the keys become in this desktop; `canBind` false where the
    // program can bind none (the line then says how to do it by hand).
    TShortcutDialog(QWidget* parent, const std::optional<TKeyCombo>& current, const QString& where,
                    bool canBind);

    std::optional<TKeyCombo> Chosen() const { return Keys->Combo(); }

    // Keys GNOME and KDE Plasma leave free as they ship.
    static QList<TKeyCombo> Suggested();

    TKeyRecorder* Keys;
    QLabel* Hint;  // what a refused combination lacks, or how to choose
    QLabel* Where; // what the desktop does with the keys
    QList<QPushButton*> Suggestions;
    QPushButton* NoKeys; // なし
    QPushButton* Ok;
    QPushButton* Cancel;
};
