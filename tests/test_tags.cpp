// The colour choice, the colour button, the spin edit and the decoration panel's buttons.
#include "fixture.h"

#include "clipboard/staging.h"
#include "tags/colorpanel.h"
#include "widgets/colors.h"
#include "widgets/speedbutton.h"
#include "widgets/spinedit.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLineEdit>
#include <QToolButton>
#include <QToolTip>

// Drives the main form as a user would, by clicks, keys and focus changes, and checks the
// clipboard text, swatch, ticks and spin edit that result. init starts the form through the shared
// fixture before each test and data row, and cleanup stops it. Tests that open the colour dialog
// install an answer first, so that no dialog waits for a user. Size, colour and style ticks are
// the input, a button click or a preview turns them into a tag, and the clipboard is where the
// copied tag is read back. Colours held as numbers are in blue-green-red order, while tags and
// captions read red-green-blue.
class TestTags : public QObject {
    Q_OBJECT
    FormFixture f;

    // Answers the colour dialog: records what it opened on, then picks `chosen` or cancels.
    struct DialogAnswer {
        // Overwritten on each run, so after two runs it holds what the second one opened on.
        QColor openedOn;
        // The sixteen custom cells as the dialog found them, read before touchCells can alter
        // them.
        QList<QColor> cellsOpened;
        int runs = 0;
    };
    // The hook keeps a reference to seen but copies of chosen and touchCells, so seen has to be
    // alive whenever a dialog runs. Install the answer before the click that opens the dialog.
    void answerColorDialog(DialogAnswer& seen, std::optional<QColor> chosen,
                           std::function<void()> touchCells = {})
    {
        TColorDialog::SetHook([&seen, chosen, touchCells](QColorDialog& dialog) {
            ++seen.runs;
            seen.openedOn = dialog.currentColor();
            seen.cellsOpened.clear();
            // Qt keeps the custom cells per process rather than per dialog, which is why they are
            // read through static calls here.
            for (int i = 0; i < 16; ++i)
                seen.cellsOpened << QColorDialog::customColor(i);
            // Stands for the user editing the cells while the dialog is open. It comes after the
            // snapshot, so a change made here shows in cellsOpened on the next run at the
            // earliest.
            if (touchCells)
                touchCells();
            // No chosen colour means Cancel: false goes back before the dialog's current colour is
            // changed.
            if (!chosen)
                return false;
            dialog.setCurrentColor(*chosen);
            return true;
        });
    }

private slots:
    // With Qt's default of true, closing the last window would ask the application to quit while
    // later tests still need it.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() { f.startShown(); }
    void cleanup() { f.stop(); }

    void colourButtonCopiesTag();
    void colourButtonWorksOnEveryPage();
    void cancelChangesNothing();
    void swatchTicksColourBox();
    void secondRunOpensOnFirstChoice();
    void systemColourOpensOnItsRgb();
    void customCellsComeFromLinesAndGoBack();
    void badCustomColourStillOpens();
    void swatchShowsColourText();
    void systemColorPaintsPaletteRole();

    void spinEditValue_data();
    void spinEditValue();
    void spinEditTypingFilter_data();
    void spinEditTypingFilter();
    void spinEditArrows_data();
    void spinEditArrows();
    void spinEditFocusOut_data();
    void spinEditFocusOut();
    void sizeBoxFollowsSpinEdit();

    void panelLooksAsDesigned();
    void buttons_data();
    void buttons();
    void extendedUseTwice();
    void previewShowsWhatWouldBeCopied_data();
    void previewShowsWhatWouldBeCopied();
    void previewTooltipChangesNothing();
    void typedSizeWithoutLeavingTheBox();
    void symbolButtonsPutUnicode();
};

void TestTags::colourButtonCopiesTag()
{
    DialogAnswer seen;
    answerColorDialog(seen, QColor(255, 0, 0));
    QTest::mouseClick(f.form->Page0, Qt::LeftButton);
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("<FONT COLOR=#FF0000></FONT>"));
    // Red sits in the low byte, so QColor(255, 0, 0) becomes 0x0000FF here, while the caption on
    // the next line spells it FF0000.
    QCOMPARE(f.form->PanelColor->Color(), 0x0000FF);
    QCOMPARE(f.form->PanelColor->Caption(), QStringLiteral("FF0000"));
    // This route sets the swatch but leaves the colour box alone; clicking the swatch itself does
    // tick it, see swatchTicksColourBox.
    QVERIFY(!f.form->CheckColor->isChecked());
    // Page0 acts as a command and does not stay down like a chosen page.
    QVERIFY(!f.form->Page0->isChecked());
}

void TestTags::colourButtonWorksOnEveryPage()
{
    DialogAnswer seen;
    answerColorDialog(seen, QColor(0, 0x80, 0xFF));
    for (TSpeedButton* page : {f.form->Page2, f.form->Page3, f.form->Page1}) {
        page->click();
        // Every round expects the same tag, so the clipboard is overwritten first; otherwise the
        // tag from the round before would pass the comparison.
        QGuiApplication::clipboard()->setText(QStringLiteral("x"));
        f.form->Page0->click();
        QCOMPARE(FormFixture::clipboard(), QStringLiteral("<FONT COLOR=#0080FF></FONT>"));
    }
}

void TestTags::cancelChangesNothing()
{
    DialogAnswer seen;
    answerColorDialog(seen, std::nullopt);
    f.form->Page0->click();
    f.form->Page3->click();
    QTest::mouseClick(f.form->PanelColor, Qt::LeftButton);
    // Proves that both routes, the colour button and the swatch, really opened the dialog; the
    // checks below would also hold if neither had.
    QCOMPARE(seen.runs, 2);
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("before"));
    QCOMPARE(f.form->PanelColor->Color(), 0);
    QCOMPARE(f.form->PanelColor->Caption(), QStringLiteral("000000"));
    QVERIFY(!f.form->CheckColor->isChecked());
    // A cancelled run does not write the cells back. An accepted one would leave sixteen lines
    // here, as customCellsComeFromLinesAndGoBack shows.
    QVERIFY(f.form->ColorDialog->CustomColors.isEmpty());
}

void TestTags::swatchTicksColourBox()
{
    DialogAnswer seen;
    answerColorDialog(seen, QColor(0, 0, 255));
    f.form->Page3->click();
    QTest::mouseClick(f.form->PanelColor, Qt::LeftButton);
    QVERIFY(f.form->CheckColor->isChecked());
    QCOMPARE(f.form->PanelColor->Caption(), QStringLiteral("0000FF"));
    // The swatch only chooses a colour for later tags; it copies nothing by itself.
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("before"));
    QTest::mouseClick(f.form->PanelColor, Qt::LeftButton); // stays ticked
    QVERIFY(f.form->CheckColor->isChecked());
}

void TestTags::secondRunOpensOnFirstChoice()
{
    DialogAnswer seen;
    answerColorDialog(seen, QColor(0x12, 0x34, 0x56));
    f.form->Page0->click();
    f.form->Page3->click();
    // The first colour was chosen through the colour button and the second run starts from the
    // swatch, so this also shows that the two share one current colour.
    f.form->PanelColorClick();
    QCOMPARE(seen.openedOn, QColor(0x12, 0x34, 0x56));
}

void TestTags::systemColourOpensOnItsRgb()
{
    HELPER(f.start("[Tolvaren]\r\nColorDef=-2147483643\r\n")); // 0x80000005, the window background
    // Taken after start, so that it refers to the form running with these settings.
    TMainForm& w = *f.form;
    QCOMPARE(w.PanelColor->Color(), int32_t(0x80000005));
    // The caption is neither the palette colour nor the low three bytes. It matches the first six
    // of the eight hex digits 80000005 with their pairs reversed: 80 00 00 becomes 00 00 80.
    QCOMPARE(w.PanelColor->Caption(), QStringLiteral("000080"));
    w.show();
    w.Page3->click();
    const QImage swatch = w.PanelColor->grab().toImage();
    // The point (3, 3) lies near the corner, where the fill is expected rather than the caption.
    QCOMPARE(QColor(swatch.pixel(3, 3)), w.palette().color(QPalette::Active, QPalette::Base));
    DialogAnswer seen;
    answerColorDialog(seen, QColor(1, 2, 3));
    w.PanelColorClick();
    // rgb() compares the eight-bit channels alone, so a difference in how the two QColor objects
    // store the same colour does not matter.
    QCOMPARE(seen.openedOn.rgb(), w.palette().color(QPalette::Active, QPalette::Base).rgb());
    // Choosing a colour replaces the system colour number with a plain one: red 1 in the low byte,
    // green 2, blue 3 give 0x030201.
    QCOMPARE(w.PanelColor->Color(), 0x030201);
}

void TestTags::customCellsComeFromLinesAndGoBack()
{
    TMainForm& w = *f.form;
    // The values are blue-green-red hex: 0000FF opens as pure red, and ff8000 as red 00, green 80,
    // blue FF. The second line also covers lower-case names and digits, the third an empty value.
    w.ColorDialog->CustomColors = QStringList{"ColorA=0000FF", "colorb=ff8000", "ColorC="};
    DialogAnswer seen;
    // Cell 3 turns green during the run and must come back as the ColorD line, although the colour
    // picked is black.
    answerColorDialog(seen, QColor(0, 0, 0),
                      [] { QColorDialog::setCustomColor(3, QColor(0, 255, 0)); });
    w.Page0->click();
    QCOMPARE(seen.cellsOpened[0], QColor(255, 0, 0));
    QCOMPARE(seen.cellsOpened[1], QColor(0, 0x80, 0xFF));
    // Writing back normalises the lines: names and digits get their standard case, and a cell
    // without a colour becomes FFFFFFFF.
    QStringList expected{"ColorA=0000FF", "ColorB=FF8000", "ColorC=FFFFFFFF", "ColorD=00FF00"};
    // Four lines above and twelve here, E to P, make one for each of the sixteen cells.
    for (char letter = 'E'; letter <= 'P'; ++letter)
        expected << QStringLiteral("Color%1=FFFFFFFF").arg(QChar(letter));
    QCOMPARE(w.ColorDialog->CustomColors, expected);
    // The next run opens on the same cells.
    w.Page0->click();
    QCOMPARE(seen.cellsOpened[3], QColor(0, 255, 0));
    QCOMPARE(w.ColorDialog->CustomColors, expected);
}

void TestTags::badCustomColourStillOpens()
{
    TMainForm& w = *f.form;
    // "red" is not hex. The cell is treated as empty and written back as FFFFFFFF, while the good
    // line beside it survives unchanged.
    w.ColorDialog->CustomColors = QStringList{"ColorA=red", "ColorB=00FF00"};
    DialogAnswer seen;
    answerColorDialog(seen, QColor(0, 0, 0));
    w.Page0->click();
    QCOMPARE(seen.runs, 1);
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(w.ColorDialog->CustomColors.at(0), QStringLiteral("ColorA=FFFFFFFF"));
    QCOMPARE(w.ColorDialog->CustomColors.at(1), QStringLiteral("ColorB=00FF00"));
}

void TestTags::swatchShowsColourText()
{
    TMainForm& w = *f.form;
    w.Page3->click();
    w.PanelColor->SetColor(0x00FF00);
    w.PanelColor->SetCaption(QStringLiteral("00FF00"));
    const QImage image = w.PanelColor->grab().toImage();
    QCOMPARE(QColor(image.pixel(3, 3)), QColor(0, 255, 0));
    bool whiteText = false;
    // One fully white pixel in the middle row is enough, so the test does not depend on the font
    // or the shape of the digits.
    for (int x = 0; x < image.width() && !whiteText; ++x)
        whiteText = QColor(image.pixel(x, image.height() / 2)) == QColor(Qt::white);
    QVERIFY(whiteText);
    QCOMPARE(w.PanelColor->geometry(), QRect(56, 30, 57, 21));
}

void TestTags::spinEditValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("007") << "007" << 7;
    // Setting text does not apply the range of 1 to 7; the arrows and leaving the field do that.
    QTest::newRow("12, not clamped") << "12" << 12;
    // Text that is no number counts as 1, the lower end of the range.
    QTest::newRow("abc") << "abc" << 1;
}

void TestTags::spinEditValue()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    f.form->SpinSize->SetText(text);
    QCOMPARE(f.form->SpinSize->Value(), value);
}

void TestTags::spinEditTypingFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("digits") << "123"
                            << "123";
    QTest::newRow("signs") << "+-"
                           << "+-";
    QTest::newRow("decimal separator") << "1.5"
                                       << "1.5";
    QTest::newRow("letters dropped") << "a1b"
                                     << "1";
    // The filter works on each character: of the blank, the dollar and the 9, only the 9 gets
    // through.
    QTest::newRow("blank and dollar dropped") << " $9"
                                              << "9";
}

void TestTags::spinEditTypingFilter()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    // The separator row expects a dot, so the locale is fixed to C instead of following the
    // machine's settings.
    QLocale::setDefault(QLocale::c());
    TSpinEdit* spin = f.form->SpinSize;
    // Cleared first, so that the text afterwards consists of accepted keys alone.
    spin->SetText(QString());
    QTest::keyClicks(spin->Editor(), typed);
    QCOMPARE(spin->Text(), text);
    QTest::keyClick(spin->Editor(), Qt::Key_Backspace); // control keys pass
    // Backspace must remove exactly one character: "123" becomes "12", and "1" becomes empty.
    QCOMPARE(spin->Text(), text.chopped(1));
    // Asked directly, because the Enter key carries a carriage return as its text, and that must
    // not count as typed input.
    QVERIFY(!TSpinEdit::AcceptsTypedText(QStringLiteral("\r")));
}

void TestTags::spinEditArrows_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    QTest::newRow("up from 3") << "3" << int(Qt::Key_Up) << "4";
    QTest::newRow("down from 3") << "3" << int(Qt::Key_Down) << "2";
    QTest::newRow("up held at 7") << "7" << int(Qt::Key_Up) << "7";
    QTest::newRow("down held at 1") << "1" << int(Qt::Key_Down) << "1";
    // The step comes first and the clamp after it: 12 goes to 13, which is cut to 7.
    QTest::newRow("up from 12 clamps") << "12" << int(Qt::Key_Up) << "7";
    // Without a number the step starts from 1, so up gives 2.
    QTest::newRow("up from no number") << "abc" << int(Qt::Key_Up) << "2";
}

void TestTags::spinEditArrows()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, after);
    TSpinEdit* spin = f.form->SpinSize;
    spin->SetText(start);
    QTest::keyClick(spin->Editor(), Qt::Key(key));
    QCOMPARE(spin->Text(), after);
    // The key press has already changed the text, so it is set back before the arrow button is
    // held to the same result.
    spin->SetText(start);
    (key == Qt::Key_Up ? spin->UpButton() : spin->DownButton())->click();
    QCOMPARE(spin->Text(), after);
}

void TestTags::spinEditFocusOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::newRow("above the range") << "12"
                                     << "7";
    QTest::newRow("below the range") << "0"
                                     << "1";
    // The text is rewritten only when its value is out of range. 007 is 7, so the leading zeros
    // stay.
    QTest::newRow("in range, text kept") << "007"
                                         << "007";
    // Value() would give 1 here, yet the text is not replaced by it.
    QTest::newRow("no number, left alone") << "abc"
                                           << "abc";
    QTest::newRow("empty, left alone") << ""
                                       << "";
}

void TestTags::spinEditFocusOut()
{
    QFETCH(QString, text);
    QFETCH(QString, after);
    TMainForm& w = *f.form;
    // The spin edit's page must be showing, since a hidden widget cannot take the focus.
    w.Page3->click();
    w.activateWindow();
    w.SpinSize->Editor()->setFocus(Qt::OtherFocusReason);
    // Activation and focus may arrive late, so the test waits. Without real focus here, the move
    // to CheckB would send no focus-out event and nothing would be clamped.
    QTRY_VERIFY(w.SpinSize->Editor()->hasFocus());
    w.SpinSize->SetText(text);
    w.CheckB->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.CheckB->hasFocus());
    QCOMPARE(w.SpinSize->Text(), after);
}

void TestTags::sizeBoxFollowsSpinEdit()
{
    TMainForm& w = *f.form;
    QSignalSpy changes(w.SpinSize, &TSpinEdit::changed);
    QCOMPARE(w.SpinSize->Text(), QStringLiteral("3"));
    QVERIFY(!w.CheckSize->isChecked());
    w.SpinSize->UpButton()->click();
    // The box follows the value on each change: ticked at 4, cleared again at the default 3.
    QVERIFY(w.CheckSize->isChecked());
    w.SpinSize->DownButton()->click();
    QVERIFY(!w.CheckSize->isChecked());
    w.CheckSize->setChecked(true); // the user may tick it by hand at 3
    w.SpeedButton7->click();
    // The tick decides whether SIZE is written, not whether the value differs from the default.
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("<FONT SIZE=3></FONT>"));
    w.SpinSize->SetText(QString()); // erased: value 1, box ticked
    QVERIFY(w.CheckSize->isChecked());
    w.SpeedButton7->click();
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("<FONT SIZE=1></FONT>"));
    w.SpinSize->SetText(QStringLiteral("5"));
    // Unticking wins over the 5 still in the field, so the next tag has no FONT at all.
    w.CheckSize->setChecked(false);
    w.CheckB->setChecked(true);
    w.SpeedButton7->click();
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("<B></B>"));
    // One signal each for up, down, erasing and setting "5"; ticking the box by hand sends none.
    QCOMPARE(changes.size(), 4);
}

void TestTags::panelLooksAsDesigned()
{
    TMainForm& w = *f.form;
    w.Page3->click();
    QCOMPARE(w.ItemPanel->geometry(), QRect(0, 0, 200, 128));
    QCOMPARE(w.CheckSize->text(), QStringLiteral("サイズ"));
    QCOMPARE(w.CheckColor->text(), QStringLiteral("色"));
    QCOMPARE(w.CheckB->text(), QStringLiteral("強調"));
    QCOMPARE(w.CheckU->text(), QStringLiteral("下線"));
    QCOMPARE(w.CheckI->text(), QStringLiteral("斜体"));
    QCOMPARE(w.CheckS->text(), QStringLiteral("取消"));
    QVERIFY(w.CheckB->font().bold());
    QVERIFY(w.CheckU->font().underline());
    QVERIFY(w.CheckI->font().italic());
    QVERIFY(w.CheckS->font().strikeOut());
    QCOMPARE(w.SpeedButton7->text(), QStringLiteral("標準使用"));
    QCOMPARE(w.SpeedButton8->text(), QStringLiteral("拡張使用"));
    QCOMPARE(w.SpeedButton7->geometry(), QRect(128, 28, 57, 25));
    QCOMPARE(w.SpeedButton1->geometry(), QRect(32, 92, 25, 25));
    QCOMPARE(w.SpeedButton6->geometry(), QRect(160, 92, 25, 25));
    QCOMPARE(w.SpinSize->geometry(), QRect(72, 2, 41, 21));
    // Buttons 1 to 6 carry the symbols in this order, which buttons_data and
    // symbolButtonsPutUnicode rely on too.
    const QString symbols[] = {"©", "™", "♣", "♦", "♥", "♠"};
    TSpeedButton* buttons[] = {w.SpeedButton1, w.SpeedButton2, w.SpeedButton3,
                               w.SpeedButton4, w.SpeedButton5, w.SpeedButton6};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(buttons[i]->text(), symbols[i]);
        QVERIFY(!buttons[i]->accessibleName().isEmpty());
        QCOMPARE(buttons[i]->focusPolicy(), Qt::TabFocus); // Tab reaches it, a click does not
        // The copyright and trade mark signs are drawn at 21 px, the four suits at 23 px.
        QCOMPARE(buttons[i]->font().pixelSize(), i < 2 ? 21 : 23);
    }
    QCOMPARE(w.SpeedButton7->focusPolicy(), Qt::TabFocus);
    QCOMPARE(w.SpeedButton8->focusPolicy(), Qt::TabFocus);
}

void TestTags::buttons_data()
{
    QTest::addColumn<QString>("ticks"); // s<size> c B I U S
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("button"); // 1..8
    QTest::addColumn<QString>("result");
    // Button 7 would copy an empty tag pair; with nothing ticked there is no tag, so the clipboard
    // is left as it was.
    QTest::newRow("nothing ticked, standard use keeps the clipboard")
        << "" << 0 << "abc" << 7 << "abc";
    // 0xFF0000 is blue in the swatch's byte order, hence #0000FF. The nesting is fixed: FONT
    // outermost, then B, I, U and S.
    QTest::newRow("everything around the clipboard")
        << "s7 c B I U S" << 0xFF0000 << "abc" << 8
        << "<FONT SIZE=7 COLOR=#0000FF><B><I><U><S>abc</S></U></I></B></FONT>";
    QTest::newRow("italic around the first line of the clipboard")
        << "I" << 0 << "abc\ndef" << 8 << "<I>abc</I>";
    // Bold is ticked but missing from the result: symbol buttons use size and colour and ignore
    // the style ticks.
    QTest::newRow("heart with size, colour and bold")
        << "s4 c B" << 0x0000FF << "" << 5 << "<FONT SIZE=4 COLOR=#FF0000 FACE=\"Symbol\">♥</FONT>";
    // Black is the number 0 and is still written, because the tick decides and not the value.
    QTest::newRow("copyright with black")
        << "c" << 0 << "" << 1 << "<FONT COLOR=#000000 FACE=\"Helvetica,Arial\">©</FONT>";
    // With neither size nor colour there is no FONT tag, so FACE goes too and the bare symbol is
    // copied.
    QTest::newRow("symbol alone without size or colour") << "B I U S" << 0 << "" << 6 << "♠";
}

void TestTags::buttons()
{
    QFETCH(QString, ticks);
    QFETCH(int, colour);
    QFETCH(QString, clipboard);
    QFETCH(int, button);
    QFETCH(QString, result);
    TMainForm& w = *f.form;
    w.Page3->click();
    for (const QString& tick : ticks.split(u' ', Qt::SkipEmptyParts)) {
        // A small s carries the size, a capital S means strikeout. Setting the text also ticks the
        // size box by itself, except for 3, so a row with "s3" would get no SIZE.
        if (tick.startsWith(u's'))
            w.SpinSize->SetText(tick.mid(1));
        if (tick == u"c")
            w.CheckColor->setChecked(true);
        if (tick == u"B")
            w.CheckB->setChecked(true);
        if (tick == u"I")
            w.CheckI->setChecked(true);
        if (tick == u"U")
            w.CheckU->setChecked(true);
        if (tick == u"S")
            w.CheckS->setChecked(true);
    }
    w.PanelColor->SetColor(colour);
    QGuiApplication::clipboard()->setText(clipboard);
    TSpeedButton* buttons[] = {w.SpeedButton1, w.SpeedButton2, w.SpeedButton3, w.SpeedButton4,
                               w.SpeedButton5, w.SpeedButton6, w.SpeedButton7, w.SpeedButton8};
    // Rows count buttons from 1, the array from 0: button 8, extended use, is buttons[7].
    QTest::mouseClick(buttons[button - 1], Qt::LeftButton);
    QCOMPARE(FormFixture::clipboard(), result);
}

void TestTags::previewShowsWhatWouldBeCopied_data()
{
    QTest::addColumn<int>("button"); // 1 to 8
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("copied");
    // Standard use ignores the clipboard, so "abc" does not appear between the tags.
    QTest::newRow("standard use") << 7 << "abc"
                                  << "<FONT SIZE=5 COLOR=#FF0000><B></B></FONT>";
    QTest::newRow("extended use takes the first line")
        << 8 << "one\ntwo"
        << "<FONT SIZE=5 COLOR=#FF0000><B>one</B></FONT>";
    // Of the 300 characters the preview keeps the first 80 and adds an ellipsis.
    QTest::newRow("extended use shortens a long text")
        << 8 << QString(300, u'z')
        << "<FONT SIZE=5 COLOR=#FF0000><B>" + QString(80, u'z') + "…</B></FONT>";
    QTest::newRow("heart") << 5 << "abc"
                           << "<FONT SIZE=5 COLOR=#FF0000 FACE=\"Symbol\">♥</FONT>";
}

void TestTags::previewShowsWhatWouldBeCopied()
{
    QFETCH(int, button);
    QFETCH(QString, clipboard);
    QFETCH(QString, copied);
    TMainForm& w = *f.form;
    w.CheckSize->setChecked(true);
    w.SpinSize->SetValue(5);
    w.CheckColor->setChecked(true);
    w.PanelColor->SetColor(0x0000FF);
    w.CheckB->setChecked(true);
    QGuiApplication::clipboard()->setText(clipboard);
    TSpeedButton* buttons[] = {w.SpeedButton1, w.SpeedButton2, w.SpeedButton3, w.SpeedButton4,
                               w.SpeedButton5, w.SpeedButton6, w.SpeedButton7, w.SpeedButton8};
    // Asks for the preview directly, without a click or a tooltip; the clipboard check below shows
    // that building it copies nothing.
    const QString preview = w.TagPreview(buttons[button - 1]);
    // The exact text, escaped, then the same text as HTML.
    QVERIFY2(preview.contains(copied.toHtmlEscaped()), qPrintable(preview));
    // The second part holds the tag unescaped after the rule, so that rich text display shows its
    // effect instead of its source.
    QVERIFY2(
        preview.contains(QStringLiteral("</code></p><hr/><p>") + copied + QStringLiteral("</p>")),
        qPrintable(preview));
    QCOMPARE(FormFixture::clipboard(), clipboard);
    // A widget that is not one of the tag buttons gets an empty preview.
    QVERIFY(w.TagPreview(w.CheckB).isEmpty());
}

void TestTags::previewTooltipChangesNothing()
{
    TMainForm& w = *f.form;
    w.Page3->click();
    w.CheckI->setChecked(true);
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    const QPoint at = w.SpeedButton8->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, w.SpeedButton8->mapToGlobal(at));
    // Sending the help event directly skips the hover delay and does not depend on where the real
    // pointer is.
    QApplication::sendEvent(w.SpeedButton8, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QStringLiteral("&lt;I&gt;abc&lt;/I&gt;")),
             qPrintable(QToolTip::text()));
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("abc"));
    QVERIFY(w.TempBuffer->Text().isEmpty()); // the staging field was not used either
    // Hidden here so that it is not still visible when a later test looks at tooltips.
    QToolTip::hideText();
}

void TestTags::extendedUseTwice()
{
    TMainForm& w = *f.form;
    w.Page3->click();
    w.CheckI->setChecked(true);
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    w.SpeedButton8->click();
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("<I>abc</I>"));
    // The second click takes the first one's output as its input. Tags already there are not
    // recognised, so they are wrapped again.
    w.SpeedButton8->click();
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("<I><I>abc</I></I>"));
}

void TestTags::typedSizeWithoutLeavingTheBox()
{
    TMainForm& w = *f.form;
    w.Page3->click();
    w.activateWindow();
    w.SpinSize->Editor()->setFocus();
    QTRY_VERIFY(w.SpinSize->Editor()->hasFocus());
    // Selected so that typing replaces the 3; otherwise the digits would be added to it.
    w.SpinSize->Editor()->selectAll();
    QTest::keyClicks(w.SpinSize->Editor(), QStringLiteral("12"));
    QTest::mouseClick(w.SpeedButton7, Qt::LeftButton);
    QVERIFY(w.SpinSize->Editor()->hasFocus()); // the speed button took no focus
    // The typed 12 goes out unclamped, since the field has not lost the focus yet.
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("<FONT SIZE=12></FONT>"));
    // Moving the focus away clamps 12 to 7, and the second click copies that. The colour box gets
    // the focus but no tick, so no COLOR appears.
    w.CheckColor->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(w.SpeedButton7, Qt::LeftButton);
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("<FONT SIZE=7></FONT>"));
}

void TestTags::symbolButtonsPutUnicode()
{
    TMainForm& w = *f.form;
    w.Page3->click();
    // Code points instead of literals, in button order, so the check does not lean on how this
    // source is encoded.
    const char16_t expected[] = {0x00A9, 0x2122, 0x2663, 0x2666, 0x2665, 0x2660};
    TSpeedButton* buttons[] = {w.SpeedButton1, w.SpeedButton2, w.SpeedButton3,
                               w.SpeedButton4, w.SpeedButton5, w.SpeedButton6};
    for (int i = 0; i < 6; ++i) {
        buttons[i]->click();
        QCOMPARE(FormFixture::clipboard(), QString(QChar(expected[i])));
    }
}

void TestTags::systemColorPaintsPaletteRole()
{
    QPalette palette;
    // An unusual colour, so that a match can hardly come from the default palette.
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    QCOMPARE(DisplayColor(int32_t(0x80000005), palette), QColor(1, 2, 3));
    // Without the high bit the number is a plain colour, and the palette plays no part.
    QCOMPARE(DisplayColor(0x0000FF, palette), QColor(255, 0, 0));
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestTags)
#include "test_tags.moc"
