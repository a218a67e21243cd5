#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TEdit;

// The one-line input dialog for adding and editing a phrase.
class TInputForm : public QDialog {
    Q_OBJECT
public:
    explicit TInputForm(QWidget* parent = nullptr);
    ~TInputForm() override;

    TEdit* Edit1;
    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;

    void Button1Click();
    void Button2Click();
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_placed = false;
};

// The program's one input dialog.
extern TInputForm* InputForm;
