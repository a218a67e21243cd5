#include "phrases/input.h"

#include "system/fonts.h"
#include "system/placement.h"
#include "widgets/edit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TInputForm* InputForm = nullptr;

TInputForm::TInputForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    InputForm = this;
    setObjectName(QStringLiteral("InputForm"));
    setWindowTitle(QStringLiteral("InputForm"));
    setFont(GothicFont(12));
    setModal(true);
    setFixedSize(300, 71);

    Edit1 = new TEdit(this);
    Edit1->setGeometry(4, 24, 293, 19);
    Label1 = new QLabel(QStringLiteral("登録する文字列を入力してください。"), this);
    Label1->setGeometry(4, 8, 182 + 110, 12); // wide enough for the prompt in any Gothic face
    Label1->setBuddy(Edit1);
    Edit1->setAccessibleName(Label1->text());
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(152, 48, 73, 20);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(224, 48, 73, 20);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, &TInputForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TInputForm::Button2Click);
}

TInputForm::~TInputForm()
{
    if (InputForm == this)
        InputForm = nullptr;
}

void TInputForm::Button1Click()
{
    done(1);
}

void TInputForm::Button2Click()
{
    Edit1->clear();
    done(2);
}

void TInputForm::FormShow()
{
    Edit1->setFocus(Qt::OtherFocusReason);
    Edit1->selectAll();
}

void TInputForm::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        // Centred on the screen the first time; later showings keep where the user left it.
        m_placed = true;
        CentreOnScreen(this);
    }
    QDialog::showEvent(event);
    FormShow();
}

void TInputForm::keyPressEvent(QKeyEvent* event)
{
    // Esc does not close this dialog: "Cancel" is no cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
