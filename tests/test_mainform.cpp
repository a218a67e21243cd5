// The main window: start-up state, layout, stay-on-top, the error box, the phrase lists, the
// double-click copy and clipboard staging, and page switching.
#include "fixture.h"
#include "taborder.h"

#include <QAction>
#include <QFontDatabase>

#include "clipboard/staging.h"
#include "system/fonts.h"
#include "widgets/memo.h"
#include "widgets/speedbutton.h"

#include "system/x11paste.h"
#include "tags/colorpanel.h"
#include "widgets/spinedit.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QMimeData>

// Runs the main window through Qt Test, building a form from the shared fixture before every test
// and data row and stopping it afterwards. Tests that need geometry, mouse or key input show the
// window and wait for it to be exposed or active before they touch it. Others work on the list
// boxes, the staging field or static helpers directly. Results are read back from the widgets, the
// system clipboard, the settings file and the error boxes the fixture records. The fixture object
// lives for the whole run, so a test that changes its options has to set them back.
class TestMainForm : public QObject {
    Q_OBJECT
    FormFixture f;

private slots:
    // Forms are closed between tests, and closing the last window would otherwise ask the
    // application to quit while later tests still need its event loop.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    // Qt Test calls this before each data row as well as each plain test, so no row sees the
    // phrases, selection or page of the one before.
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void startsAsDesigned();
    // Qt Test pairs slots by name: the one ending in _data fills a table, then its partner runs
    // once per row and reads the row with QFETCH.
    void resizeLaysOut_data();
    void resizeLaysOut();
    void stayOnTopSwitchesAtOnce();
    void errorBoxShowsMessageWithFullStop();

    void listOperations();
    void insertBeyondCountIsRefused();
    void wholeListCopyLeavesNoSelection();
    void doubleClickCopiesPhrase_data();
    void doubleClickCopiesPhrase();
    void doubleClickWithoutSelectionDoesNothing();
    void keysCopyTheWholePhrase_data();
    void keysCopyTheWholePhrase();
    void menuShowsItsKeys();
    void fontsNameOnlyInstalledFamilies();
    void putLeavesNothingElseBehind();
    void takeText_data();
    void takeText();

    void pageButtons_data();
    void pageButtons();
    void panelSettingsSurviveSwitching();
    void panelMadeOnFirstUse();
    void largePagesSwitch();
    void everyControlHasAnAccessibleName();
    void terminalsAreKnownByTheirClass_data();
    void terminalsAreKnownByTheirClass();
};

void TestMainForm::startsAsDesigned()
{
    TMainForm& w = *f.form;
    QCOMPARE(w.windowTitle(), QStringLiteral("Tolvaren 2.2.1"));
    // The height is the list's 128 pixels plus the 20 of the foot row.
    QCOMPARE(w.size(), QSize(200, 148));
    QCOMPARE(w.pos(), QPoint(200, 110));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowStaysOnTopHint));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.ListBox->geometry(), QRect(0, 0, 200, 128));
    // The page buttons keep their distance from the right edge: 200 - 84 = 116 here, and 200 - 20
    // = 180 for Page3. Page1 to Page3 stand 19 apart and are 20 wide, so neighbours share one
    // pixel column.
    QCOMPARE(w.Page0->geometry(), QRect(116, 128, 20, 20));
    QCOMPARE(w.Page1->geometry(), QRect(142, 128, 20, 20));
    QCOMPARE(w.Page2->geometry(), QRect(161, 128, 20, 20));
    QCOMPARE(w.Page3->geometry(), QRect(180, 128, 20, 20));
    QCOMPARE(w.CheckBox1->geometry(), QRect(4, 129, 69, 17));
    QCOMPARE(w.CheckBox1->text(), QStringLiteral("最上配置"));
    QVERIFY(!w.CheckBox1->isChecked());
    QVERIFY(w.Page1->isChecked());
    // Tag holds the page in view: 1 or 2 for a phrase page, 3 for the panel. It has to agree with
    // the checked button.
    QCOMPARE(w.ListBox->Tag, 1);
    QVERIFY(w.ListBox->isVisible());
    QVERIFY(!w.ItemPanel->isVisible());
    // These hold data rather than show it: the two stored phrase pages and the staging fields. The
    // casts give the braced list one element type, which the loop needs to deduce.
    for (QWidget* hidden :
         {static_cast<QWidget*>(w.ListBox1), static_cast<QWidget*>(w.ListBox2),
          static_cast<QWidget*>(w.TempBuffer), static_cast<QWidget*>(w.ColorBuffer)})
        QVERIFY(!hidden->isVisible());
    QCOMPARE(w.ListBox->font().pixelSize(), 13);
    QCOMPARE(w.font().pixelSize(), 12);
    QCOMPARE(w.ListBox->Count(), 0);
    // -1 stands for no selected row.
    QCOMPARE(w.ListBox->ItemIndex(), -1);
}

void TestMainForm::resizeLaysOut_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("page0");
    QTest::addColumn<QRect>("list");
    QTest::addColumn<int>("checkTop");
    // Worked from the client size: x = 300 - 84 = 216, y = 200 - 20 = 180, the list takes the 180
    // pixels above the foot row, and the check box sits one pixel below that row's top, at 181.
    QTest::newRow("300x200") << QSize(300, 200) << QRect(216, 180, 20, 20) << QRect(0, 0, 300, 180)
                             << 181;
    // The foot row follows the same sums into negative positions: 10 - 84 = -74, 10 - 20 = -10,
    // and -9 for the check box. Only the list's height, which would be -10, stops at 0.
    QTest::newRow("tiny area clamps the list at zero height")
        << QSize(10, 10) << QRect(-74, -10, 20, 20) << QRect(0, 0, 10, 0) << -9;
}

void TestMainForm::resizeLaysOut()
{
    QFETCH(QSize, client);
    QFETCH(QRect, page0);
    QFETCH(QRect, list);
    QFETCH(int, checkTop);
    TMainForm& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // resize() never goes below a widget's minimum size, so the limit is lowered first or the
    // 10x10 row could not be reached.
    w.setMinimumSize(1, 1);
    w.resize(client);
    // The window system may deliver the new size later, so this polls. The geometry checks below
    // rely on it having arrived.
    QTRY_COMPARE(w.size(), client);
    QCOMPARE(w.Page0->geometry(), page0);
    QCOMPARE(w.Page3->pos(), QPoint(client.width() - 20, page0.y()));
    QCOMPARE(w.ListBox->geometry(), list);
    // The panel is given the list's rectangle even while it is hidden, so switching to it needs no
    // further layout.
    QCOMPARE(w.ItemPanel->geometry(), list);
    QCOMPARE(w.CheckBox1->geometry(), QRect(4, checkTop, 69, 17));
}

void TestMainForm::stayOnTopSwitchesAtOnce()
{
    TMainForm& w = *f.form;
    w.ListBox->Append(QStringLiteral("a"));
    w.ListBox->Append(QStringLiteral("b"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    FormFixture::select(w.ListBox, 1);
    // Taken before the first click, so that the later comparison can tell a changed window from a
    // replaced one.
    QWindow* native = w.windowHandle();

    w.CheckBox1->click();
    // The widget and its native window keep separate flags, and both have to change. Qt's
    // setWindowFlags() hides a visible widget, hence the checks below that the window still shows
    // and the list kept its selection and page.
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(native->flags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w.windowHandle(), native); // switched in place, not re-created
    QVERIFY(w.isVisible());
    QCOMPARE(w.ListBox->ItemIndex(), 1);
    QCOMPARE(w.ListBox->Tag, 1);

    w.CheckBox1->click();
    QVERIFY(!(w.windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(!(native->flags() & Qt::WindowStaysOnTopHint));
    QVERIFY(w.isVisible());
    QCOMPARE(w.ListBox->ItemIndex(), 1);
    QCOMPARE(FormFixture::items(w.ListBox), QStringList({"a", "b"}));
}

void TestMainForm::errorBoxShowsMessageWithFullStop()
{
    // Guard runs the callable and turns a thrown TError into an error box, which the fixture
    // records in boxes instead of waiting for someone to press OK.
    Guard(f.form.get(), [] { throw TError(QStringLiteral("行を挿入できません")); });
    QCOMPARE(f.boxes.size(), 1);
    const ShownBox& box = f.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Tolvaren"));
    // The thrown message has no full stop; the box adds an ASCII one even after Japanese text.
    QCOMPARE(box.text, QStringLiteral("行を挿入できません."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
}

void TestMainForm::listOperations()
{
    TListBox* list = f.form->ListBox;
    list->Append(QStringLiteral("b"));
    list->Insert(0, QStringLiteral("a"));
    list->Insert(2, QStringLiteral("d")); // at the count: appends
    // Inserting before an existing row moves it down: a, b, d becomes a, b, c, d.
    list->Insert(2, QStringLiteral("c"));
    list->Append(QStringLiteral("a")); // duplicates are kept
    QCOMPARE(FormFixture::items(list), QStringList({"a", "b", "c", "d", "a"}));
    list->Replace(1, QStringLiteral("B"));
    // Row 4 goes before row 0, because deleting row 0 first would leave four rows and no index 4.
    // The list goes from a, B, c, d, a to a, B, c, d and then B, c, d.
    list->Delete(4);
    list->Delete(0);
    QCOMPARE(FormFixture::items(list), QStringList({"B", "c", "d"}));
    QCOMPARE(list->Count(), 3);
    QCOMPARE(list->At(2), QStringLiteral("d"));
    f.form->ListBox1->Assign(*list);
    QCOMPARE(FormFixture::items(f.form->ListBox1), QStringList({"B", "c", "d"}));
}

void TestMainForm::insertBeyondCountIsRefused()
{
    TListBox* list = f.form->ListBox;
    list->Append(QStringLiteral("a"));
    // With one row the valid positions are 0 and 1, so 2 is the first one refused.
    Guard(f.form.get(), [list] { list->Insert(2, QStringLiteral("x")); });
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(f.boxes.first().text, QStringLiteral("行を挿入できません."));
    // A refused insert leaves the rows as they were.
    QCOMPARE(FormFixture::items(list), QStringList{QStringLiteral("a")});
}

void TestMainForm::wholeListCopyLeavesNoSelection()
{
    TMainForm& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList many;
    for (int i = 0; i < 50; ++i)
        many << QStringLiteral("phrase %1").arg(i);
    w.ListBox->Assign(many);
    // Scrolling away from the top and selecting row 25 gives the assignments below something to
    // reset.
    w.ListBox->SetTopIndex(20);
    QCOMPARE(w.ListBox->TopIndex(), 20);
    FormFixture::select(w.ListBox, 25);
    w.ListBox->Assign(*w.ListBox1);
    // The same 50 phrases come back, yet neither the old selection nor the old scroll position may
    // return with them.
    w.ListBox->Assign(many);
    QCOMPARE(w.ListBox->ItemIndex(), -1);
    QCOMPARE(w.ListBox->TopIndex(), 0);
}

void TestMainForm::doubleClickCopiesPhrase_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::newRow("blanks at both ends") << QStringLiteral("  two blanks  ");
    QTest::newRow("Japanese") << QStringLiteral("お疲れさまです");
    // The closing "end" shows up a copy cut short, which a run of equal characters would make
    // harder to spot.
    QTest::newRow("100,000 characters") << QString(100000, u'x') + QStringLiteral("end");
    QTest::newRow("tags as they are") << QStringLiteral("<B>&amp;</B>");
}

void TestMainForm::doubleClickCopiesPhrase()
{
    QFETCH(QString, phrase);
    TMainForm& w = *f.form;
    w.ListBox->Append(QStringLiteral("first"));
    w.ListBox->Append(phrase);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The row's rectangle is known only once the list has been laid out, which is why the window
    // is shown first.
    const QPoint second = w.ListBox->visualRect(w.ListBox->model()->index(1, 0)).center();
    // The double-click copies the selected phrase, so a plain click selects row 1 beforehand.
    QTest::mouseClick(w.ListBox->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(w.ListBox->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(FormFixture::clipboard(), phrase);
    QCOMPARE(w.ListBox->ItemIndex(), 1);
    QCOMPARE(w.ListBox->Count(), 2);
}

void TestMainForm::keysCopyTheWholePhrase_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Ctrl+C") << QKeySequence(QKeySequence::Copy);
    QTest::newRow("Return") << QKeySequence(Qt::Key_Return);
    // Qt reports the keypad's Enter as a different key from Return, with the keypad modifier set,
    // so it needs its own row.
    QTest::newRow("keypad Enter") << QKeySequence(Qt::KeypadModifier | Qt::Key_Enter);
}

void TestMainForm::keysCopyTheWholePhrase()
{
    QFETCH(QKeySequence, keys);
    TMainForm& w = *f.form;
    w.show();
    // Key presses go to the focus widget, and the application has none until one of its windows is
    // active.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), w.ListBox); // the list has the keys from the start
    // Tagged as the panel tags a phrase, longer than a row shows, with an emoji across the row's
    // cut: the copy is every character of it, tags included.
    const QString open = QStringLiteral("<FONT COLOR=#FF0000><B>");
    // The opening tags take 23 characters, so 488 x's bring the head to 511. The emoji then fills
    // UTF-16 units 511 and 512, and a cut after 512 units would fall between its two halves.
    const QString head = open + QString(511 - open.size(), u'x');
    const QString phrase =
        head + QStringLiteral("😀") + QString(90, u'y') + QStringLiteral("</B></FONT>");
    // The phrase goes in the second row, so copying the first row by mistake would be noticed.
    w.ListBox->Assign(QStringList{QStringLiteral("other"), phrase});
    FormFixture::select(w.ListBox, 1);
    QTest::keySequence(w.ListBox, keys);
    QCOMPARE(FormFixture::clipboard(), phrase);
    // The row shows a prefix that ends before the emoji, never half of it.
    const QString shown = w.ListBox->model()->index(1, 0).data().toString();
    // The row's text stops at 511 characters although the clipboard received the whole phrase:
    // display text is shortened, so copying must not take it from the model's display data.
    QCOMPARE(shown, head);
}

void TestMainForm::menuShowsItsKeys()
{
    TMainForm& w = *f.form;
    // A widget shortcut fires only for a widget the action has been added to. Edit1 is added to
    // the list, so F2 works there as a real shortcut.
    QCOMPARE(w.Edit1->shortcut(), QKeySequence(Qt::Key_F2));
    QCOMPARE(w.Add1->shortcut(), QKeySequence(Qt::Key_Insert));
    QCOMPARE(w.Delete1->shortcut(), QKeySequence(QKeySequence::Delete));
    for (QAction* item : {w.Edit1, w.Add1, w.Delete1})
        QCOMPARE(item->shortcutContext(), Qt::WidgetShortcut); // only while the list has the keys
    // Insert and Delete are the list's own key presses (a screen reader is offered them first,
    // keypad Delete being its find), not shortcuts.
    QVERIFY(w.ListBox->actions().contains(w.Edit1));
    QVERIFY(!w.ListBox->actions().contains(w.Delete1));
    QVERIFY(!w.ListBox->actions().contains(w.Add1));
}

void TestMainForm::fontsNameOnlyInstalledFamilies()
{
    // The design's families first where they are installed, missing ones never asked for.
    QCOMPARE(
        InstalledFamilies({"No Such Family 1", "IPAPGothic", "No Such Family 2", "DejaVu Sans"}),
        QStringList({"IPAPGothic", "DejaVu Sans"}));
    const QStringList all = QFontDatabase::families();
    for (const QFont& font :
         {GothicFont(12), SymbolFont(21), f.form->ListBox->font(), f.form->SpeedButton3->font()}) {
        // An empty family list would pass the loop below without checking anything.
        QVERIFY(!font.families().isEmpty());
        for (const QString& family : font.families())
            QVERIFY2(all.contains(family), qPrintable(family));
    }
    // The first installed name in order of preference has to lead. first() needs a non-empty list,
    // which holds here because the opening check already requires IPAPGothic to be installed.
    QCOMPARE(GothicFont(12).families().first(),
             InstalledFamilies({"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic"}).first());
}

void TestMainForm::doubleClickWithoutSelectionDoesNothing()
{
    TMainForm& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseDClick(w.ListBox->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    // "before" is what the clipboard holds when the test begins, so finding it again shows that
    // nothing was written.
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("before"));
    // An empty phrase copies nothing either: the clipboard keeps what it held.
    w.ListBox->Append(QString());
    FormFixture::select(w.ListBox, 0);
    // The handler is called directly, with the empty phrase selected, so the phrase itself is what
    // stops the copy and not a missing selection.
    w.ListBoxDblClick();
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("before"));
}

void TestMainForm::putLeavesNothingElseBehind()
{
    TStagingEdit* field = f.form->TempBuffer;
    // No parent and no delete: the clipboard takes ownership of the data in setMimeData().
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>rich</b>"));
    mime->setText(QStringLiteral("rich"));
    QGuiApplication::clipboard()->setMimeData(mime);
    PutText(field, QStringLiteral("abc"));
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("abc"));
    // Leftover HTML would let a program that prefers rich text paste the old content instead of
    // "abc".
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasHtml());
    // The same text again after another program took the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    // Skipping the copy because the text equals the one put last time would leave "other" on the
    // clipboard.
    PutText(field, QStringLiteral("abc"));
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("abc"));
    QCOMPARE(TakeText(field), QStringLiteral("abc"));
    QVERIFY(!field->isVisible());
    // The staging field must never take the focus from the list, by Tab or by click.
    QCOMPARE(field->focusPolicy(), Qt::NoFocus);
}

void TestMainForm::takeText_data()
{
    QTest::addColumn<QString>("clipboard"); // "<image>" for a picture and no text
    QTest::addColumn<QString>("taken");
    QTest::newRow("one line") << "abc"
                              << "abc";
    QTest::newRow("up to the first line break") << "abc\ndef"
                                                << "abc";
    QTest::newRow("CR LF") << "abc\r\ndef"
                           << "abc";
    // Everything from the first break on is dropped, so a break at the very start leaves an empty
    // text.
    QTest::newRow("leading line break") << "\nabc"
                                        << "";
    QTest::newRow("Japanese") << "お疲れさまです"
                              << "お疲れさまです";
    // A QLineEdit holds 32767 characters by default; at that limit 7233 of these 40000 would be
    // lost.
    QTest::newRow("longer than a line edit takes") << QString(40000, u'y') << QString(40000, u'y');
    QTest::newRow("picture, no text") << "<image>"
                                      << "";
}

void TestMainForm::takeText()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, taken);
    if (clipboard == u"<image>") {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(image);
    } else {
        QGuiApplication::clipboard()->setText(clipboard);
    }
    QCOMPARE(TakeText(f.form->TempBuffer), taken);
    // The returned text and the field's content must agree, also when the clipboard has no text
    // and both are empty.
    QCOMPARE(f.form->TempBuffer->Text(), taken);
}

void TestMainForm::pageButtons_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("shown"); // empty where the panel is shown
    QTest::addColumn<QStringList>("store1");
    QTest::addColumn<QStringList>("store2");
    // Page 1 holds p1 plus its unsaved edit e1, page 2 holds p2 plus e2, depending on the state.
    const QStringList p1{"p1"}, p1e{"p1", "e1"}, p2{"p2"}, p2e{"p2", "e2"};
    // Pressing the current page's own button still stores the edit and reloads the list, so e1
    // appears in both the list and the store.
    QTest::newRow("1 then 1") << 1 << 1 << p1e << p1e << p2;
    // Leaving a page stores it before the other is loaded: page 1 becomes p1, e1 and the list then
    // shows p2.
    QTest::newRow("1 then 2") << 1 << 2 << p2 << p1e << p2;
    QTest::newRow("1 then panel") << 1 << 3 << QStringList() << p1e << p2;
    QTest::newRow("2 then 1") << 2 << 1 << p1 << p1 << p2e;
    QTest::newRow("2 then 2") << 2 << 2 << p2e << p1 << p2e;
    QTest::newRow("2 then panel") << 2 << 3 << QStringList() << p1 << p2e;
    // Coming from the panel there is no edit to store, so both stores keep what was loaded.
    QTest::newRow("panel then 1") << 3 << 1 << p1 << p1 << p2;
    QTest::newRow("panel then 2") << 3 << 2 << p2 << p1 << p2;
    QTest::newRow("panel then panel") << 3 << 3 << QStringList() << p1 << p2;
}

void TestMainForm::pageButtons()
{
    QFETCH(int, state);
    QFETCH(int, button);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, store1);
    QFETCH(QStringList, store2);
    // This builds the form again with one phrase on each page, so w is bound only afterwards.
    HELPER(f.start("[Tolvaren]\r\nNameCount=1\r\nName1=p1\r\nNameCount2=1\r\nName2-1=p2\r\n"));
    TMainForm& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Indexed by page number minus one.
    TSpeedButton* buttons[] = {w.Page1, w.Page2, w.Page3};
    // Reach the state, with an edit on the phrase page shown.
    if (state != 1)
        buttons[state - 1]->click();
    if (state != 3) {
        w.ListBox->Append(state == 1 ? QStringLiteral("e1") : QStringLiteral("e2"));
        // Selecting a row makes the later check for -1 meaningful: the selection has to be dropped
        // even when the same page is loaded again.
        FormFixture::select(w.ListBox, 0);
    }
    QCOMPARE(FormFixture::items(w.ListBox1), QStringList{"p1"}); // edits stay in the visible list

    QTest::mouseClick(buttons[button - 1], Qt::LeftButton);

    QCOMPARE(w.ListBox->Tag, button);
    QVERIFY(buttons[button - 1]->isChecked());
    // The booleans add up as integers, so 1 means that exactly one page button is down.
    QCOMPARE(w.Page1->isChecked() + w.Page2->isChecked() + w.Page3->isChecked(), 1);
    QCOMPARE(w.ItemPanel->isVisible(), button == 3);
    QCOMPARE(w.ListBox->isVisible(), button != 3);
    if (button != 3) {
        QCOMPARE(FormFixture::items(w.ListBox), shown);
        QCOMPARE(w.ListBox->ItemIndex(), -1);
    }
    QCOMPARE(FormFixture::items(w.ListBox1), store1);
    QCOMPARE(FormFixture::items(w.ListBox2), store2);
}

void TestMainForm::panelSettingsSurviveSwitching()
{
    TMainForm& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Page3->click();
    w.CheckI->setChecked(true);
    w.CheckColor->setChecked(true);
    // Going through a phrase page hides the panel; its check boxes must keep their state rather
    // than be reset when it is shown again.
    w.Page1->click();
    w.Page3->click();
    QVERIFY(w.CheckI->isChecked());
    QVERIFY(w.CheckColor->isChecked());
    QVERIFY(w.ItemPanel->isVisible());
}

// The window opens without the decoration panel; the colour it keeps meanwhile is saved, and
// the panel, made when first shown, has it, its place in the Tab order and the foot row above.
void TestMainForm::panelMadeOnFirstUse()
{
    // The option is read while the form is being built, so it has to be set before start().
    f.withPanel = false;
    HELPER(f.start("[Tolvaren]\r\nNameCount=1\r\nName1=a\r\nColorDef=255\r\n"));
    // Set back at once, because the fixture is shared and later tests expect a form that already
    // has its panel.
    f.withPanel = true;
    TMainForm& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.ItemPanel);
    w.CheckBox1->setChecked(true); // a change: the file is written without the panel
    // The settings are not necessarily written by the time the click returns, so the file is
    // polled until the change appears.
    QTRY_VERIFY(f.settingsFile().contains("StayOnTop=1"));
    QVERIFY(f.settingsFile().contains("ColorDef=255\r\n"));

    w.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &w);
    w.ListBox->setFocus();
    // Ctrl+PageUp goes back one page and wraps round, so from page 1 it reaches page 3, the panel.
    QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_PageUp)); // page 1 to the panel
    QVERIFY(w.ItemPanel && w.ItemPanel->isVisible());
    QCOMPARE(w.ItemPanel->size(), w.ListBox->size());
    QCOMPARE(w.PanelColor->Color(), 255);
    QCOMPARE(w.CheckSize, QApplication::focusWidget());
    // Tab from the panel's first box runs through the panel row by row, then the foot row.
    QList<QWidget*> order{w.CheckSize};
    // Seventeen Tabs after the starting box give 18 entries: 16 in the panel and the first two of
    // the foot row.
    for (int i = 0; i < 17; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Focus can sit on an inner part of a control. The climb stops at a direct child of the
        // panel or of the window, the level at which the expected order lists its widgets.
        QWidget* at = QApplication::focusWidget();
        while (at && at->parentWidget() && at->parentWidget() != w.ItemPanel &&
               at->parentWidget() != &w)
            at = at->parentWidget(); // the spin box's own line edit stands for it
        order << at;
    }
    QCOMPARE(order, PanelTabOrder(w) + FootRowTabOrder(w).mid(0, 2));
    // The foot row stands above the panel.
    const QObjectList children = w.children();
    QVERIFY(children.indexOf(w.ItemPanel) < children.indexOf(w.Page1));
    QVERIFY(children.indexOf(w.ItemPanel) < children.indexOf(w.CheckBox1));
}

void TestMainForm::largePagesSwitch()
{
    QStringList page1, page2;
    for (int i = 0; i < 10000; ++i) {
        page1 << QStringLiteral("one %1").arg(i);
        page2 << QStringLiteral("two %1").arg(i);
    }
    TMainForm& w = *f.form;
    w.ListBox->Assign(page1); // page 1 as shown, not yet stored
    // Page 2 is put straight into its store, while page 1 exists only in the visible list until
    // the first switch stores it.
    w.ListBox2->Assign(page2);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Page2->click();
    QCOMPARE(w.ListBox->Count(), 10000);
    QCOMPARE(w.ListBox->At(9999), QStringLiteral("two 9999"));
    // Going back reads page 1 from the store the first click filled, so both directions are
    // covered at full size.
    w.Page1->click();
    QCOMPARE(w.ListBox->At(0), QStringLiteral("one 0"));
    QCOMPARE(w.ListBox1->Count(), 10000);
    QCOMPARE(w.ListBox2->Count(), 10000);
}

void TestMainForm::everyControlHasAnAccessibleName()
{
    TMainForm& w = *f.form;
    QList<QWidget*> controls{w.ListBox, w.CheckBox1, w.ItemPanel};
    for (QWidget* root : {static_cast<QWidget*>(&w), static_cast<QWidget*>(f.input.get())}) {
        for (QWidget* child : root->findChildren<QWidget*>()) {
            // Only kinds of widget a user operates are collected; plain containers need no name. A
            // spin box and the line edit inside it are both included, so each needs one.
            if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) ||
                qobject_cast<TColorPanel*>(child) || qobject_cast<TSpinEdit*>(child))
                controls << child;
        }
    }
    // Guards against passing with next to nothing collected, for example if the search stopped
    // finding the children.
    QVERIFY(controls.size() > 25);
    for (QWidget* control : controls) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        QVERIFY(face);
        const QString name = face->text(QAccessible::Name);
        // The class name is the failure message, since a control without a name has little else to
        // identify it by.
        QVERIFY2(!name.trimmed().isEmpty(), control->metaObject()->className());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(w.Page3)->text(QAccessible::Name),
             QStringLiteral("装飾パネル"));
    QCOMPARE(QAccessible::queryAccessibleInterface(w.SpeedButton5)->text(QAccessible::Name),
             QStringLiteral("ハート"));
}

void TestMainForm::terminalsAreKnownByTheirClass_data()
{
    // WM_CLASS as the programs set it: instance, then class.
    QTest::addColumn<QByteArray>("instance");
    QTest::addColumn<QByteArray>("windowClass");
    QTest::addColumn<bool>("terminal");
    QTest::newRow("xterm") << QByteArray("xterm") << QByteArray("XTerm") << true;
    QTest::newRow("GNOME Terminal")
        << QByteArray("gnome-terminal-server") << QByteArray("Gnome-terminal") << true;
    QTest::newRow("Konsole") << QByteArray("konsole") << QByteArray("konsole") << true;
    QTest::newRow("Alacritty, by its class")
        << QByteArray("Alacritty") << QByteArray("Alacritty") << true;
    QTest::newRow("st, by its class only") << QByteArray("st") << QByteArray("st-256color") << true;
    QTest::newRow("Chromium") << QByteArray("chromium") << QByteArray("Chromium") << false;
    QTest::newRow("Firefox") << QByteArray("Navigator") << QByteArray("firefox") << false;
    // Both names begin with "xterm", so matching by prefix would wrongly accept them.
    QTest::newRow("a name that only starts like one")
        << QByteArray("xterminal-chat") << QByteArray("Xterminal-chat") << false;
    // A window may carry no WM_CLASS, and two empty names must not count as a match.
    QTest::newRow("no class at all") << QByteArray() << QByteArray() << false;
}

void TestMainForm::terminalsAreKnownByTheirClass()
{
    QFETCH(QByteArray, instance);
    QFETCH(QByteArray, windowClass);
    QFETCH(bool, terminal);
    // A static function that decides from the two names alone, so no terminal has to be running.
    QCOMPARE(TX11Paster::IsTerminal(instance, windowClass), terminal);
}

// Supplies main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainForm)
#include "test_mainform.moc"
