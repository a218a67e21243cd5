// Every user can work the window: the keyboard alone reaches and presses every control shown,
// a screen reader finds the window's controls as they are shown and acts through them without
// waiting on a dialog, and Qt's own dialogs speak the user's language.
#include "fixture.h"

#include "platform/edit.h"
#include "platform/speedbutton.h"
#include "platform/spinedit.h"
#include "platform/translations.h"
#include "tags/colorpanel.h"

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
        QCOMPARE(tabCycle(), QList<QWidget*>({w.CheckBox1, w.Page0, w.Page1, w.Page2, w.Page3}));
        w.Page3Click();
        QCOMPARE(tabCycle(),
                 QList<QWidget*>({w.SpinSize,     w.CheckColor,   w.PanelColor,   w.SpeedButton7,
                                  w.CheckB,       w.CheckU,       w.SpeedButton8, w.CheckI,
                                  w.CheckS,       w.SpeedButton1, w.SpeedButton2, w.SpeedButton3,
                                  w.SpeedButton4, w.SpeedButton5, w.SpeedButton6, w.CheckBox1,
                                  w.Page0,        w.Page1,        w.Page2,        w.Page3}));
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
    // filters the application's key presses): Insert and keypad Enter, the keys Orca owns, must
    // reach the list as key presses, not be taken before as shortcuts.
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
                if (key != Qt::Key_Insert && key != Qt::Key_Enter)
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
                QCoreApplication::processEvents(); // the menu item's action is queued
            },
            [](TInputForm& d) { d.Button2->click(); });
        qApp->removeEventFilter(&reader);
        QVERIFY(!opened);
        QCOMPARE(reader.taken, 3);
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

    // The list says which page it shows, and a switch is announced.
    void listNamesItsPage()
    {
        TMainForm& w = *f.form;
        QAccessibleInterface* list = face(w.ListBox);
        QCOMPARE(list->text(QAccessible::Description), QStringLiteral("ページ 1"));
        QTest::keyClick(w.ListBox, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(w.ListBox->Tag, 2);
        QCOMPARE(list->text(QAccessible::Description), QStringLiteral("ページ 2"));
        w.Page1->click();
        QCOMPARE(list->text(QAccessible::Description), QStringLiteral("ページ 1"));
    }

    void shiftF10OpensTheMenu()
    {
        TMainForm& w = *f.form;
        QVERIFY(!w.PopupMenu->isVisible());
        QTest::keyClick(w.ListBox, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(w.PopupMenu->isVisible());
        const auto close = qScopeGuard([&] { w.PopupMenu->close(); });
        // A named menu.
        QAccessibleInterface* menu = face(w.PopupMenu);
        QCOMPARE(menu->role(), QAccessible::PopupMenu);
        QCOMPARE(menu->text(QAccessible::Name), QStringLiteral("登録文字列のメニュー"));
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
                objects << (window->indexOfChild(child) == i ? child->object() : nullptr);
            }
            return objects;
        };
        QList<QObject*> shown = children();
        QVERIFY(!shown.contains(nullptr)); // every child is found at its own index
        for (QObject* hidden :
             {static_cast<QObject*>(w.ListBox1), static_cast<QObject*>(w.ListBox2),
              static_cast<QObject*>(w.ItemPanel)})
            QVERIFY(!shown.contains(hidden));
        QVERIFY(shown.contains(w.ListBox));
        QVERIFY(shown.contains(w.Page0));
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
