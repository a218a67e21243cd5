// The decoration panel: size, colour and style settings, and the buttons that compose tags
// from them and put the result on the clipboard.
#include "app/main.h"

#include "clipboard/staging.h"
#include "phrases/listbox.h"
#include "system/fonts.h"
#include "tags/colordialog.h"
#include "tags/colorpanel.h"
#include "tags/tagtext.h"
#include "widgets/errors.h"
#include "widgets/speedbutton.h"
#include "widgets/spinedit.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>

// Builds the panel's controls and turns their state into tag text. EnsureDecorationPanel makes the
// panel once, on demand, so the control pointers used here are valid only after it has run. The
// controls themselves hold the settings: composeTag reads them afresh for each tag. Clicks go
// through MakeTagPro, which stores the composed tag and reports it, while TagText and TagPreview
// compose the same tag for descriptions and previews without storing it.
void TMainForm::createDecorationPanel()
{
    ItemPanel = new QFrame(this);
    ItemPanel->setObjectName(QStringLiteral("ItemPanel"));
    ItemPanel->setGeometry(0, 0, 200, 128);
    ItemPanel->setFrameShape(QFrame::Box);
    ItemPanel->setFrameShadow(QFrame::Plain);
    ItemPanel->setLineWidth(1);
    // The role only picks the palette colour; Qt fills the background with it because auto-fill is
    // switched on as well.
    ItemPanel->setBackgroundRole(QPalette::Base);
    ItemPanel->setAutoFillBackground(true);
    ItemPanel->setAccessibleName(QStringLiteral("装飾パネル"));
    // An explicit hide is needed: Qt shows a child that was never hidden along with its parent, so
    // the panel would otherwise appear with the window.
    ItemPanel->hide();

    // One index ties together the place, the spoken name, the member, the handler and the
    // SymbolButtons entry, so a reordering must be made in all five tables.
    for (int i = 0; i < 6; ++i) {
        static constexpr QRect places[6] = {{32, 92, 25, 25},  {56, 92, 25, 25},
                                            {88, 92, 25, 25},  {112, 92, 25, 25},
                                            {136, 92, 25, 25}, {160, 92, 25, 25}};
        static constexpr const char16_t* names[6] = {u"著作権記号", u"商標記号", u"クラブ",
                                                     u"ダイヤ",     u"ハート",   u"スペード"};
        auto* button =
            new TSpeedButton(ItemPanel, QString(QChar(SymbolButtons[i].character)), places[i]);
        button->setFont(SymbolFont(i < 2 ? 21 : 23));
        button->setAccessibleName(QString::fromUtf16(names[i]));
        static constexpr TSpeedButton* TMainForm::*members[6] = {
            &TMainForm::SpeedButton1, &TMainForm::SpeedButton2, &TMainForm::SpeedButton3,
            &TMainForm::SpeedButton4, &TMainForm::SpeedButton5, &TMainForm::SpeedButton6};
        // Static, so the click lambda can use the table after this method has returned; it
        // captures just the index.
        static constexpr void (TMainForm::*handlers[6])() = {
            &TMainForm::SpeedButton1Click, &TMainForm::SpeedButton2Click,
            &TMainForm::SpeedButton3Click, &TMainForm::SpeedButton4Click,
            &TMainForm::SpeedButton5Click, &TMainForm::SpeedButton6Click};
        this->*members[i] = button;
        connect(button, &QToolButton::clicked, this,
                [this, i] { Guard(this, [this, i] { (this->*handlers[i])(); }); });
    }
    SpeedButton7 = new TSpeedButton(ItemPanel, QStringLiteral("標準使用"), {128, 28, 57, 25});
    SpeedButton8 = new TSpeedButton(ItemPanel, QStringLiteral("拡張使用"), {128, 60, 57, 25});
    for (TSpeedButton* button : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4,
                                 SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton8})
        button->installEventFilter(this);
    connect(SpeedButton7, &QToolButton::clicked, this,
            [this] { Guard(this, [this] { SpeedButton7Click(); }); });
    connect(SpeedButton8, &QToolButton::clicked, this,
            [this] { Guard(this, [this] { SpeedButton8Click(); }); });

    PanelColor = new TColorPanel(ItemPanel);
    PanelColor->setGeometry(56, 30, 57, 21);
    PanelColor->setFont(GothicFont(12));
    // Black is a placeholder until EnsureDecorationPanel copies in the colour dialog's colour.
    PanelColor->SetColor(0);
    PanelColor->SetCaption(QStringLiteral("000000"));
    PanelColor->OnClick = [this] { Guard(this, [this] { PanelColorClick(); }); };

    auto makeBox = [this](const QString& caption, const QRect& place) {
        auto* box = new QCheckBox(caption, ItemPanel);
        box->setGeometry(place);
        return box;
    };
    CheckSize = makeBox(QStringLiteral("サイズ"), {8, 4, 57, 17});
    SpinSize = new TSpinEdit(ItemPanel, 1, 7, 3);
    SpinSize->setGeometry(72, 2, 41, 21);
    SpinSize->setAccessibleName(QStringLiteral("サイズ"));
    // The inner editor is a widget of its own, so it is named separately from the spin edit around
    // it.
    SpinSize->Editor()->setAccessibleName(QStringLiteral("サイズ"));
    connect(SpinSize, &TSpinEdit::changed, this,
            [this] { Guard(this, [this] { SpinSizeChange(); }); });
    CheckColor = makeBox(QStringLiteral("色"), {8, 32, 41, 17});
    CheckB = makeBox(QStringLiteral("強調"), {16, 56, 49, 17});
    CheckU = makeBox(QStringLiteral("下線"), {72, 56, 49, 17});
    CheckI = makeBox(QStringLiteral("斜体"), {16, 72, 49, 17});
    CheckS = makeBox(QStringLiteral("取消"), {72, 72, 49, 17});
    // Each style box shows its caption in the style it stands for.
    QFont bold = GothicFont(12), underline = bold, italic = bold, strike = bold;
    bold.setBold(true);
    underline.setUnderline(true);
    italic.setItalic(true);
    strike.setStrikeOut(true);
    CheckB->setFont(bold);
    CheckU->setFont(underline);
    CheckI->setFont(italic);
    CheckS->setFont(strike);

    // A first order among the boxes alone; EnsureDecorationPanel later threads the swatch and the
    // buttons in between.
    setTabOrder(CheckSize, SpinSize);
    setTabOrder(SpinSize, CheckColor);
    setTabOrder(CheckColor, CheckB);
    setTabOrder(CheckB, CheckU);
    setTabOrder(CheckU, CheckI);
    setTabOrder(CheckI, CheckS);
}

// Values are passed on even when their box is clear, with the flag beside them telling whether
// they count. The result may be null when there is nothing to compose, which TagText allows for.
QString TMainForm::composeTag(const QString& text, const QString& face) const
{
    TagSettings s;
    s.size = CheckSize->isChecked();
    s.sizeValue = SpinSize->Value();
    s.color = CheckColor->isChecked();
    s.colorValue = PanelColor->Color();
    s.bold = CheckB->isChecked();
    s.italic = CheckI->isChecked();
    s.underline = CheckU->isChecked();
    s.strikeOut = CheckS->isChecked();
    return ComposeTag(s, text, face);
}

void TMainForm::MakeTagPro(const QString& text, const QString& face)
{
    const QString tag = composeTag(text, face);
    PutText(TempBuffer, tag);
    copyDone(tag);
}

// A null TagText, from a button that makes no tag, gives no preview. Both copies of the tag are
// filled in by a single arg call, so a "%2" inside clipboard text is not itself replaced.
QString TMainForm::TagPreview(const QObject* button) const
{
    const QString tag = TagText(button, 80);
    if (tag.isNull())
        return {};
    // The exact text first, then how a chat that takes HTML shows it.
    return QStringLiteral("<p style='white-space:pre'><code>%1</code></p><hr/><p>%2</p>")
        .arg(tag.toHtmlEscaped(), tag);
}

// Null means the button makes no tag, while an empty result means it would copy nothing visible;
// callers test isNull to tell the two apart. The limit shortens only this description, not what a
// click copies.
QString TMainForm::TagText(const QObject* button, int clipboardShown) const
{
    QString text, face;
    const TSpeedButton* symbols[] = {SpeedButton1, SpeedButton2, SpeedButton3,
                                     SpeedButton4, SpeedButton5, SpeedButton6};
    for (int i = 0; i < 6; ++i) {
        if (button == symbols[i]) {
            text = QString(QChar(SymbolButtons[i].character));
            face = QString::fromUtf16(SymbolButtons[i].face);
        }
    }
    if (button == SpeedButton8) {
        // The clipboard's first line, as the button would take it; reading changes nothing.
        text = PeekText();
        const int shown = clipboardShown;
        // A cut must not split a surrogate pair. With a limit of 80, a longer text keeps 80 units
        // and gains the ellipsis, but keeps 79 if the 80th is the first half of a pair. The limit
        // must be at least 1, as it is used as an index.
        if (text.size() > shown)
            text = text.left(text.at(shown - 1).isHighSurrogate() ? shown - 1 : shown) + u'…';
    } else if (face.isEmpty() && button != SpeedButton7) {
        return {};
    }
    const QString tag = composeTag(text, face);
    return tag.isNull() ? QStringLiteral("") : tag; // no tags at all is a text too
}

// The index is not checked, so it must be a valid position in SymbolButtons, counted from 0.
void TMainForm::SpeedButtonSymbolClick(int button)
{
    const SymbolButton& symbol = SymbolButtons[button];
    MakeTagPro(QString(QChar(symbol.character)), QString::fromUtf16(symbol.face));
}

void TMainForm::SpeedButton7Click()
{
    MakeTagPro(QString(), QString());
}

// The text is taken before MakeTagPro runs, since that stores its result through the same
// TempBuffer.
void TMainForm::SpeedButton8Click()
{
    MakeTagPro(TakeText(TempBuffer), QString());
}

// A size of 3 clears the box and another value ticks it: going from 3 to 4 ticks it, going back
// clears it. The box can still be ticked by hand at 3, as this runs only on a change.
void TMainForm::SpinSizeChange()
{
    CheckSize->setChecked(SpinSize->Value() != 3);
}

// Later calls return at once, which also keeps the connections below from being made twice.
void TMainForm::EnsureDecorationPanel()
{
    if (ItemPanel)
        return;
    createDecorationPanel();
    // A colour may have been chosen from the colour button before the panel existed, when
    // chooseColor had no swatch to update, so it is caught up here.
    PanelColor->SetColor(ColorDialog->Color);
    PanelColor->SetCaption(IntToColor(ColorDialog->Color));
    // The tag buttons' descriptions follow what they would copy.
    for (QCheckBox* box : {CheckSize, CheckColor, CheckB, CheckU, CheckI, CheckS})
        connect(box, &QCheckBox::toggled, this, &TMainForm::describeTagButtons);
    // Qt runs slots in the order they were connected, so SpinSizeChange has already set the size
    // box when the descriptions are announced.
    connect(SpinSize, &TSpinEdit::changed, this, &TMainForm::describeTagButtons);
    // Tab goes from the list through the panel's controls row by row, then to the foot row.
    QWidget* const order[] = {ListBox,      CheckSize,    SpinSize,     CheckColor,   PanelColor,
                              SpeedButton7, CheckB,       CheckU,       SpeedButton8, CheckI,
                              CheckS,       SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4,
                              SpeedButton5, SpeedButton6, CheckBox1};
    // Each call puts one widget right after the one before it, so the pairs must go front to back;
    // the 18 entries make 17 pairs.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // A newly made child lies above its older siblings, so the foot row has to be lifted over the
    // panel again.
    raiseFootRow();
    FormResize();
}
