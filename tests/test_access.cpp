// Every user can work the window: the keyboard alone reaches and presses every control shown,
// a screen reader finds the window's controls as they are shown and acts through them without
// waiting on a dialog, and Qt's own dialogs speak the user's language.
#include "fixture.h"
#include "taborder.h"

#include "system/translations.h"
#include "tags/colorpanel.h"
#include "widgets/edit.h"
#include "widgets/popupmenu.h"
#include "widgets/speedbutton.h"
#include "widgets/spinedit.h"
#include "widgets/statusnote.h"

#include <QAccessible>
#include <QCheckBox>
#include <QColorDialog>
#include <QFrame>
#include <QMenu>
#include <QTranslator>

class TestAccess : public QObject {
    Q_OBJECT
    FormFixture f;

    // The widget that has the keys after each Tab from the list, until the list again.
    QList<QWidget*> tabCycle()
    {
        QList<QWidget*> cycle;
        f.form->ListBox->isVisible() ? f.form->ListBox->setFocus() : f.form->CheckSize->setFocus();
        QWidget* first = QApplication::focusWidget();
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            // A composite control has the keys in its editor: count the control.
            if (now && now->parentWidget() == f.form->SpinSize)
                now = f.form->SpinSize;
            if (now == first || (first && first->parentWidget() == now))
                break;
            cycle << now;
        }
        return cycle;
    }

    static QAccessibleInterface* face(QObject* object)
    {
        return QAccessible::queryAccessibleInterface(object);
    }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init()
    {
        HELPER(f.start("[Tolvaren]\r\nNameCount=2\r\nName1=first\r\nName2=second\r\n"
                       "NameCount2=1\r\nName2-1=two\r\n"));
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    }
    void cleanup()
    {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        f.stop();
    }

    void tabReachesEveryControlShownInReadingOrder()
    {
        TMainForm& w = *f.form;
        QCOMPARE(tabCycle(), FootRowTabOrder(w));
        w.Page3Click();
        // From the panel's first box, which has the keys.
        QCOMPARE(tabCycle(), PanelTabOrder(w).mid(1) + FootRowTabOrder(w));
    }

    void keysPressButtons_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void keysPressButtons()
    {
        QFETCH(int, key);
        TMainForm& w = *f.form;
        w.Page2->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.Page2, Qt::Key(key));
        QCOMPARE(w.ListBox->Tag, 2);
        w.Page3->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.Page3, Qt::Key(key));
        QCOMPARE(w.ListBox->Tag, 3);
        w.SpeedButton1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.SpeedButton1, Qt::Key(key));
        QCOMPARE(FormFixture::clipboard(), w.TagText(w.SpeedButton1));
        // The swatch opens the colour dialog.
        bool opened = false;
        TColorDialog::SetHook([&](QColorDialog&) { return opened = true, false; });
        w.PanelColor->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.PanelColor, Qt::Key(key));
        QVERIFY(opened);
    }

    void aClickGivesNoFocus()
    {
        // The mouse works as it always did: a click on a button leaves the keys where they are.
        TMainForm& w = *f.form;
        w.ListBox->setFocus();
        QTest::mouseClick(w.Page2, Qt::LeftButton);
        QCOMPARE(w.ListBox->Tag, 2);
        QVERIFY(w.ListBox->hasFocus());
    }

    void keysFollowThePageShown()
    {
        // Keys in the list go to the panel when it takes the list's place, and back.
        TMainForm& w = *f.form;
        w.ListBox->setFocus();
        QTest::mouseClick(w.Page3, Qt::LeftButton);
        QVERIFY(w.CheckSize->hasFocus());
        QTest::mouseClick(w.Page1, Qt::LeftButton);
        QVERIFY(w.ListBox->hasFocus());
        // Keys anywhere else stay where they are.
        w.CheckBox1->setFocus();
        QTest::mouseClick(w.Page3, Qt::LeftButton);
        QVERIFY(w.CheckBox1->hasFocus());
    }

    // A screen reader is offered each key press before the window (Qt's accessibility bridge
    // filters the application's key presses): Insert, keypad Enter and keypad Delete, keys Orca
    // owns, must reach the list as key presses, not be taken before as shortcuts.
    void screenReaderIsOfferedItsKeysFirst()
    {
        class ScreenReader : public QObject {
        public:
            int taken = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() != QEvent::KeyPress)
                    return false;
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key != Qt::Key_Insert && key != Qt::Key_Enter && key != Qt::Key_Delete)
                    return false;
                ++taken;
                return true;
            }
        } reader;
        TMainForm& w = *f.form;
        qApp->installEventFilter(&reader);
        // A dialog opened by mistake is closed again, and said.
        const bool opened = f.withInputDialog(
            [&] {
                QTest::keyClick(w.ListBox, Qt::Key_Insert);
                QTest::keyClick(w.ListBox, Qt::Key_Insert, Qt::KeypadModifier);
                QTest::keyClick(w.ListBox, Qt::Key_Enter, Qt::KeypadModifier);
                QTest::keyClick(w.ListBox, Qt::Key_Delete, Qt::KeypadModifier);
                QCoreApplication::processEvents(); // the menu item's action is queued
            },
            [](TInputForm& d) { d.Button2->click(); });
        qApp->removeEventFilter(&reader);
        QVERIFY(!opened);
        QCOMPARE(reader.taken, 4);
        QVERIFY(f.boxes.isEmpty()); // no delete box either
        QCOMPARE(FormFixture::clipboard(), QStringLiteral("before"));

        // Nobody takes them: Insert adds, keypad Insert too, keypad Enter copies.
        for (const auto modifier : {Qt::NoModifier, Qt::KeypadModifier}) {
            bool opened = false;
            f.withInputDialog(
                [&] {
                    QTest::keyClick(w.ListBox, Qt::Key_Insert, modifier);
                    QVERIFY(QTest::qWaitFor([&] { return opened; }));
                },
                [&](TInputForm& d) {
                    opened = true;
                    QCOMPARE(d.windowTitle(), QStringLiteral("追加"));
                    d.Button2->click();
                });
            QVERIFY(opened);
        }
        w.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &w);
        QTest::keyClick(w.ListBox, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(FormFixture::clipboard(), QStringLiteral("first"));
    }

    void copyKeysActOnThePhraseWithTheFocus_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Return") << QKeySequence(Qt::Key_Return);
        QTest::newRow("keypad Enter") << QKeySequence(Qt::KeypadModifier | Qt::Key_Enter);
        QTest::newRow("Ctrl+C") << QKeySequence(QKeySequence::Copy);
    }

    void copyKeysActOnThePhraseWithTheFocus()
    {
        // At start the focus rests on the first phrase, which is not selected.
        QFETCH(QKeySequence, keys);
        TMainForm& w = *f.form;
        QCOMPARE(w.ListBox->ItemIndex(), -1);
        QTest::keySequence(w.ListBox, keys);
        QCOMPARE(FormFixture::clipboard(), QStringLiteral("first"));
        QCOMPARE(w.ListBox->ItemIndex(), 0);
    }

    // F2, Delete and the menu's items act on the phrase with the focus too, as Return does.
    void editAndDeleteActOnThePhraseWithTheFocus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("F2") << "F2" << QStringList{"renamed", "second"};
        QTest::newRow("the menu's edit") << "edit item" << QStringList{"renamed", "second"};
        QTest::newRow("Delete") << "Delete" << QStringList{"second"};
        QTest::newRow("the menu's delete") << "delete item" << QStringList{"second"};
    }

    void editAndDeleteActOnThePhraseWithTheFocus()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, after);
        TMainForm& w = *f.form;
        QCOMPARE(w.ListBox->ItemIndex(), -1);
        QVERIFY(w.ListBox->currentIndex().isValid());
        const auto act = [&] {
            if (how == u"F2")
                QTest::keyClick(w.ListBox, Qt::Key_F2);
            else if (how == u"Delete")
                QTest::keyClick(w.ListBox, Qt::Key_Delete);
            else
                (how == u"edit item" ? w.Edit1 : w.Delete1)->trigger();
            QCoreApplication::sendPostedEvents(); // the items' handlers are queued
        };
        if (how == u"F2" || how == u"edit item") {
            QVERIFY(f.withInputDialog(act, [](TInputForm& d) {
                QCOMPARE(d.Edit1->text(), QStringLiteral("first"));
                d.Edit1->setText(QStringLiteral("renamed"));
                d.Button1->click();
            }));
        } else {
            act();
            QCOMPARE(f.boxes.size(), 1);
        }
        QCOMPARE(FormFixture::items(w.ListBox), after);
    }

    // The keys are always on a phrase where the list shows one, so that arriving in the list
    // names it and Return, F2 and Delete have one to act on.
    void listAlwaysHasAPhraseWithTheFocus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("start") << "start";
        QTest::newRow("first phrase added to an empty page") << "add to empty";
        QTest::newRow("the phrase with the focus deleted") << "delete";
        QTest::newRow("the last phrase deleted, then one added") << "delete all, add";
        QTest::newRow("undo of a delete") << "undo";
        QTest::newRow("page switch") << "page";
        QTest::newRow("from the panel") << "panel";
    }
    void listAlwaysHasAPhraseWithTheFocus()
    {
        QFETCH(QString, how);
        TMainForm& w = *f.form;
        w.ListBox->setFocus();
        const auto add = [&](const QString& phrase) {
            QVERIFY(f.withInputDialog(
                [&] {
                    w.Add1->trigger();
                    QCoreApplication::sendPostedEvents();
                },
                [&](TInputForm& d) {
                    d.Edit1->setText(phrase);
                    d.Button1->click();
                }));
        };
        const auto deleteFocused = [&] {
            QTest::keyClick(w.ListBox, Qt::Key_Delete);
            QCoreApplication::sendPostedEvents();
        };
        if (how == "add to empty" || how == "delete all, add") {
            if (how == "add to empty") {
                w.Page2->click();
                deleteFocused(); // page 2 holds one phrase
            } else {
                deleteFocused();
                deleteFocused();
            }
            QCOMPARE(w.ListBox->Count(), 0);
            add(QStringLiteral("new"));
        } else if (how == "delete") {
            deleteFocused();
        } else if (how == "undo") {
            deleteFocused();
            QTest::keyClick(w.ListBox, Qt::Key_Z, Qt::ControlModifier);
        } else if (how == "page") {
            QTest::keyClick(w.ListBox, Qt::Key_PageDown, Qt::ControlModifier);
        } else if (how == "panel") {
            w.Page3->click();
            w.CheckSize->setFocus();
            QTest::keyClick(w.CheckSize, Qt::Key_PageUp, Qt::ControlModifier);
            QVERIFY(w.ListBox->hasFocus());
        }
        QVERIFY(w.ListBox->Count() > 0);
        QVERIFY2(w.ListBox->FocusIndex() >= 0, "no phrase has the focus");
        QVERIFY(w.ListBox->FocusIndex() < w.ListBox->Count());
    }

    // Blanks at either end of a phrase are copied with it but cannot be heard: the phrase's
    // description says how many there are.
    void blanksAtTheEndsAreDescribed_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("description");
        QTest::newRow("none") << "plain words"
                              << "";
        QTest::newRow("leading") << "  two"
                                 << "先頭に空白 2 個";
        QTest::newRow("trailing") << "one "
                                  << "末尾に空白 1 個";
        QTest::newRow("both, ideographic and tab") << "\u3000both\t\t"
                                                   << "先頭に空白 1 個、末尾に空白 2 個";
        QTest::newRow("blanks only") << "   "
                                     << "空白のみ 3 個";
        QTest::newRow("empty") << ""
                               << "";
    }

    void blanksAtTheEndsAreDescribed()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, description);
        TMainForm& w = *f.form;
        w.ListBox->Append(phrase);
        QAccessibleInterface* row = face(w.ListBox)->child(w.ListBox->Count() - 1);
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Description), description);
    }

    // The list's name says which page it shows; a switch under the keys is said in a note
    // (the phrase's focus event alone would not name the page); a switch from a button is not.
    void listNamesItsPage()
    {
        TMainForm& w = *f.form;
        QAccessibleInterface* list = face(w.ListBox);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("登録文字列 ページ 1"));
        w.ListBox->setFocus();
        QTest::keyClick(w.ListBox, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(w.ListBox->Tag, 2);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("登録文字列 ページ 2"));
        QVERIFY(w.StatusNote && w.StatusNote->isVisible());
        QCOMPARE(w.StatusNote->Note(), QStringLiteral("ページ 2"));
        QCOMPARE(face(w.StatusNote)->role(), QAccessible::Notification);
        QCOMPARE(face(w.StatusNote)->text(QAccessible::Name), QStringLiteral("ページ 2"));
        w.StatusNote->hide();
        w.Page1->setFocus();
        w.Page1->click();
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("登録文字列 ページ 1"));
        QVERIFY(!w.StatusNote->isVisible());
    }

    // Each copy is confirmed in a note over the page that a screen reader is told of; it goes
    // by itself. An empty text is not copied, and the note says so.
    void copiesAreConfirmed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("note");
        QTest::newRow("Return") << "return"
                                << "コピーしました: first";
        QTest::newRow("Ctrl+C") << "ctrl+c"
                                << "コピーしました: first";
        QTest::newRow("keypad Enter") << "enter"
                                      << "コピーしました: first";
        QTest::newRow("double-click") << "double-click"
                                      << "コピーしました: first";
        QTest::newRow("tag button") << "bold"
                                    << "コピーしました: <B></B>";
        QTest::newRow("empty tag") << "plain"
                                   << "空の文字列はコピーしません";
        QTest::newRow("long phrase") << "long"
                                     << "コピーしました: " + QString(39, u'x') + "y…";
        QTest::newRow("long phrase cut before a pair")
            << "pair"
            << "コピーしました: " + QString(39, u'x') + u'…';
    }
    void copiesAreConfirmed()
    {
        QFETCH(QString, how);
        QFETCH(QString, note);
        TMainForm& w = *f.form;
        w.ListBox->setFocus();
        w.ListBox->Select(0);
        if (how == "return" || how == "ctrl+c" || how == "enter")
            QTest::keyClick(w.ListBox,
                            how == "return"  ? Qt::Key_Return
                            : how == "enter" ? Qt::Key_Enter
                                             : Qt::Key_C,
                            how == "ctrl+c"  ? Qt::ControlModifier
                            : how == "enter" ? Qt::KeypadModifier
                                             : Qt::NoModifier);
        else if (how == "double-click")
            w.ListBox->OnDblClick();
        else if (how == "long" || how == "pair") {
            // 39 letters, then (for "pair") a character of two UTF-16 units across the cut.
            const QString phrase = QString(39, u'x') +
                                   (how == "pair" ? QStringLiteral("😀") : "yy") +
                                   QStringLiteral("tail");
            w.ListBox->Append(phrase);
            w.ListBox->Select(w.ListBox->Count() - 1);
            QTest::keyClick(w.ListBox, Qt::Key_Return);
        } else {
            w.Page3Click();
            if (how == "bold")
                w.CheckB->setChecked(true);
            w.SpeedButton7->click();
        }
        QVERIFY(w.StatusNote && w.StatusNote->isVisible());
        QCOMPARE(w.StatusNote->Note(), note);
        QVERIFY(w.StatusNote->geometry().intersects(w.ListBox->Tag == 3 ? w.ItemPanel->geometry()
                                                                        : w.ListBox->geometry()));
        QVERIFY(QApplication::focusWidget() != w.StatusNote);
        QCOMPARE(face(w.StatusNote)->role(), QAccessible::Notification);
        QCOMPARE(face(w.StatusNote)->text(QAccessible::Name), note);
        QTRY_VERIFY_WITH_TIMEOUT(!w.StatusNote->isVisible(), TStatusNote::ShownMs + 2000);
    }

    // An add or an edit is said through the same note; the keys are on the phrase made (the
    // edited one where they were, the added one at the end), which a screen reader reads next.
    void addAndEditAreSaid_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("selected");
        QTest::newRow("add") << false << QStringLiteral("追加しました:  zebra ") << 2;
        QTest::newRow("edit") << true << QStringLiteral("変更しました:  zebra ") << 0;
    }

    void addAndEditAreSaid()
    {
        QFETCH(bool, edit);
        QFETCH(QString, note);
        QFETCH(int, selected);
        TMainForm& w = *f.form;
        w.ListBox->Select(0);
        QVERIFY(f.withInputDialog([&] { edit ? w.ButtonEditClick() : w.ButtonAddClick(); },
                                  [](TInputForm& d) {
                                      d.Edit1->setText(QStringLiteral(" zebra "));
                                      d.Button1->click();
                                  }));
        QVERIFY(w.StatusNote && w.StatusNote->isVisible());
        QCOMPARE(w.StatusNote->Note(), note);
        QCOMPARE(face(w.StatusNote)->role(), QAccessible::Notification);
        QCOMPARE(w.ListBox->ItemIndex(), selected);
        QCOMPARE(w.ListBox->FocusIndex(), selected);
    }

    // The find's result is said once typing pauses: the count, or that nothing was found.
    void findResultIsSaid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        QTest::newRow("two") << "s" << QStringLiteral("2 件"); // first, second
        QTest::newRow("none") << "zz" << QStringLiteral("見つかりません");
    }

    void findResultIsSaid()
    {
        QFETCH(QString, text);
        QFETCH(QString, note);
        TMainForm& w = *f.form;
        w.OpenFind();
        QTRY_VERIFY(w.FindEdit->hasFocus());
        for (const QChar c : text)
            QTest::keyClick(w.FindEdit, c.toLatin1());
        // Not after each letter: only once the typing pauses.
        QVERIFY(!w.StatusNote || !w.StatusNote->isVisible());
        QTRY_VERIFY(w.StatusNote && w.StatusNote->isVisible());
        QCOMPARE(w.StatusNote->Note(), note);
        QVERIFY(w.FindEdit->hasFocus());
    }

    // With paste after copy on and no window to paste into (no X11 here), the copy's note
    // says once that a middle-click pastes the text; the next copy's does not again.
    void pasteWithNoWindowIsSaidOnce()
    {
        TMainForm& w = *f.form;
        w.PasteAfterCopy1->setChecked(true);
        w.ListBox->setFocus();
        QTest::keyClick(w.ListBox, Qt::Key_Return);
        QVERIFY(w.StatusNote && w.StatusNote->isVisible());
        QCOMPARE(
            w.StatusNote->Note(),
            QStringLiteral(
                "コピーしました: first。貼り付け先が分からないため、中クリックで貼り付けてください"));
        QCOMPARE(FormFixture::clipboard(), QStringLiteral("first"));
        QTest::keyClick(w.ListBox, Qt::Key_Down);
        QTest::keyClick(w.ListBox, Qt::Key_Return);
        QCOMPARE(w.StatusNote->Note(), QStringLiteral("コピーしました: second"));
    }

    void sizeIsASpinButton()
    {
        TMainForm& w = *f.form;
        w.Page3Click();
        QAccessibleInterface* field = face(w.SpinSize->Editor());
        QCOMPARE(field->role(), QAccessible::SpinBox);
        QCOMPARE(field->text(QAccessible::Name), QStringLiteral("サイズ"));
        QAccessibleValueInterface* value = field->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), w.SpinSize->Value());
        QCOMPARE(value->minimumValue().toInt(), w.SpinSize->MinValue());
        QCOMPARE(value->maximumValue().toInt(), w.SpinSize->MaxValue());
        QAccessibleTextInterface* text = field->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), w.SpinSize->Text());
        w.SpinSize->Editor()->setFocus();
        const int before = w.SpinSize->Value();
        QTest::keyClick(w.SpinSize->Editor(), Qt::Key_Up);
        QCOMPARE(value->currentValue().toInt(), before + 1);
    }

    // Shift+F10 and the Menu key open the menu: named, the window's child while open, telling
    // a screen reader that it has the keys; its items are menu items that say their keys.
    void keysOpenTheMenu_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    }
    void keysOpenTheMenu()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TMainForm& w = *f.form;
        QVERIFY(!w.PopupMenu->isVisible());
        w.ListBox->setFocus();
        QTest::keyClick(w.ListBox, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(w.PopupMenu->isVisible());
        const auto close = qScopeGuard([&] { w.PopupMenu->close(); });
        QAccessibleInterface* menu = face(w.PopupMenu);
        QCOMPARE(menu->role(), QAccessible::PopupMenu);
        QCOMPARE(menu->text(QAccessible::Name), QStringLiteral("登録文字列のメニュー"));
        QVERIFY(menu->state().focused); // it has the keys, no item yet
        // Its parent knows it.
        QAccessibleInterface* window = face(&w);
        QCOMPARE(menu->parent(), window);
        QVERIFY(window->indexOfChild(menu) >= 0);
        QCOMPARE(window->child(window->indexOfChild(menu)), menu);
        // Items, each at its own index, with the keys a screen reader reads as
        // mnemonic;path;accelerator.
        QCOMPARE(menu->childCount(), w.PopupMenu->actions().size());
        QAccessibleInterface* edit = menu->child(0);
        QCOMPARE(edit->role(), QAccessible::MenuItem);
        QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("編集(E)"));
        QCOMPARE(edit->parent(), menu);
        QCOMPARE(menu->indexOfChild(edit), 0);
        QCOMPARE(edit->actionInterface()->keyBindingsForAction(
                     QAccessibleActionInterface::pressAction()),
                 (QStringList{"<Alt>e", "", "F2"}));
        QCOMPARE(menu->child(2)
                     ->actionInterface()
                     ->keyBindingsForAction(QAccessibleActionInterface::pressAction())
                     .last(),
                 QStringLiteral("Delete"));
        QCOMPARE(menu->child(3)->role(), QAccessible::Separator);
        // The paste option is a box in the menu, which says whether it is ticked (a screen
        // reader says no state for a plain menu item).
        QAccessibleInterface* paste =
            menu->child(int(w.PopupMenu->actions().indexOf(w.PasteAfterCopy1)));
        QCOMPARE(paste->role(), QAccessible::CheckBox);
        QVERIFY(paste->state().checkable);
        QCOMPARE(bool(paste->state().checked), w.PasteAfterCopy1->isChecked());
        w.PasteAfterCopy1->toggle();
        QCOMPARE(bool(paste->state().checked), w.PasteAfterCopy1->isChecked());
        w.PasteAfterCopy1->toggle();
        // An arrow key moves onto an item, which has the focus then.
        QTest::keyClick(w.PopupMenu, Qt::Key_Down);
        QTRY_VERIFY(edit->state().focused);
        QVERIFY(!menu->state().focused);
    }

    void acceleratorNamesAreTheScreenReadersKeyNames_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << QKeySequence() << "";
        QTest::newRow("F2") << QKeySequence(Qt::Key_F2) << "F2";
        QTest::newRow("Insert") << QKeySequence(Qt::Key_Insert) << "Insert";
        QTest::newRow("Delete") << QKeySequence(Qt::Key_Delete) << "Delete";
        QTest::newRow("Ctrl+Z") << QKeySequence(Qt::CTRL | Qt::Key_Z) << "<Control>z";
        QTest::newRow("Ctrl+Shift+Z")
            << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) << "<Control><Shift>z";
    }
    void acceleratorNamesAreTheScreenReadersKeyNames()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, name);
        QCOMPARE(TPopupMenu::AcceleratorName(keys), name);
    }

    void windowShowsItsShownControls()
    {
        TMainForm& w = *f.form;
        QAccessibleInterface* window = face(&w);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Tolvaren 2.2.1"));
        auto children = [&] {
            QList<QObject*> objects;
            for (int i = 0; i < window->childCount(); ++i) {
                QAccessibleInterface* child = window->child(i);
                if (window->indexOfChild(child) != i)
                    return QList<QObject*>{nullptr}; // every child is found at its own index
                if (child->object())
                    objects << child->object();
            }
            return objects;
        };
        QList<QObject*> shown = children();
        QVERIFY(!shown.contains(nullptr));
        for (QObject* hidden :
             {static_cast<QObject*>(w.ListBox1), static_cast<QObject*>(w.ListBox2),
              static_cast<QObject*>(w.ItemPanel)})
            QVERIFY(!shown.contains(hidden));
        QVERIFY(shown.contains(w.ListBox));
        QVERIFY(shown.contains(w.Page0));
        // The page buttons are one group of three, in the window's place of the first.
        QAccessibleInterface* pages = face(w.Page1)->parent();
        QCOMPARE(pages->role(), QAccessible::Grouping);
        QCOMPARE(pages->parent(), window);
        QCOMPARE(window->child(window->indexOfChild(pages)), pages);
        QCOMPARE(pages->childCount(), 3);
        for (TSpeedButton* page : {w.Page1, w.Page2, w.Page3}) {
            QVERIFY(!shown.contains(page));
            QCOMPARE(face(page)->parent(), pages);
            QCOMPARE(pages->child(pages->indexOfChild(face(page))), face(page));
        }
        QCOMPARE(pages->indexOfChild(face(w.Page2)), 1);
        QCOMPARE(face(w.Page0)->parent(), window);
        w.Page3Click();
        shown = children();
        QVERIFY(shown.contains(w.ItemPanel));
        QVERIFY(!shown.contains(w.ListBox));
    }

    void pageButtonsSwitchPagesThroughTheirAction()
    {
        TMainForm& w = *f.form;
        QAccessibleInterface* two = face(w.Page2);
        QCOMPARE(two->role(), QAccessible::RadioButton);
        QVERIFY(face(w.Page1)->state().checked);
        QVERIFY(!two->state().checked);
        for (const QString& action : {QAccessibleActionInterface::pressAction(),
                                      QAccessibleActionInterface::toggleAction()}) {
            w.Page1Click();
            w.Page1->setChecked(true);
            two->actionInterface()->doAction(action);
            QTRY_COMPARE(w.ListBox->Tag, 2);
            QCOMPARE(FormFixture::items(w.ListBox), QStringList{"two"});
            QVERIFY(two->state().checked);
            QVERIFY(!face(w.Page1)->state().checked);
        }
    }

    void tagButtonsAreDescribedByWhatTheyCopy()
    {
        TMainForm& w = *f.form;
        QAccessibleInterface* plain = face(w.SpeedButton7);
        // Nothing ticked: it copies an empty text, and says so.
        QCOMPARE(plain->text(QAccessible::Description), QStringLiteral("空の文字列"));
        w.CheckB->setChecked(true);
        QCOMPARE(plain->text(QAccessible::Description), QStringLiteral("<B></B>"));
        QVERIFY(face(w.SpeedButton3)->text(QAccessible::Description).contains(u'♣'));
        QGuiApplication::clipboard()->setText(QStringLiteral("abc\ndef"));
        QCOMPARE(face(w.SpeedButton8)->text(QAccessible::Description),
                 QStringLiteral("<B>abc</B>"));
        // What the action copies is what the description said.
        const QString said = face(w.SpeedButton4)->text(QAccessible::Description);
        face(w.SpeedButton4)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(FormFixture::clipboard(), said);
    }

    void actionsReturnBeforeADialogOpens()
    {
        TMainForm& w = *f.form;
        int opened = 0;
        TColorDialog::SetHook([&](QColorDialog&) { return ++opened, false; });
        for (QObject* control :
             {static_cast<QObject*>(w.Page0), static_cast<QObject*>(w.PanelColor)}) {
            const int before = opened;
            face(control)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QCOMPARE(opened, before); // the call has returned; the dialog comes after it
            QTRY_COMPARE(opened, before + 1);
        }
        // A menu item's action too: the input dialog opens after the trigger returns.
        bool dialog = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (f.input->isVisible()) {
                dialog = true;
                f.input->done(0);
            }
        });
        poll.start(5);
        w.Add1->trigger();
        QVERIFY(!dialog);
        QTRY_VERIFY(dialog);
    }

    // The colour dialog's grids are named by the colour of the cell with the keys, which
    // changes with each move; Space chooses the colour last named.
    void colourGridSaysTheCellWithTheKeys()
    {
        QStringList names;
        QColor chosen;
        TColorDialog::SetHook([&](QColorDialog& dialog) {
            QList<QWidget*> grids;
            for (QWidget* child : dialog.findChildren<QWidget*>())
                if (qstrcmp(child->metaObject()->className(), "QWellArray") == 0)
                    grids << child;
            if (grids.size() != 2)
                return false;
            QAccessibleInterface* grid = face(grids[0]);
            QObject::connect(&dialog, &QColorDialog::currentColorChanged,
                             [&](const QColor& c) { chosen = c; });
            names << grid->text(QAccessible::Name) << face(grids[1])->text(QAccessible::Name);
            for (Qt::Key move : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down}) {
                QTest::keyClick(grids[0], move);
                names << grid->text(QAccessible::Name);
            }
            QTest::keyClick(grids[0], Qt::Key_Space);
            return false;
        });
        f.form->Page0->click();
        QTRY_COMPARE(names.size(), 5);
        // The cells run down the columns: two columns right and a row down is cell 13.
        const auto hex = [](int i) { return QColorDialog::standardColor(i).name().toUpper(); };
        QCOMPARE(names,
                 QStringList({"Basic colors " + hex(0),
                              "Custom colors " + QColorDialog::customColor(0).name().toUpper(),
                              "Basic colors " + hex(6), "Basic colors " + hex(12),
                              "Basic colors " + hex(13)}));
        QCOMPARE(chosen.name().toUpper(), hex(13));
    }

    // The phrase dialog's field reads as one run of text: a screen reader builds the line from
    // the runs, and Qt's empty ones lose its last character. Edits through it stay one line.
    void phraseFieldReadsWhole()
    {
        TEdit edit;
        edit.setText(QStringLiteral("おはようございます"));
        edit.selectAll();
        QAccessibleInterface* field = face(&edit);
        QAccessibleTextInterface* text = field->textInterface();
        QVERIFY(text);
        QCOMPARE(field->role(), QAccessible::EditableText);
        QVERIFY(field->state().editable);
        QCOMPARE(field->text(QAccessible::Value), edit.text());
        for (int offset : {0, 4, 8}) {
            int start = -1, end = -1;
            text->attributes(offset, &start, &end);
            QCOMPARE(QPair(start, end), QPair(0, 9));
        }
        int start = -1, end = -1;
        QCOMPARE(text->textAtOffset(-2, QAccessible::LineBoundary, &start, &end), edit.text());
        text->selection(0, &start, &end);
        QCOMPARE(QPair(start, end), QPair(0, 9));
        field->editableTextInterface()->insertText(9, QStringLiteral("ね\nsecond line"));
        QCOMPARE(edit.text(), QStringLiteral("おはようございますね"));
    }

    void qtDialogsSpeakTheUsersLanguage()
    {
        QVERIFY2(LoadQtTranslations(*qApp, QLocale(QLocale::Japanese, QLocale::Japan)),
                 "Qt's Japanese translation is missing (package qt6-translations-l10n)");
        QColorDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("色を選択"));
        // The program's own captions stay as they are.
        QCOMPARE(f.form->Add1->text(), QStringLiteral("追加(&A)"));
    }
};

QTEST_MAIN(TestAccess)
#include "test_access.moc"
