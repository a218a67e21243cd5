// Editing the visible list: the input dialog, the popup menu's add, edit and delete, the delete
// confirmation box, and moving a phrase by dragging it.
#include "fixture.h"

#include "widgets/edit.h"
#include "widgets/popupmenu.h"
#include "widgets/speedbutton.h"

#include <QLabel>
#include <QMenu>
#include <QScreen>

#include <functional>

// Drives a real main form and its input dialog through Qt Test and compares the resulting list
// contents, dialog results and recorded message boxes. A fixture is started before and stopped
// after each test function or data row, so rows share no form state. Dialog tests pass a lambda
// that acts on the dialog while it is open, and the outcome is checked once the call has returned.
// Message boxes work the other way round: the button to press is put in f.answer beforehand, and
// what was shown is read from f.boxes afterwards. Drop tests call the form's drag handlers
// directly with pixel positions, so no mouse drag is simulated.
class TestEditing : public QObject {
    Q_OBJECT
    FormFixture f;

    // Calls EditBox and lets `act` end the dialog.
    QString editBox(const QString& caption, const QString& text,
                    const std::function<void(TInputForm&)>& act)
    {
        // Filled from inside the first lambda, because withInputDialog itself reports only whether
        // the dialog was seen. It stays a null string if EditBox never runs.
        QString result;
        const bool acted = f.withInputDialog([&] { result = f.form->EditBox(caption, text); }, act);
        // qFail records the failure but does not leave the caller, so every user of this helper
        // checks currentTestFailed() before trusting the returned text.
        if (!acted)
            QTest::qFail("the input dialog did not open", __FILE__, __LINE__);
        return result;
    }

private slots:
    // Tests show and close windows repeatedly. With Qt's default, closing the last one would ask
    // the application to quit and could end event loops that later tests need.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() { f.startShown(); }
    // Qt Test calls this even when the test function returned early on a failed check, so the next
    // row still begins with a fresh start.
    void cleanup() { f.stop(); }

    void dialogLooksAsDesigned();
    void dialogEndings_data();
    void dialogEndings();
    void dialogFocusAndSelection();
    void dialogDisablesMainWindow();
    void dialogOpensCentredThenWhereLeft();
    void pasteTakesFirstLine_data();
    void pasteTakesFirstLine();

    void menuItems();
    void menuOnlyOnTheList();
    void addEditDelete_data();
    void addEditDelete();
    void deleteConfirmationBox();
    void storeListsUnchangedWhileEditing();

    void dropRule_data();
    void dropRule();
    void dropOnScrolledList();
    void dropFromElsewhereRefused();
};

void TestEditing::dialogLooksAsDesigned()
{
    TInputForm& d = *f.input;
    // The dialog object exists before it is first needed and has to stay hidden until EditBox
    // opens it.
    QVERIFY(!d.isVisible());
    QCOMPARE(d.size(), QSize(300, 71));
    QCOMPARE(d.Label1->text(), QStringLiteral("登録する文字列を入力してください。"));
    QCOMPARE(d.Button1->text(), QStringLiteral("OK"));
    QCOMPARE(d.Button2->text(), QStringLiteral("Cancel"));
    QVERIFY(d.Button1->isDefault());
    QCOMPARE(d.Edit1->geometry(), QRect(4, 24, 293, 19));
    QCOMPARE(d.Button1->geometry(), QRect(152, 48, 73, 20));
    QCOMPARE(d.Button2->geometry(), QRect(224, 48, 73, 20));
    QVERIFY(!(d.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes are what make the dialog unresizable; the missing minimise
    // and maximise buttons alone would still allow dragging the border.
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QString caption;
    // The title is an argument of EditBox, so it can only be read during a call. It is copied out
    // and compared afterwards, where a failed check ends the test itself and not just the lambda.
    editBox(QStringLiteral("追加"), QString(), [&](TInputForm& dlg) {
        caption = dlg.windowTitle();
        dlg.Button1->click();
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(caption, QStringLiteral("追加"));
}

// Crosses three texts with seven endings, giving 21 rows. Only the two Cancel endings expect an
// empty result; the close box returns the text just as OK does, and a text of three spaces comes
// back untrimmed.
void TestEditing::dialogEndings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    const QStringList texts{"phrase", "", "   "};
    const QStringList names{"text", "empty", "spaces only"};
    for (int i = 0; i < texts.size(); ++i) {
        const QString& t = texts[i];
        const QByteArray n = names[i].toUtf8();
        QTest::newRow(("OK click, " + n).constData()) << "ok" << t << t;
        QTest::newRow(("Enter in the field, " + n).constData()) << "enter" << t << t;
        QTest::newRow(("Space on OK, " + n).constData()) << "space-ok" << t << t;
        QTest::newRow(("Cancel click, " + n).constData()) << "cancel" << t << "";
        QTest::newRow(("Enter on Cancel, " + n).constData()) << "enter-cancel" << t << "";
        QTest::newRow(("close box, " + n).constData()) << "close" << t << t;
        // Esc itself yields no result. The text expected here comes from the OK click that the
        // test makes after checking that the dialog is still open.
        QTest::newRow(("Esc leaves it open, " + n).constData()) << "esc" << t << t;
    }
}

void TestEditing::dialogEndings()
{
    QFETCH(QString, ending);
    QFETCH(QString, text);
    QFETCH(QString, result);
    bool stillOpenAfterEsc = false;
    const QString got = editBox(QStringLiteral("編集"), text, [&](TInputForm& d) {
        if (ending == u"ok") {
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        } else if (ending == u"enter") {
            QTest::keyClick(d.Edit1, Qt::Key_Return);
        } else if (ending == u"space-ok") {
            d.Button1->setFocus();
            QTest::keyClick(d.Button1, Qt::Key_Space);
        } else if (ending == u"cancel") {
            QTest::mouseClick(d.Button2, Qt::LeftButton);
        } else if (ending == u"enter-cancel") {
            // Button1 is the default button, yet Return pressed while Button2 has the focus must
            // press Button2, so the expected result is empty.
            d.Button2->setFocus();
            QTest::keyClick(d.Button2, Qt::Key_Return);
        } else if (ending == u"close") {
            d.close();
        } else if (ending == u"esc") {
            QTest::keyClick(d.Edit1, Qt::Key_Escape);
            // Must be sampled before the click below, which closes the dialog. A flag is used
            // because a failing QVERIFY here would return from the lambda without ending the
            // dialog.
            stillOpenAfterEsc = d.isVisible() && d.Edit1->text() == text;
            d.Button1->click();
        }
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(got, result);
    if (ending == u"esc")
        QVERIFY(stillOpenAfterEsc);
    // Whatever the ending, the dialog is hidden again by the time EditBox has returned.
    QVERIFY(!f.input->isVisible());
}

void TestEditing::dialogFocusAndSelection()
{
    // The second round opens the same dialog after the first left "n" in the field, showing that
    // text, focus and selection are set on every opening and not just the first.
    for (int round = 0; round < 2; ++round) {
        const QString got =
            editBox(QStringLiteral("編集"), QStringLiteral("old phrase"), [](TInputForm& d) {
                // Focus arrives through window activation, which the platform may deliver late, so
                // the check polls instead of testing once.
                QTRY_VERIFY(d.Edit1->hasFocus());
                QCOMPARE(d.Edit1->selectedText(), QStringLiteral("old phrase"));
                // With the whole text selected, one key replaces it: "old phrase" becomes "n". Had
                // the selection been lost, the letter would have been inserted into the old text.
                QTest::keyClick(d.Edit1, Qt::Key_N);
                QTest::keyClick(d.Edit1, Qt::Key_Return);
            });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(got, QStringLiteral("n"));
    }
}

void TestEditing::dialogDisablesMainWindow()
{
    bool blocked = false;
    editBox(QStringLiteral("追加"), QString(), [&](TInputForm& d) {
        // Modality is only observable while the dialog is up, so it is recorded here and verified
        // after EditBox has returned.
        blocked = QApplication::activeModalWidget() == &d && d.isModal() &&
                  d.windowModality() != Qt::NonModal;
        d.Button1->click();
    });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(blocked);
}

void TestEditing::dialogOpensCentredThenWhereLeft()
{
    QPoint first;
    editBox(QStringLiteral("追加"), QString(), [&](TInputForm& d) {
        first = d.frameGeometry().topLeft();
        // move() positions the window including its frame, which is why positions are read with
        // frameGeometry() and not geometry(); mixing the two would shift the result by the title
        // bar and border.
        d.move(first + QPoint(37, 23)); // the user drags it away
        d.Button1->click();
    });
    if (QTest::currentTestFailed())
        return;
    const QRect screen = f.input->screen()->geometry();
    const QSize outer = f.input->frameGeometry().size();
    // Centring is measured on the whole screen, not the area left free by panels, and with the
    // frame included. On a screen 1920 wide, an outer width of 300 gives x = (1920 - 300) / 2 =
    // 810.
    QCOMPARE(first,
             QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));
    QPoint second;
    editBox(QStringLiteral("編集"), QStringLiteral("x"), [&](TInputForm& d) {
        second = d.frameGeometry().topLeft();
        d.Button1->click();
    });
    if (QTest::currentTestFailed())
        return;
    // The second opening has another caption and text but must keep the dragged position, so
    // centring applies to the first opening only.
    QCOMPARE(second, first + QPoint(37, 23));
}

// Each clipboard text is pasted between the x and y of "xy". Only what precedes the first line
// break goes in: "abc\ndef" gives "xabcy", CR LF leaves no stray CR, and a leading break means an
// empty first line, so "xy" is unchanged.
void TestEditing::pasteTakesFirstLine_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("result");
    QTest::newRow("several lines") << "abc\ndef"
                                   << "xabcy";
    QTest::newRow("CR LF") << "abc\r\ndef"
                           << "xabcy";
    QTest::newRow("leading line break") << "\nabc"
                                        << "xy";
    QTest::newRow("one line") << "abc"
                              << "xabcy";
}

void TestEditing::pasteTakesFirstLine()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, result);
    QGuiApplication::clipboard()->setText(clipboard);
    const QString got = editBox(QStringLiteral("追加"), QStringLiteral("xy"), [](TInputForm& d) {
        // Opening the dialog selects the whole text, and a paste would replace it. Setting the
        // cursor drops the selection and puts the paste between the two letters.
        d.Edit1->setCursorPosition(1);
        QTest::keySequence(d.Edit1, QKeySequence::Paste);
        QTest::keyClick(d.Edit1, Qt::Key_Return);
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(got, result);
    // However it arrives, a line break never stays in the field.
    f.input->Edit1->setText(QStringLiteral("a"));
    f.input->Edit1->setCursorPosition(1);
    f.input->Edit1->insert(QStringLiteral("b\nc"));
    // Only the absence of the line break is required here; what becomes of "b" and "c" is left
    // open.
    QVERIFY(!f.input->Edit1->text().contains(u'\n'));
}

void TestEditing::menuItems()
{
    const QList<QAction*> items = f.form->PopupMenu->actions();
    // Checked first because the indexes up to 11 below rely on it: three editing items, then three
    // groups of two, each preceded by a separator, make 12.
    QCOMPARE(items.size(), 12);
    QCOMPARE(items[0]->text(), QStringLiteral("編集(&E)"));
    QCOMPARE(items[1]->text(), QStringLiteral("追加(&A)"));
    QCOMPARE(items[2]->text(), QStringLiteral("削除(&D)"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(items[i]->isEnabled());
    QCOMPARE(items[0], f.form->Edit1);
    QCOMPARE(items[1], f.form->Add1);
    QCOMPARE(items[2], f.form->Delete1);
    // Then undo and redo, with their keys, disabled while there is nothing to undo or redo.
    QVERIFY(items[3]->isSeparator());
    QCOMPARE(items[4], f.form->Undo1);
    QCOMPARE(items[5], f.form->Redo1);
    QCOMPARE(items[4]->text(), QStringLiteral("元に戻す"));
    QCOMPARE(items[5]->text(), QStringLiteral("やり直し"));
    // Then the page in from a text file and out to one.
    QVERIFY(items[6]->isSeparator());
    QCOMPARE(items[7], f.form->ImportText1);
    QCOMPARE(items[8], f.form->ExportText1);
    QCOMPARE(items[7]->text(), QStringLiteral("テキストから読み込む…"));
    QCOMPARE(items[8]->text(), QStringLiteral("テキストに書き出す…"));
    // Last, the shortcut's dialog and the paste-after-copy option, off.
    QVERIFY(items[9]->isSeparator());
    QCOMPARE(items[10], f.form->Shortcut1);
    QCOMPARE(items[10]->text(), QStringLiteral("ショートカットキー…"));
    QCOMPARE(items[11], f.form->PasteAfterCopy1);
    QCOMPARE(items[11]->text(), QStringLiteral("貼り付けまで行う"));
    QVERIFY(items[11]->isCheckable() && !items[11]->isChecked());
    QCOMPARE(items[4]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    // The order matters: QAction treats the first key as the primary shortcut, so Ctrl+Shift+Z
    // comes before the alternative Ctrl+Y.
    QCOMPARE(items[5]->shortcuts(),
             QList<QKeySequence>({QKeySequence(QStringLiteral("Ctrl+Shift+Z")),
                                  QKeySequence(QStringLiteral("Ctrl+Y"))}));
    QVERIFY(!items[4]->isEnabled());
    QVERIFY(!items[5]->isEnabled());
}

void TestEditing::menuOnlyOnTheList()
{
    TMainForm& w = *f.form;
    QCOMPARE(w.ListBox->contextMenuPolicy(), Qt::CustomContextMenu);
    QSignalSpy menuShown(w.PopupMenu, &QMenu::aboutToShow);
    // Emitting the signal directly stands in for a right click. The count is read straight after,
    // so the menu has to be opened within the signal and without blocking, or the hide() below
    // would never be reached in time.
    emit w.ListBox->customContextMenuRequested(QPoint(10, 10));
    QCOMPARE(menuShown.size(), 1);
    w.PopupMenu->hide();
    w.Page3->click();
    QContextMenuEvent onPanel(QContextMenuEvent::Mouse, QPoint(50, 50),
                              w.ItemPanel->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(w.ItemPanel, &onPanel);
    QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(5, 5),
                               w.Page1->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w.Page1, &onButton);
    // The spy counts from the start of the test, so 1 is still the opening on the list: neither
    // the panel nor the page button added another.
    QCOMPARE(menuShown.size(), 1);
}

void TestEditing::addEditDelete_data()
{
    QTest::addColumn<QString>("command"); // add, edit or delete
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("answer"); // typed text, or the confirmation button
    QTest::addColumn<QStringList>("after");
    // Means the confirmation box for delete rows and the input dialog for add and edit rows.
    QTest::addColumn<bool>("dialogShown");
    const QStringList abc{"A", "B", "C"};
    QTest::newRow("add with no selection appends")
        << "add" << -1 << "new" << QStringList{"A", "B", "C", "new"} << true;
    QTest::newRow("add with a selection appends")
        << "add" << 0 << "new" << QStringList{"A", "B", "C", "new"} << true;
    QTest::newRow("add a duplicate")
        << "add" << -1 << "A" << QStringList{"A", "B", "C", "A"} << true;
    // "<cancel>" is a marker, not typed text: the test presses Button2 when it sees it.
    QTest::newRow("add cancelled") << "add" << -1 << "<cancel>" << abc << true;
    QTest::newRow("add empty") << "add" << -1 << "" << abc << true;
    QTest::newRow("edit in place") << "edit" << 1 << "b2" << QStringList{"A", "b2", "C"} << true;
    QTest::newRow("edit emptied keeps the phrase") << "edit" << 1 << "" << abc << true;
    QTest::newRow("edit cancelled") << "edit" << 1 << "<cancel>" << abc << true;
    // (With none selected, the phrase with the focus is the one: see test_access.)
    QTest::newRow("edit with no phrase selected or focused opens nothing")
        << "edit" << -1 << "x" << abc << false;
    QTest::newRow("delete on OK") << "delete" << 1 << "OK" << QStringList{"A", "C"} << true;
    QTest::newRow("delete cancelled") << "delete" << 1 << "ｷｬﾝｾﾙ" << abc << true;
    QTest::newRow("delete, Esc or close box") << "delete" << 1 << "" << abc << true;
    QTest::newRow("delete with no phrase selected or focused opens nothing")
        << "delete" << -1 << "OK" << abc << false;
}

void TestEditing::addEditDelete()
{
    QFETCH(QString, command);
    QFETCH(int, selected);
    QFETCH(QString, answer);
    QFETCH(QStringList, after);
    QFETCH(bool, dialogShown);
    TMainForm& w = *f.form;
    w.ListBox->Assign(QStringList{"A", "B", "C"});
    // A selection of -1 has to clear the current index as well, since the commands fall back on
    // the focused phrase when none is selected.
    if (selected >= 0)
        FormFixture::select(w.ListBox, selected);
    else
        w.ListBox->selectionModel()->clearCurrentIndex();

    f.answer = answer;
    QAction* item = command == u"add" ? w.Add1 : command == u"edit" ? w.Edit1 : w.Delete1;
    // The item's handler runs once the trigger has returned (queued), as the menu runs it.
    const bool shown = f.withInputDialog(
        [item] {
            item->trigger();
            QCoreApplication::processEvents();
        },
        [&](TInputForm& d) {
            if (answer == u"<cancel>") {
                d.Button2->click();
                return;
            }
            // Makes the typed answer replace what the field holds, so editing "B" with "b2" gives
            // "b2" and not a mixture of both.
            d.Edit1->selectAll();
            QTest::keyClicks(d.Edit1, answer);
            d.Button1->click();
        });
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(FormFixture::items(w.ListBox), after);
    QCOMPARE(command == u"delete" ? !f.boxes.isEmpty() : shown, dialogShown);
}

void TestEditing::deleteConfirmationBox()
{
    f.form->ListBox->Append(QStringLiteral("A"));
    FormFixture::select(f.form->ListBox, 0);
    // Must be set before the click, because the box is answered during that call. The half-width
    // spelling has to match the button's text exactly.
    f.answer = QStringLiteral("ｷｬﾝｾﾙ");
    f.form->ButtonDelClick();
    QCOMPARE(f.boxes.size(), 1);
    const ShownBox& box = f.boxes.first();
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.text, QStringLiteral("削除しますか？"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QStringList({"OK", "ｷｬﾝｾﾙ"}));
    // Enter therefore confirms the deletion, while Esc backs out of it.
    QCOMPARE(box.defaultButton, QStringLiteral("OK"));
    QCOMPARE(box.escapeButton, QStringLiteral("ｷｬﾝｾﾙ"));
}

// Edits go to the visible ListBox only; ListBox1 and ListBox2, filled from the same settings text,
// must keep what was loaded.
void TestEditing::storeListsUnchangedWhileEditing()
{
    HELPER(f.start(
        "[Tolvaren]\r\nNameCount=2\r\nName1=A\r\nName2=B\r\nNameCount2=1\r\nName2-1=X\r\n"));
    TMainForm& w = *f.form;
    w.show();
    f.answer = QStringLiteral("OK");
    FormFixture::select(w.ListBox, 0);
    w.ButtonDelClick();
    w.ListBox->Append(QStringLiteral("C"));
    FormFixture::select(w.ListBox, 0);
    // By now the visible list is B, C with B selected. y = 29 falls in row 2 at 13 pixels a row,
    // the blank row below C, so B moves to the end and gives C, B.
    w.ListBoxDragDrop(w.ListBox, QPoint(5, 2 * 13 + 3));
    QCOMPARE(FormFixture::items(w.ListBox), QStringList({"C", "B"}));
    QCOMPARE(FormFixture::items(w.ListBox1), QStringList({"A", "B"}));
    QCOMPARE(FormFixture::items(w.ListBox2), QStringList{"X"});
}

// The target row is y / 13, and the phrase is put before the one in that row. D at y = 19 hits row
// 1 and lands before B. With four phrases, row 4 (y 52 to 64) is the blank row meaning the end,
// and from row 5 (y = 65) on the drop is refused. Dropping a phrase on itself or on the row just
// below changes nothing.
void TestEditing::dropRule_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("y");
    QTest::addColumn<QStringList>("after"); // empty where the drop is refused
    QTest::newRow("D onto B") << 3 << 13 + 6 << QStringList{"A", "D", "B", "C"};
    QTest::newRow("A onto C") << 0 << 2 * 13 << QStringList{"B", "A", "C", "D"};
    QTest::newRow("B onto the blank row below D")
        << 1 << 4 * 13 + 12 << QStringList{"A", "C", "D", "B"};
    QTest::newRow("B onto B") << 1 << 13 << QStringList{"A", "B", "C", "D"};
    QTest::newRow("B onto C") << 1 << 2 * 13 + 12 << QStringList{"A", "B", "C", "D"};
    QTest::newRow("D onto the row below itself") << 3 << 4 * 13 << QStringList{"A", "B", "C", "D"};
    QTest::newRow("two rows below the last is refused") << 1 << 5 * 13 + 1 << QStringList();
    QTest::newRow("far below is refused") << 0 << 7 * 13 << QStringList();
}

void TestEditing::dropRule()
{
    QFETCH(int, from);
    QFETCH(int, y);
    QFETCH(QStringList, after);
    TMainForm& w = *f.form;
    const QStringList before{"A", "B", "C", "D"};
    w.ListBox->Assign(before);
    FormFixture::select(w.ListBox, from);
    Guard(&w, [&] { w.ListBoxDragDrop(w.ListBox, QPoint(30, y)); });
    // An empty list can serve as the mark for a refusal because moving one of four phrases always
    // leaves four. A refused drop must leave the order untouched and show exactly one box.
    if (after.isEmpty()) {
        QCOMPARE(FormFixture::items(w.ListBox), before);
        QCOMPARE(f.boxes.size(), 1);
        QCOMPARE(f.boxes.first().text, QStringLiteral("行を挿入できません."));
        QCOMPARE(f.boxes.first().title, QStringLiteral("Tolvaren"));
    } else {
        QCOMPARE(FormFixture::items(w.ListBox), after);
        QVERIFY(f.boxes.isEmpty());
    }
}

void TestEditing::dropOnScrolledList()
{
    TMainForm& w = *f.form;
    QStringList rows;
    for (int i = 0; i < 30; ++i)
        rows << QString::number(i);
    w.ListBox->Assign(rows);
    w.ListBox->SetTopIndex(5);
    QCOMPARE(w.ListBox->TopIndex(), 5);
    FormFixture::select(w.ListBox, 0);
    // These are the first and last pixels of visible row 2 (26 / 13 = 2, 38 / 13 = 2). With the
    // list scrolled by 5, both mean index 5 + 2 = 7.
    for (int y : {26, 38}) {
        // The previous pass moved a phrase, so order, scroll position and selection are all set up
        // again.
        w.ListBox->Assign(rows);
        w.ListBox->SetTopIndex(5);
        // Row 0 is scrolled out of view, and selecting it must not scroll the list back. With top
        // index 0, y = 26 would mean index 2, and the phrase would land at 1 instead of 6.
        FormFixture::select(w.ListBox, 0);
        w.ListBoxDragDrop(w.ListBox, QPoint(10, y));
        // Taking "0" out from above shifts the later phrases up by one, so "7" sits at 6 until "0"
        // is inserted before it there.
        QCOMPARE(w.ListBox->At(6), QStringLiteral("0")); // landed before the phrase at index 7
        QCOMPARE(w.ListBox->At(0), QStringLiteral("1"));
    }
}

void TestEditing::dropFromElsewhereRefused()
{
    TMainForm& w = *f.form;
    // The first argument is where the drag began. Only the visible list itself is accepted;
    // another list of the same form, or no source widget at all, is turned away.
    QVERIFY(w.ListBoxDragOver(w.ListBox, QPoint(1, 1)));
    QVERIFY(!w.ListBoxDragOver(w.ListBox1, QPoint(1, 1)));
    QVERIFY(!w.ListBoxDragOver(nullptr, QPoint(1, 1)));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestEditing)
#include "test_editing.moc"
