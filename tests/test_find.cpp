// The find field: what a find text finds (case, width, kana), the keys in the field and in the
// narrowed list acting on the page's own phrases, and the page given back whole on Escape.
#include "fixture.h"

#include "phrases/findtext.h"
#include "settings/codec.h"
#include "settings/store.h"
#include "widgets/edit.h"

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QUndoStack>

namespace {
QByteArray pages(const QStringList& page1, const QStringList& page2 = {})
{
    QByteArray file = "[Tolvaren]\r\nNameCount=" + QByteArray::number(page1.size()) + "\r\n";
    for (int i = 0; i < page1.size(); ++i)
        file += "Name" + QByteArray::number(i + 1) + "=\"" + page1[i].toUtf8() + "\"\r\n";
    file += "NameCount2=" + QByteArray::number(page2.size()) + "\r\n";
    for (int i = 0; i < page2.size(); ++i)
        file += "Name2-" + QByteArray::number(i + 1) + "=\"" + page2[i].toUtf8() + "\"\r\n";
    return file;
}

QStringList shown(const TListBox* list)
{
    QStringList rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        rows << list->model()->index(row, 0).data().toString();
    return rows;
}

// Types `text` as key presses, each with its character (an input method's commit for kana).
void type(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget,
                            c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown,
                            QString(c), Qt::NoModifier);
}

QStringList savedPage1()
{
    QFile file(SettingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodeSettings(SettingsFilePath(), file.readAll()).settings.pages[0];
}
} // namespace

class TestFind : public QObject {
    Q_OBJECT
    FormFixture f;

    void startWith(const QStringList& page1, const QStringList& page2 = {})
    {
        HELPER(f.start(pages(page1, page2)));
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        QTRY_COMPARE(QApplication::activeWindow(), f.form.get()); // where shortcuts look
    }

    // Ctrl+F, then the text typed as keys.
    void find(const QString& text)
    {
        QTest::keySequence(f.form.get(), QKeySequence::Find);
        QVERIFY(f.form->FindEdit && f.form->FindEdit->isVisible());
        QTRY_VERIFY(f.form->FindEdit->hasFocus());
        type(f.form->FindEdit, text);
    }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void cleanup() { f.stop(); }

    void finds_data();
    void finds();
    void keysActOnThePhraseItself();
    void returnCopiesTheFirstMatchAndEscapeGivesThePageBack();
    void pagesSwitchWithTheTextKept();
    void nothingFoundIsShownAndSaid();
    void longPageIsLookedThroughInSlices();
    void lengthenedTextAfterAChange();
    void nothingIsSaved();
    void lookingWritesNothing();
    void outsideChangeKeepsTheMatch_data();
    void outsideChangeKeepsTheMatch();
};

void TestFind::finds_data()
{
    QTest::addColumn<QStringList>("phrases");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    const QStringList kana{"よろしく", "ヨロシク", "ﾖﾛｼｸ", "おはよう"};
    QTest::newRow("hiragana finds every kana") << kana << "よろしく" << kana.mid(0, 3);
    QTest::newRow("katakana") << kana << "ロシ" << kana.mid(0, 3);
    QTest::newRow("half-width kana") << kana << "ﾖﾛ" << kana.mid(0, 3);
    QTest::newRow("voiced half-width")
        << QStringList{"ガンバ", "ｶﾞﾝﾊﾞ", "かんは"} << "がんば" << QStringList{"ガンバ", "ｶﾞﾝﾊﾞ"};
    QTest::newRow("case") << QStringList{"hello", "Hello World", "help"} << "HELLO"
                          << QStringList{"hello", "Hello World"};
    QTest::newRow("full-width letters")
        << QStringList{"ＡＢＣ", "abc", "abd"} << "ａｂｃ" << QStringList{"ＡＢＣ", "abc"};
    QTest::newRow("nothing") << kana << "xyz" << QStringList{};
    QTest::newRow("a whole phrase")
        << QStringList{"お疲れ様です", "お疲れ"} << "お疲れ様です" << QStringList{"お疲れ様です"};
    QTest::newRow("blank inside") << QStringList{"good morning", "goodmorning"} << "d m"
                                  << QStringList{"good morning"};
    QTest::newRow("ideographic space is a blank")
        << QStringList{"また　明日", "また明日", "また 明日"} << "また　"
        << QStringList{"また　明日", "また 明日"};
    QTest::newRow("leading blank kept")
        << QStringList{" x", "x", "a x"} << " x" << QStringList{" x", "a x"};
}

void TestFind::finds()
{
    QFETCH(QStringList, phrases);
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    HELPER(startWith(phrases));
    HELPER(find(query));
    QCOMPARE(shown(f.form->ListBox), found);
    // The rows are the page's own phrases: indices still those of the whole page.
    QCOMPARE(f.form->ListBox->Items(), phrases);
}

void TestFind::keysActOnThePhraseItself()
{
    HELPER(startWith({"a1", "b", "a2", "c", "a3"}));
    TMainForm& w = *f.form;
    HELPER(find(QStringLiteral("a")));
    QCOMPARE(shown(w.ListBox), QStringList({"a1", "a2", "a3"}));
    QTest::keyClick(w.FindEdit, Qt::Key_Down);
    QVERIFY(w.ListBox->hasFocus());
    QCOMPARE(w.ListBox->ItemIndex(), 0);
    QTest::keyClick(w.ListBox, Qt::Key_Down);
    QCOMPARE(w.ListBox->FocusIndex(), 2);

    // F2 edits "a2", the page's third phrase, with only the focus on it.
    w.ListBox->selectionModel()->clearSelection();
    QString offered;
    QVERIFY(f.withInputDialog(
        [&] {
            QTest::keyClick(w.ListBox, Qt::Key_F2);
            QVERIFY(QTest::qWaitFor([&] { return !offered.isNull(); })); // the action is queued
        },
        [&](TInputForm& d) {
            offered = d.Edit1->text();
            d.Edit1->setText(QStringLiteral("a2x"));
            d.Button1->click();
        }));
    QCOMPARE(offered, QStringLiteral("a2"));
    QTRY_COMPARE(w.ListBox->Items(), QStringList({"a1", "b", "a2x", "c", "a3"}));
    QCOMPARE(shown(w.ListBox), QStringList({"a1", "a2x", "a3"}));

    // Delete on "a3", then Ctrl+C on "a1": each on its own phrase.
    w.activateWindow(); // the closed dialog may have left no window active here
    QTRY_COMPARE(QApplication::activeWindow(), &w);
    w.ListBox->Select(4);
    QTest::keyClick(w.ListBox, Qt::Key_Delete);
    QTRY_COMPARE(w.ListBox->Items(), QStringList({"a1", "b", "a2x", "c"}));
    QCOMPARE(shown(w.ListBox), QStringList({"a1", "a2x"}));
    QTRY_COMPARE(savedPage1(), QStringList({"a1", "b", "a2x", "c"}));
    w.ListBox->Select(0);
    QTest::keySequence(w.ListBox, QKeySequence::Copy);
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("a1"));

    // Undo puts "a3" back at its place in the page.
    w.UndoStack()->undo();
    QCOMPARE(w.ListBox->Items(), QStringList({"a1", "b", "a2x", "c", "a3"}));
    QTRY_COMPARE(savedPage1(), QStringList({"a1", "b", "a2x", "c", "a3"}));
}

void TestFind::returnCopiesTheFirstMatchAndEscapeGivesThePageBack()
{
    QStringList page;
    for (int i = 0; i < 60; ++i)
        page << QStringLiteral("phrase %1").arg(i);
    page << QStringLiteral("ありがとう");
    HELPER(startWith(page));
    TMainForm& w = *f.form;
    const QRect whole = w.ListBox->geometry();
    HELPER(find(QStringLiteral("アリガ")));
    QVERIFY(w.ListBox->geometry().top() >= w.FindEdit->geometry().bottom());
    QCOMPARE(w.ListBox->geometry().bottom(), whole.bottom());
    QTest::keyClick(w.FindEdit, Qt::Key_Return);
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("ありがとう"));
    QVERIFY(w.FindEdit->hasFocus());

    QTest::keyClick(w.FindEdit, Qt::Key_Escape);
    QVERIFY(!w.FindEdit->isVisible());
    QVERIFY(w.ListBox->hasFocus());
    QCOMPARE(w.ListBox->geometry(), whole);
    QCOMPARE(w.ListBox->model()->rowCount(), page.size());
    QCOMPARE(w.ListBox->ItemIndex(), 60);
    const QRect row = w.ListBox->visualRect(w.ListBox->currentIndex());
    QVERIFY(w.ListBox->viewport()->rect().contains(row));

    // Opened again: the field is empty, and Ctrl+F in it selects its text.
    HELPER(find(QStringLiteral("phrase 1")));
    QCOMPARE(w.ListBox->model()->rowCount(), 11);
    QTest::keySequence(&w, QKeySequence::Find);
    QCOMPARE(w.FindEdit->selectedText(), QStringLiteral("phrase 1"));
}

void TestFind::pagesSwitchWithTheTextKept()
{
    HELPER(startWith({"one", "two"}, {"twenty", "three", "two two"}));
    TMainForm& w = *f.form;
    HELPER(find(QStringLiteral("tw")));
    QCOMPARE(shown(w.ListBox), QStringList({"two"}));
    QTest::keySequence(w.FindEdit, QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    QCOMPARE(w.ListBox->Tag, 2);
    QCOMPARE(shown(w.ListBox), QStringList({"twenty", "two two"}));
    QCOMPARE(w.FindEdit->text(), QStringLiteral("tw"));
    QVERIFY(w.FindEdit->hasFocus());
    QCOMPARE(w.FindStatus->text(), QStringLiteral("2 件"));

    // The decoration panel holds no phrases: the field goes and comes back with the list.
    QTest::keySequence(w.FindEdit, QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    QVERIFY(!w.FindEdit->isVisible());
    QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    QCOMPARE(w.ListBox->Tag, 1);
    QVERIFY(w.FindEdit->isVisible());
    QCOMPARE(shown(w.ListBox), QStringList({"two"}));
    // The store lists hold whole pages.
    QCOMPARE(w.ListBox2->Items(), QStringList({"twenty", "three", "two two"}));
}

void TestFind::nothingFoundIsShownAndSaid()
{
    HELPER(startWith({"abc", "abd"}));
    TMainForm& w = *f.form;
    HELPER(find(QStringLiteral("ab")));
    QCOMPARE(w.FindStatus->text(), QStringLiteral("2 件"));
    type(w.FindEdit, QStringLiteral("x"));
    QCOMPARE(w.FindStatus->text(), QStringLiteral("見つかりません"));
    QVERIFY(w.FindStatus->isVisible());
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(w.FindEdit);
    QVERIFY(field);
    QCOMPARE(field->text(QAccessible::Name), QStringLiteral("検索"));
    QCOMPARE(field->text(QAccessible::Description), QStringLiteral("見つかりません"));
    // Return with nothing found copies nothing.
    QTest::keyClick(w.FindEdit, Qt::Key_Return);
    QCOMPARE(FormFixture::clipboard(), QStringLiteral("before"));
    QTest::keyClick(w.FindEdit, Qt::Key_Backspace);
    QCOMPARE(field->text(QAccessible::Description), QStringLiteral("2 件"));
}

void TestFind::longPageIsLookedThroughInSlices()
{
    QStringList page;
    for (int i = 0; i < 200000; ++i)
        page << QStringLiteral("ﾌﾚｰｽﾞ %1").arg(i);
    HELPER(f.start());
    TMainForm& w = *f.form;
    w.ListBox->Assign(page);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.OpenFind();
    QSignalSpy done(w.ListBox, &TListBox::FindDone);
    w.FindEdit->setText(QStringLiteral("ふれーず 1999"));
    // Too many phrases for one slice: the rows follow once every phrase was looked at.
    QVERIFY(done.isEmpty());
    // A phrase deleted meanwhile moves the places still to look at.
    w.ListBox->Delete(0);
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(done.first().first().toInt(), 111); // 1999, 19990.., 199900..
    QCOMPARE(shown(w.ListBox).first(), QStringLiteral("ﾌﾚｰｽﾞ 1999"));
    QCOMPARE(w.ListBox->FirstShown(), 1998);
    // A longer text looks only at those.
    w.FindEdit->setText(QStringLiteral("ふれーず 19995"));
    QCOMPARE(done.size(), 2);
    QCOMPARE(done.last().first().toInt(), 11);
    QCOMPARE(shown(w.ListBox).first(), QStringLiteral("ﾌﾚｰｽﾞ 19995"));
}

// A text that lengthens the last one is looked for among the phrases shown, as they stand after
// a change made meanwhile.
void TestFind::lengthenedTextAfterAChange()
{
    HELPER(startWith({"x", "ab1", "y", "ab2"}));
    TMainForm& w = *f.form;
    HELPER(find(QStringLiteral("ab")));
    w.ListBox->Delete(0); // "x": the places behind it move
    w.ListBox->Insert(1, QStringLiteral("ab3"));
    QCOMPARE(shown(w.ListBox), QStringList({"ab1", "ab3", "ab2"}));
    type(w.FindEdit, QStringLiteral("1"));
    QCOMPARE(shown(w.ListBox), QStringList({"ab1"}));
    QCOMPARE(w.ListBox->FirstShown(), 0);
    QTest::keyClick(w.FindEdit, Qt::Key_Backspace);
    type(w.FindEdit, QStringLiteral("3"));
    QCOMPARE(shown(w.ListBox), QStringList({"ab3"}));
    QCOMPARE(w.ListBox->FirstShown(), 1);
}

void TestFind::nothingIsSaved()
{
    HELPER(startWith({"abc", "abd"}));
    TMainForm& w = *f.form;
    HELPER(find(QStringLiteral("abd")));
    QTest::keyClick(w.FindEdit, Qt::Key_Escape);
    // A change of the user's is saved: the file then holds it and nothing of the find.
    w.ListBox->Select(0);
    QVERIFY(f.withInputDialog([&] { w.ButtonAddClick(); },
                              [](TInputForm& d) {
                                  d.Edit1->setText(QStringLiteral("new"));
                                  d.Button1->click();
                              }));
    QTRY_COMPARE(savedPage1(), QStringList({"abc", "abd", "new"}));
    // The find text is in the file only as the phrase it is.
    const QByteArray file = f.settingsFile();
    QCOMPARE(file.count("abd"), 1);
    QVERIFY2(file.contains("\nName2=\"abd\"\r\n"), file);
}

// Showing a page, finding and widening the list are no changes: the file is not written, so a
// figure another machine wrote there stays.
void TestFind::lookingWritesNothing()
{
    HELPER(f.start(pages({"abc", "abd"}, {"x"}) + "MainFormLeft=777\r\n"));
    f.form->show();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    TMainForm& w = *f.form;
    const QByteArray before = f.settingsFile();
    QSignalSpy saves(w.Store(), &TSettingsStore::saved);
    w.Page2Click();
    w.Page1Click();
    QTRY_COMPARE(QApplication::activeWindow(), f.form.get());
    HELPER(find(QStringLiteral("abd")));
    QTRY_COMPARE(shown(w.ListBox), QStringList({"abd"}));
    QTest::keyClick(w.FindEdit, Qt::Key_Escape);
    QTRY_COMPARE(shown(w.ListBox), QStringList({"abc", "abd"}));
    QCoreApplication::processEvents(); // a save asked for would be on its way now
    w.Store()->Flush();
    QCOMPARE(saves.size(), 0);
    QCOMPARE(f.settingsFile(), before);
}

// A change from outside gives the list anew while the find narrows it: the keys stay on the
// phrase they were on, whether the page is looked through at once or in slices.
void TestFind::outsideChangeKeepsTheMatch_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("a short page") << 50;
    QTest::newRow("20,000 phrases") << 20000;
    QTest::newRow("200,000 phrases: always in slices") << 200000;
}

void TestFind::outsideChangeKeepsTheMatch()
{
    QFETCH(int, size);
    QStringList page;
    for (int i = 0; i < size; ++i)
        page << (i == size / 3   ? QStringLiteral("needle one")
                 : i == size / 2 ? QStringLiteral("needle two")
                                 : QStringLiteral("hay %1").arg(i));
    HELPER(startWith(page));
    TMainForm& w = *f.form;
    HELPER(find(QStringLiteral("needle")));
    QTRY_COMPARE(shown(w.ListBox), QStringList({"needle one", "needle two"}));
    QTest::keyClick(w.FindEdit, Qt::Key_Down);
    QTest::keyClick(w.ListBox, Qt::Key_Down);
    QCOMPARE(w.ListBox->ItemIndex(), size / 2);
    // Another machine adds a phrase at the top.
    QSignalSpy done(w.ListBox, &TListBox::FindDone);
    QVERIFY(FormFixture::replaceSettingsFile(pages(QStringList{"new"} + page)));
    QTRY_COMPARE(w.ListBox->Count(), size + 1);
    QTRY_COMPARE(shown(w.ListBox), QStringList({"needle one", "needle two"}));
    QCOMPARE(w.ListBox->ItemIndex(), size / 2 + 1);
    QCOMPARE(w.ListBox->FocusIndex(), size / 2 + 1);
    QTest::keyClick(w.ListBox, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("needle two"));
}

QTEST_MAIN(TestFind)
#include "test_find.moc"
