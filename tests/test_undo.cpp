// Undo and redo of the phrase lists: every kind of change on either page, by key and by menu,
// saved like any change, and after an outside change still on the same phrase.
#include "fixture.h"

#include "settings/codec.h"
#include "settings/store.h"
#include "widgets/edit.h"

#include <QUndoStack>

namespace {
const QByteArray Pages = "[Tolvaren]\r\nNameCount=4\r\nName1=A\r\nName2=B\r\nName3=C\r\nName4=D\r\n"
                         "NameCount2=3\r\nName2-1=P\r\nName2-2=Q\r\nName2-3=R\r\n";

// One page (1 or 2) as the file holds it.
QStringList savedPage(int page)
{
    QFile file(SettingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodeSettings(SettingsFilePath(), file.readAll()).settings.pages[page - 1];
}
} // namespace

class TestUndo : public QObject {
    Q_OBJECT
    FormFixture f;

    // Keys reach the window's shortcuts while it is the active window (a closed dialog may have
    // left none active here, where no window manager gives it back).
    void keys(const QKeySequence& keys)
    {
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        QTRY_COMPARE(QApplication::activeWindow(), f.form.get()); // where shortcuts look
        QTest::keySequence(f.form.get(), keys);
    }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init()
    {
        HELPER(f.start(Pages));
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    }
    void cleanup() { f.stop(); }

    void undoAndRedo_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("touched"); // the row an undo selects
        QTest::newRow("add, page 1") << 1 << "add" << QStringList{"A", "B", "C", "D", "N"} << -1;
        QTest::newRow("edit, page 1") << 1 << "edit" << QStringList{"A", "N", "C", "D"} << 1;
        QTest::newRow("delete, page 1") << 1 << "delete" << QStringList{"A", "C", "D"} << 1;
        QTest::newRow("drag, page 1") << 1 << "drag" << QStringList{"A", "D", "B", "C"} << 3;
        QTest::newRow("add, page 2") << 2 << "add" << QStringList{"P", "Q", "R", "N"} << -1;
        QTest::newRow("delete, page 2") << 2 << "delete" << QStringList{"P", "R"} << 1;
        QTest::newRow("drag, page 2") << 2 << "drag" << QStringList{"P", "R", "Q"} << 2;
    }

    void undoAndRedo()
    {
        QFETCH(int, page);
        QFETCH(QString, change);
        QFETCH(QStringList, after);
        QFETCH(int, touched);
        TMainForm& w = *f.form;
        if (page == 2)
            w.Page2Click();
        const QStringList before = FormFixture::items(w.ListBox);
        FormFixture::select(w.ListBox, 1);
        if (change == u"add" || change == u"edit") {
            QVERIFY(f.withInputDialog(
                [&] { change == u"add" ? w.ButtonAddClick() : w.ButtonEditClick(); },
                [](TInputForm& d) {
                    d.Edit1->setText(QStringLiteral("N"));
                    d.Button1->click();
                }));
        } else if (change == u"delete") {
            w.ButtonDelClick();
        } else {
            FormFixture::select(w.ListBox, w.ListBox->Count() - 1);
            w.ListBoxDragDrop(w.ListBox, QPoint(5, 13 + 6)); // onto the second row
        }
        QCOMPARE(FormFixture::items(w.ListBox), after);
        QTRY_COMPARE(savedPage(page), after);

        // From the decoration panel: the undo shows the page it changes.
        w.Page3Click();
        HELPER(keys(QKeySequence(QStringLiteral("Ctrl+Z"))));
        QCOMPARE(w.ListBox->Tag, page);
        QVERIFY(w.ListBox->isVisible());
        QCOMPARE(FormFixture::items(w.ListBox), before);
        QCOMPARE(w.ListBox->ItemIndex(), touched);
        QTRY_COMPARE(savedPage(page), before);

        HELPER(keys(QKeySequence(QStringLiteral("Ctrl+Shift+Z"))));
        QCOMPARE(FormFixture::items(w.ListBox), after);
        QTRY_COMPARE(savedPage(page), after);
        HELPER(keys(QKeySequence(QStringLiteral("Ctrl+Z"))));
        QCOMPARE(FormFixture::items(w.ListBox), before);
        HELPER(keys(QKeySequence(QStringLiteral("Ctrl+Y"))));
        QCOMPARE(FormFixture::items(w.ListBox), after);
        QTRY_COMPARE(savedPage(page), after);
        // The other page never moved.
        const QStringList other =
            page == 1 ? QStringList{"P", "Q", "R"} : QStringList{"A", "B", "C", "D"};
        QCOMPARE(savedPage(3 - page), other);
    }

    void menuFollowsTheHistory()
    {
        TMainForm& w = *f.form;
        QVERIFY(!w.Undo1->isEnabled());
        QVERIFY(!w.Redo1->isEnabled());
        FormFixture::select(w.ListBox, 0);
        w.ButtonDelClick();
        QVERIFY(w.Undo1->isEnabled());
        QVERIFY(!w.Redo1->isEnabled());
        w.Undo1->trigger();
        QCOMPARE(FormFixture::items(w.ListBox), QStringList({"A", "B", "C", "D"}));
        QVERIFY(!w.Undo1->isEnabled());
        QVERIFY(w.Redo1->isEnabled());
        w.Redo1->trigger();
        QCOMPARE(FormFixture::items(w.ListBox), QStringList({"B", "C", "D"}));
        // Cancelled changes and a drag that moves nothing leave no step.
        f.answer = QStringLiteral("ｷｬﾝｾﾙ");
        FormFixture::select(w.ListBox, 0);
        w.ButtonDelClick();
        w.ListBoxDragDrop(w.ListBox, QPoint(5, 3));
        QCOMPARE(w.UndoStack()->count(), 1);
    }

    void outsideChangeIsNeverUndone()
    {
        TMainForm& w = *f.form;
        FormFixture::select(w.ListBox, 1);
        w.ButtonDelClick(); // B
        QTRY_COMPARE(savedPage(1), QStringList({"A", "C", "D"}));
        // Another machine adds X at the top and removes D.
        QVERIFY(FormFixture::replaceSettingsFile(
            "[Tolvaren]\r\nNameCount=3\r\nName1=X\r\nName2=A\r\nName3=C\r\n"));
        QTRY_COMPARE(FormFixture::items(w.ListBox), QStringList({"X", "A", "C"}));
        // B comes back after A, where it stood; X stays, D stays gone.
        w.Undo1->trigger();
        QCOMPARE(FormFixture::items(w.ListBox), QStringList({"X", "A", "B", "C"}));
        QTRY_COMPARE(savedPage(1), QStringList({"X", "A", "B", "C"}));
        w.Redo1->trigger();
        QCOMPARE(FormFixture::items(w.ListBox), QStringList({"X", "A", "C"}));
    }

    // With the same text twice, an undo acts on the phrase the merge kept as the user's, not
    // on the copy that happens to stand nearest to where the user's stood before the merge.
    void undoFollowsTheMergedPhrase()
    {
        TMainForm& w = *f.form;
        FormFixture::select(w.ListBox, 0);
        QVERIFY(f.withInputDialog([&] { w.ButtonAddClick(); },
                                  [](TInputForm& d) {
                                      d.Edit1->setText(QStringLiteral("A"));
                                      d.Button1->click();
                                  }));
        QTRY_COMPARE(savedPage(1), QStringList({"A", "B", "C", "D", "A"}));
        // Another machine adds four phrases at the top.
        QVERIFY(FormFixture::replaceSettingsFile(
            "[Tolvaren]\r\nNameCount=9\r\nName1=P\r\nName2=Q\r\nName3=R\r\nName4=S\r\n"
            "Name5=A\r\nName6=B\r\nName7=C\r\nName8=D\r\nName9=A\r\n"));
        QTRY_COMPARE(FormFixture::items(w.ListBox),
                     QStringList({"P", "Q", "R", "S", "A", "B", "C", "D", "A"}));
        w.Undo1->trigger();
        QCOMPARE(FormFixture::items(w.ListBox),
                 QStringList({"P", "Q", "R", "S", "A", "B", "C", "D"}));
        QTRY_COMPARE(savedPage(1), QStringList({"P", "Q", "R", "S", "A", "B", "C", "D"}));
    }

    // A phrase put back after a neighbour that is gone goes where a merge puts it: at the end.
    void undoWithoutItsNeighbourGoesToTheEnd()
    {
        TMainForm& w = *f.form;
        FormFixture::select(w.ListBox, 2);
        w.ButtonDelClick(); // C, after B
        QTRY_COMPARE(savedPage(1), QStringList({"A", "B", "D"}));
        QVERIFY(FormFixture::replaceSettingsFile(
            "[Tolvaren]\r\nNameCount=3\r\nName1=A\r\nName2=D\r\nName3=E\r\n"));
        QTRY_COMPARE(FormFixture::items(w.ListBox), QStringList({"A", "D", "E"}));
        w.Undo1->trigger();
        QCOMPARE(FormFixture::items(w.ListBox), QStringList({"A", "D", "E", "C"}));
    }

    void stepOnAPhraseThatIsGoneIsSkipped()
    {
        TMainForm& w = *f.form;
        FormFixture::select(w.ListBox, 1);
        QVERIFY(f.withInputDialog([&] { w.ButtonEditClick(); },
                                  [](TInputForm& d) {
                                      d.Edit1->setText(QStringLiteral("B2"));
                                      d.Button1->click();
                                  }));
        QTRY_COMPARE(savedPage(1), QStringList({"A", "B2", "C", "D"}));
        QVERIFY(FormFixture::replaceSettingsFile(
            "[Tolvaren]\r\nNameCount=2\r\nName1=A\r\nName2=C\r\n"));
        QTRY_COMPARE(FormFixture::items(w.ListBox), QStringList({"A", "C"}));
        w.Undo1->trigger(); // B2 is gone: nothing to turn back into B
        QCOMPARE(FormFixture::items(w.ListBox), QStringList({"A", "C"}));
        QCOMPARE(f.boxes.size(), 0);
    }
};

QTEST_MAIN(TestUndo)
#include "test_undo.moc"
