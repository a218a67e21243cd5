// Every change on disk at once, through the background save; outside changes to the file come
// back into the window and are never written over.
#include "fixture.h"

#include "settings/inifile.h"
#include "settings/store.h"
#include "tags/colorpanel.h"
#include "widgets/edit.h"
#include "widgets/memo.h"

#include <QCheckBox>
#include <QColorDialog>

namespace {
const QByteArray ABC = "[Tolvaren]\r\nNameCount=3\r\nName1=A\r\nName2=B\r\nName3=C\r\n";

QString savedValue(const QString& key)
{
    return TIniFile(SettingsFilePath()).ReadString(QStringLiteral("Tolvaren"), key, "<none>");
}
} // namespace

// While it lives, the settings folder is a plain file: no save can land.
struct BlockedSaves {
    explicit BlockedSaves(QString folder) : folder(std::move(folder))
    {
        QFile blocker(this->folder);
        ok = QDir(this->folder).removeRecursively() && blocker.open(QIODevice::WriteOnly);
    }
    ~BlockedSaves() { Lift(); }
    BlockedSaves(const BlockedSaves&) = delete;
    BlockedSaves& operator=(const BlockedSaves&) = delete;
    void Lift()
    {
        if (QFileInfo(folder).isFile())
            QFile::remove(folder);
        QDir().mkpath(folder);
    }
    QString folder;
    bool ok = false;
};

class TestDurability : public QObject {
    Q_OBJECT
    FormFixture f;

    // Waits until every save the window has asked for is on disk.
    void settle()
    {
        QCoreApplication::processEvents(); // lets the window gather its changes into one save
        f.form->Store()->Flush();
        QCoreApplication::processEvents(); // and take the store's answer
    }

    // D and E added while no save can land: one error box, both kept in the window.
    void addTwoThatCannotBeSaved()
    {
        f.form->ListBox->Append(QStringLiteral("D"));
        settle();
        f.form->ListBox->Append(QStringLiteral("E"));
        settle();
        QCOMPARE(f.boxes.size(), 1);
    }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init()
    {
        HELPER(f.start(ABC));
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    }
    void cleanup() { f.stop(); }

    void everyChangeIsSaved_data();
    void everyChangeIsSaved();
    void pageTwoIsSavedFromTheVisibleList();
    void ownSavesAreNoOutsideChange();
    void savesLeaveTheListItsOwn();
    void failedBackgroundSaveShowsOneBox();
    void outsideChangeIsShown();
    void outsideChangeWhileEditing();
    void outsideChangeWhileDeleting();
    void lastChangeWins();
    void unsavedChangesMeetAnOutsideChange();
    void closeMergesAVersionNotYetShown();
    void readingBackWritesNothing();
    void conflictCopyFoundAtStartIsMerged();
    void changeAfterTheStartsEarlyReadIsTakenIn();
    void earlyReadOfAnotherFileIsNotTaken();
    void endOfSession_data();
    void endOfSession();
};

void TestDurability::everyChangeIsSaved_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("add") << "add"
                         << "Name4"
                         << "D";
    QTest::newRow("edit") << "edit"
                          << "Name2"
                          << "B2";
    QTest::newRow("delete") << "delete"
                            << "NameCount"
                            << "2";
    QTest::newRow("move") << "move"
                          << "Name1"
                          << "C";
    QTest::newRow("stay on top") << "top"
                                 << "StayOnTop"
                                 << "1";
    QTest::newRow("colour") << "colour"
                            << "ColorDef"
                            << "255";
    QTest::newRow("custom colour") << "colour"
                                   << "Color1"
                                   << "ColorA=123456";
}

void TestDurability::everyChangeIsSaved()
{
    QFETCH(QString, change);
    QFETCH(QString, key);
    QFETCH(QString, value);
    TMainForm& w = *f.form;
    FormFixture::select(w.ListBox, 1);
    if (change == u"add") {
        w.ListBox->Append(QStringLiteral("D"));
    } else if (change == u"edit") {
        const bool shown = f.withInputDialog([&] { w.ButtonEditClick(); },
                                             [](TInputForm& d) {
                                                 d.Edit1->setText(QStringLiteral("B2"));
                                                 d.Button1->click();
                                             });
        QVERIFY(shown);
    } else if (change == u"delete") {
        w.ButtonDelClick();
    } else if (change == u"move") {
        FormFixture::select(w.ListBox, 2);
        w.ListBoxDragDrop(w.ListBox, QPoint(5, 3));
    } else if (change == u"top") {
        w.CheckBox1->click();
    } else if (change == u"colour") {
        TColorDialog::SetHook([](QColorDialog& dialog) {
            dialog.setCurrentColor(QColor(255, 0, 0));
            QColorDialog::setCustomColor(0, QColor(0x56, 0x34, 0x12));
            return true;
        });
        w.Page0Click();
    }
    // On disk without a close, and nothing else changed with it.
    QTRY_COMPARE(savedValue(key), value);
    settle();
    QCOMPARE(savedValue(QStringLiteral("MainFormLeft")), QStringLiteral("200"));
    QVERIFY(w.isVisible());
}

void TestDurability::pageTwoIsSavedFromTheVisibleList()
{
    TMainForm& w = *f.form;
    w.Page2Click();
    w.ListBox->Append(QStringLiteral("two"));
    QTRY_COMPARE(savedValue(QStringLiteral("Name2-1")), QStringLiteral("two"));
    QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("A"));
    // The store list of page 2 still catches up only on a switch or at close.
    QVERIFY(FormFixture::items(w.ListBox2).isEmpty());
}

// A save shares the page's array with the window only while it needs it: the window's next
// change then copies no array of phrases on its thread.
void TestDurability::savesLeaveTheListItsOwn()
{
    TMainForm& w = *f.form;
    QSignalSpy saved(w.Store(), &TSettingsStore::saved);
    w.ListBox->Append(QStringLiteral("D"));
    QVERIFY(saved.wait());
    QTRY_VERIFY(w.ListBox->Items().isDetached());
    w.ListBox->Append(QStringLiteral("E"));
    QVERIFY(saved.wait());
    QTRY_VERIFY(w.ListBox->Items().isDetached());
}

void TestDurability::ownSavesAreNoOutsideChange()
{
    TMainForm& w = *f.form;
    settle(); // the look at the file that follows the load is done
    QSignalSpy checks(w.Store(), &TSettingsStore::checked);
    FormFixture::select(w.ListBox, 2);
    w.ListBox->Append(QStringLiteral("D"));
    settle();
    QTRY_COMPARE(savedValue(QStringLiteral("Name4")), QStringLiteral("D"));
    // Our own rename makes the folder watcher look at the file again: once it has, nothing may
    // have been taken for an outside change (the list read anew, the selection lost).
    QTRY_VERIFY(!checks.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(w.ListBox->ItemIndex(), 2);
    QCOMPARE(FormFixture::items(w.ListBox), QStringList({"A", "B", "C", "D"}));
}

void TestDurability::failedBackgroundSaveShowsOneBox()
{
    TMainForm& w = *f.form;
    BlockedSaves blocked(f.config->filePath(QStringLiteral("tolvaren")));
    QVERIFY(blocked.ok);
    HELPER(addTwoThatCannotBeSaved());
    QCOMPARE(f.boxes.first().text, QStringLiteral("mirvake.ini に書き込めません."));
    QCOMPARE(FormFixture::items(w.ListBox), QStringList({"A", "B", "C", "D", "E"}));

    // Tried again at the next change: once the folder is back, everything lands.
    blocked.Lift();
    w.ListBox->Append(QStringLiteral("F"));
    QTRY_COMPARE(savedValue(QStringLiteral("Name6")), QStringLiteral("F"));
    QCOMPARE(savedValue(QStringLiteral("Name4")), QStringLiteral("D"));
    QCOMPARE(f.boxes.size(), 1);
}

// The start reads the file beside the display's connection; a sync that replaces it before the
// window is made is taken in, not lost to the earlier reading.
void TestDurability::changeAfterTheStartsEarlyReadIsTakenIn()
{
    f.stop();
    f.beforeForm = [] {
        PreloadSettings(SettingsFilePath());
        WaitForSettingsPreload();
        QVERIFY(FormFixture::replaceSettingsFile(
            "[Tolvaren]\r\nNameCount=2\r\nName1=X\r\nName2=Y\r\n"));
    };
    auto forget = qScopeGuard([this] { f.beforeForm = {}; });
    HELPER(f.start(ABC));
    TMainForm& w = *f.form;
    QCOMPARE(FormFixture::items(w.ListBox), QStringList({"A", "B", "C"})); // as read early
    w.show();
    QTRY_COMPARE(FormFixture::items(w.ListBox), QStringList({"X", "Y"}));
    w.ListBox->Append(QStringLiteral("Z"));
    QVERIFY(w.close());
    QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("X"));
    QCOMPARE(savedValue(QStringLiteral("Name3")), QStringLiteral("Z"));
}

// An early reading is taken only by a store of the same file.
void TestDurability::earlyReadOfAnotherFileIsNotTaken()
{
    f.stop();
    QTemporaryDir other;
    const QString elsewhere = other.filePath(QStringLiteral("mirvake.ini"));
    QFile file(elsewhere);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Tolvaren]\r\nNameCount=1\r\nName1=elsewhere\r\n");
    file.close();
    f.beforeForm = [&] { PreloadSettings(elsewhere); };
    auto forget = qScopeGuard([this] { f.beforeForm = {}; });
    HELPER(f.start(ABC));
    QCOMPARE(FormFixture::items(f.form->ListBox), QStringList({"A", "B", "C"}));
}

void TestDurability::outsideChangeIsShown()
{
    TMainForm& w = *f.form;
    QVERIFY(FormFixture::replaceSettingsFile(
        "[Tolvaren]\r\nNameCount=2\r\nName1=X\r\nName2=Y\r\nNameCount2=1\r\nName2-1=Z\r\n"
        "StayOnTop=1\r\nColorDef=255\r\n"));
    QTRY_COMPARE(FormFixture::items(w.ListBox), QStringList({"X", "Y"}));
    QCOMPARE(FormFixture::items(w.ListBox2), QStringList({"Z"}));
    QVERIFY(w.CheckBox1->isChecked());
    QCOMPARE(w.PanelColor->Caption(), QStringLiteral("FF0000"));
    // The next change builds on what the file said, not on the older lists.
    w.ListBox->Append(QStringLiteral("W"));
    QTRY_COMPARE(savedValue(QStringLiteral("Name3")), QStringLiteral("W"));
    QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("X"));
    QVERIFY(w.close());
    QCOMPARE(savedValue(QStringLiteral("Name2-1")), QStringLiteral("Z"));
}

void TestDurability::outsideChangeWhileEditing()
{
    TMainForm& w = *f.form;
    FormFixture::select(w.ListBox, 1);
    const bool shown = f.withInputDialog(
        [&] { w.ButtonEditClick(); },
        [&](TInputForm& d) {
            // While the user types, a sync tool brings a new list that still holds B.
            QVERIFY(FormFixture::replaceSettingsFile(
                "[Tolvaren]\r\nNameCount=3\r\nName1=X\r\nName2=Y\r\nName3=B\r\n"));
            QTRY_COMPARE(FormFixture::items(w.ListBox), QStringList({"X", "Y", "B"}));
            d.Edit1->setText(QStringLiteral("B2"));
            d.Button1->click();
        });
    QVERIFY(shown);
    if (QTest::currentTestFailed())
        return;
    // Both changes kept: the outside list, with the edit on the phrase it was made for.
    QCOMPARE(FormFixture::items(w.ListBox), QStringList({"X", "Y", "B2"}));
    QTRY_COMPARE(savedValue(QStringLiteral("Name3")), QStringLiteral("B2"));
    QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("X"));
}

void TestDurability::outsideChangeWhileDeleting()
{
    TMainForm& w = *f.form;
    FormFixture::select(w.ListBox, 1);
    SetMessageBoxHook([&](QMessageBox& box) -> QAbstractButton* {
        if (!FormFixture::replaceSettingsFile(
                "[Tolvaren]\r\nNameCount=3\r\nName1=B\r\nName2=Y\r\nName3=Z\r\n"))
            return nullptr;
        if (!QTest::qWaitFor([&] { return w.ListBox->Count() == 3 && w.ListBox->At(0) == "B"; }))
            return nullptr;
        return box.buttons().first(); // OK
    });
    w.ButtonDelClick();
    QCOMPARE(FormFixture::items(w.ListBox), QStringList({"Y", "Z"}));
    QTRY_COMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("2"));
    QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("Y"));
}

void TestDurability::lastChangeWins()
{
    TMainForm& w = *f.form;
    for (int i = 0; i < 50; ++i) {
        w.ListBox->Append(QString::number(i));
        QCoreApplication::processEvents();
    }
    settle();
    QCOMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("53"));
    QCOMPARE(savedValue(QStringLiteral("Name53")), QStringLiteral("49"));
}

void TestDurability::unsavedChangesMeetAnOutsideChange()
{
    // The disk refuses two changes; then a sync tool brings a version with a phrase of its own.
    TMainForm& w = *f.form;
    BlockedSaves blocked(f.config->filePath(QStringLiteral("tolvaren")));
    QVERIFY(blocked.ok);
    HELPER(addTwoThatCannotBeSaved());
    blocked.Lift();
    QVERIFY(FormFixture::replaceSettingsFile(
        "[Tolvaren]\r\nNameCount=4\r\nName1=A\r\nName2=B\r\nName3=C\r\nName4=X\r\n"));
    // Both sides' phrases, shown and on disk.
    const QStringList merged{"A", "B", "C", "D", "E", "X"};
    QTRY_COMPARE(FormFixture::items(w.ListBox), merged);
    QTRY_COMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("6"));
    QVERIFY(w.close());
    QStringList saved;
    for (int i = 1; i <= 6; ++i)
        saved << savedValue(QStringLiteral("Name%1").arg(i));
    QCOMPARE(saved, merged);
}

void TestDurability::closeMergesAVersionNotYetShown()
{
    // The store has found an outside version, but the window has not taken it in yet when the
    // close saves: the close merges it instead of writing the older lists over it.
    TMainForm& w = *f.form;
    settle();
    QVERIFY(FormFixture::replaceSettingsFile(
        "[Tolvaren]\r\nNameCount=4\r\nName1=A\r\nName2=B\r\nName3=C\r\nName4=X\r\n"));
    w.ListBox->Append(QStringLiteral("mine"));
    QCoreApplication::processEvents(); // the change's save goes to the store, which finds X
    w.Store()->Flush();
    QCOMPARE(FormFixture::items(w.ListBox), QStringList({"A", "B", "C", "mine"}));
    QVERIFY(w.close());
    QCOMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("5"));
    QStringList saved;
    for (int i = 1; i <= 5; ++i)
        saved << savedValue(QStringLiteral("Name%1").arg(i));
    QCOMPARE(saved, QStringList({"A", "B", "C", "mine", "X"}));
}

void TestDurability::readingBackWritesNothing()
{
    // Another machine's version differs in its phrases and in the window's place and size: it
    // is shown, and the file is left exactly as that machine wrote it.
    TMainForm& w = *f.form;
    settle();
    QSignalSpy saves(w.Store(), &TSettingsStore::saved);
    const QByteArray theirs = "[Tolvaren]\r\nMainFormLeft=600\r\nMainFormTop=500\r\n"
                              "MainFormWidth=300\r\nMainFormHeight=300\r\nNameCount=1\r\n"
                              "Name1=theirs\r\n";
    QVERIFY(FormFixture::replaceSettingsFile(theirs));
    QTRY_COMPARE(FormFixture::items(w.ListBox), QStringList{"theirs"});
    settle();
    QCOMPARE(saves.size(), 0);
    QCOMPARE(f.settingsFile(), theirs);
    QCOMPARE(w.pos(), QPoint(200, 110)); // the window stays where it is
}

void TestDurability::conflictCopyFoundAtStartIsMerged()
{
    // A sync engine left a conflict copy while the program was not running.
    const QString name = QStringLiteral("mirvake.sync-conflict-20261214-120000-ABCDEFG.ini");
    HELPER(
        f.start(ABC, {{name, "[Tolvaren]\r\nNameCount=2\r\nName1=A\r\nName2=from the copy\r\n"}}));
    const QString copy = f.config->filePath(QStringLiteral("tolvaren/") + name);
    QTRY_COMPARE(FormFixture::items(f.form->ListBox),
                 QStringList({"A", "from the copy", "B", "C"}));
    QTRY_VERIFY(!QFile::exists(copy));
    QCOMPARE(savedValue(QStringLiteral("Name2")), QStringLiteral("from the copy"));
}

void TestDurability::endOfSession_data()
{
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<bool>("userCanBeAsked");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("saved") << false << true << 0 << false;
    QTest::newRow("failed, the user can be asked: box, logout cancelled")
        << true << true << 1 << true;
    QTest::newRow("failed, nobody to ask: reported only") << true << false << 0 << false;
}

void TestDurability::endOfSession()
{
    QFETCH(bool, saveFails);
    QFETCH(bool, userCanBeAsked);
    QFETCH(int, boxes);
    QFETCH(bool, cancelled);
    struct Session : TSessionEnd {
        bool allows = false;
        bool cancelled = false;
        bool released = false;
        bool AllowsInteraction() override { return allows; }
        void Cancel() override { cancelled = true; }
        void Release() override { released = true; }
    } session;
    session.allows = userCanBeAsked;
    TMainForm& w = *f.form;
    settle();
    std::optional<BlockedSaves> blocked;
    if (saveFails) {
        blocked.emplace(f.config->filePath(QStringLiteral("tolvaren")));
        QVERIFY(blocked->ok);
    }
    w.Page2Click();
    w.ListBox->Append(QStringLiteral("two"));
    w.SaveForSession(session);
    QCOMPARE(f.boxes.size(), boxes);
    QCOMPARE(session.cancelled, cancelled);
    QCOMPARE(session.released, cancelled);
    // A logout may yet be cancelled: the window stays and goes on saving every change.
    QVERIFY(w.isVisible());
    if (saveFails)
        return;
    QCOMPARE(savedValue(QStringLiteral("Name2-1")), QStringLiteral("two"));
    w.ListBox->Append(QStringLiteral("after"));
    QTRY_COMPARE(savedValue(QStringLiteral("Name2-2")), QStringLiteral("after"));
}

QTEST_MAIN(TestDurability)
#include "test_durability.moc"
