// The settings load at start and the save at close.
#include "fixture.h"

#include "settings/inifile.h"
#include "settings/store.h"
#include "tags/colorpanel.h"
#include "widgets/memo.h"
#include "widgets/speedbutton.h"

#include <QCheckBox>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A missing fixture ends the whole run through qFatal. An empty result would instead let a test go
// on and compare against nothing.
QByteArray fixture(const QString& name)
{
    // The macro has to be a string literal, since it is joined to "/" at compile time.
    QFile file(QStringLiteral(TOLVAREN_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The names in a folder as the file system keeps them, which QDir leaves out where they are not
// UTF-8.
QList<QByteArray> entries(const QByteArray& folder)
{
    QList<QByteArray> names;
    // A folder that cannot be opened gives an empty list, so a comparison with an expected name
    // fails rather than crashes.
    if (DIR* dir = ::opendir(folder.constData())) {
        // The entry belongs to the directory stream and may be overwritten by the next readdir, so
        // each name is copied into its own QByteArray.
        while (const dirent* entry = ::readdir(dir))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// Takes the path as bytes, so it reaches names that are not UTF-8. FTW_DEPTH hands over a folder
// after its contents, because remove() fails on a folder that still holds something. FTW_PHYS
// keeps the walk from following symbolic links out of the tree.
void removeTree(const QByteArray& folder)
{
    ::nftw(
        folder.constData(),
        [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// The sixteen colour lines of a file saved with no custom colours, Color1="" to Color16="", in
// number order and with CRLF ends.
QByteArray emptyColours()
{
    QByteArray lines;
    for (int i = 1; i <= 16; ++i)
        lines += "Color" + QByteArray::number(i) + "=\"\"\r\n";
    return lines;
}
} // namespace

// The tests share one fixture. init() starts a window with no settings file before each test or
// data row, and cleanup() stops it. A test that needs a certain file calls f.start() again with
// the contents, and most then close the window and look at what was saved.
class TestSettings : public QObject {
    Q_OBJECT
    FormFixture f;

    // Built anew from the path at each call, so the checks go by the file and not by what the
    // window holds.
    TIniFile saved() const { return TIniFile(SettingsFilePath()); }
    QString savedValue(const QString& key) const
    {
        return saved().ReadString(QStringLiteral("Tolvaren"), key, QStringLiteral("<none>"));
    }

private slots:
    // The tests close the last window and go on. By default Qt would take that as the moment to
    // quit the application.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void firstSaveWritesKeysInOrder();
    void loadsExampleFile();
    void loadsShiftJisFile();
    void phrasesRoundTrip();
    void shrinkingListRemovesOldKeys();
    void counts_data();
    void counts();
    void stayOnTopFlag_data();
    void stayOnTopFlag();
    void pasteAfterCopyOption();
    void closeOnPage2AndOnPanel();
    void colourLinesNeedColor1();
    void missingColourLetterIsAppendedButNotSaved();
    void geometryRoundTrips();
    void failedSaveKeepsWindowOpen();
    void hostileFilesLoseNothing_data();
    void hostileFilesLoseNothing();
    void folderNamedInAnotherEncoding_data();
    void folderNamedInAnotherEncoding();
};

// Compares the whole file byte by byte, which fixes key order, line ends and quoting together.
// PasteAfterCopy is not among the keys, as the option was never on.
void TestSettings::firstSaveWritesKeysInOrder()
{
    // Holds only because init() started without contents. With a file already there, the save
    // would be an update and not a first write.
    QVERIFY(!QFile::exists(SettingsFilePath()));
    QVERIFY(f.form->close());
    const QByteArray expected = "[Tolvaren]\r\nMainFormLeft=200\r\nMainFormTop=110\r\n"
                                "MainFormWidth=200\r\nMainFormHeight=148\r\nNameCount=0\r\n"
                                "NameCount2=0\r\nStayOnTop=0\r\n" +
                                emptyColours() + "ColorDef=0\r\n";
    QCOMPARE(f.settingsFile(), expected);
}

void TestSettings::loadsExampleFile()
{
    HELPER(f.start(fixture(QStringLiteral("example.ini"))));
    TMainForm& w = *f.form;
    QCOMPARE(FormFixture::items(w.ListBox),
             QStringList({"hello", "  two blanks each side  ", "\"quoted\""}));
    // After the load ListBox shows page 1: it has the same items as ListBox1 and its Tag is 1,
    // while ListBox2 has page 2.
    QCOMPARE(FormFixture::items(w.ListBox1), FormFixture::items(w.ListBox));
    QCOMPARE(FormFixture::items(w.ListBox2), QStringList{"お疲れさまです"});
    QCOMPARE(w.ListBox->ItemIndex(), -1);
    QCOMPARE(w.ListBox->Tag, 1);
    QVERIFY(w.CheckBox1->isChecked());
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    // The number keeps red in its lowest byte while the caption puts red first: 255 is 0x0000FF,
    // shown as FF0000.
    QCOMPARE(w.PanelColor->Color(), 255);
    QCOMPARE(w.PanelColor->Caption(), QStringLiteral("FF0000"));
    QCOMPARE(w.ColorDialog->Color, 255);
    QCOMPARE(w.ColorBuffer->Lines.size(), 16);
    QCOMPARE(w.ColorDialog->CustomColors.first(), QStringLiteral("ColorA=0000FF"));
    QCOMPARE(w.pos(), QPoint(412, 96));
    // Unframed here, so the outer size is the client size.
    QCOMPARE(w.frameGeometry().size(), QSize(208, 175));
    // Closing without touching anything writes the same file back.
    QVERIFY(w.close());
    QCOMPARE(f.settingsFile(), fixture(QStringLiteral("example.ini")));
}

// The phrases are read from Shift_JIS but saved as UTF-8: the bytes looked for after the close are
// those of the UTF-8 literal in this source.
void TestSettings::loadsShiftJisFile()
{
    HELPER(f.start(fixture(QStringLiteral("shiftjis.ini"))));
    QCOMPARE(FormFixture::items(f.form->ListBox),
             QStringList({"お疲れさまです", "ﾃｽﾄ　全角スペース"}));
    // ① and ② are in the Windows code page 932 but not in the plain Shift_JIS standard, so a
    // decoder for the plain set would fail here.
    QCOMPARE(FormFixture::items(f.form->ListBox2), QStringList{"①～②"});
    QVERIFY(f.form->close());
    QVERIFY(f.settingsFile().contains("Name1=\"お疲れさまです\"\r\n"));
    QVERIFY(f.settingsFile().startsWith("; settings copied"));
}

void TestSettings::phrasesRoundTrip()
{
    // Each phrase is a case that could be lost on the way: outer blanks, quotes of its own, an
    // empty phrase, single quotes, text that looks like a page 2 key, and a line of 15000 bytes in
    // UTF-8 (5000 characters of three bytes).
    const QStringList page1{"  blanks  ", "\"quoted\"",         "",
                            "'single'",   "Name2-1 look-alike", QString(5000, u'長')};
    const QStringList page2{"second page"};
    f.form->ListBox->Assign(page1);
    f.form->ListBox2->Assign(page2);
    QVERIFY(f.form->close());
    QCOMPARE(savedValue(QStringLiteral("Name3")), QString());
    QVERIFY(f.settingsFile().contains("Name3=\"\"\r\n"));
    // Saving puts one pair of quotes around the phrase's own pair. Reading must take off just the
    // outer one, or "quoted" would come back bare.
    QVERIFY(f.settingsFile().contains("Name2=\"\"quoted\"\"\r\n"));
    const QByteArray file = f.settingsFile();
    HELPER(f.start(file));
    QCOMPARE(FormFixture::items(f.form->ListBox), page1);
    QCOMPARE(FormFixture::items(f.form->ListBox2), page2);
}

void TestSettings::shrinkingListRemovesOldKeys()
{
    // Keys above the count (one left by hand, too) go; every other line stays as it was.
    HELPER(f.start("; mine\r\n[Tolvaren]\r\nNameCount=5\r\nName1=1\r\nName2=2\r\nName3=3\r\n"
                   "Name4=private\r\nName5=5\r\nName9=stray\r\nName05=kept\r\nNameX=kept\r\n"
                   "NameCount2=3\r\nName2-1=x\r\nName2-2=y\r\nName2-3=gone\r\n"
                   "[Other]\r\nName7=other section\r\n"));
    f.form->ListBox->Assign(QStringList{"a", "b", "c"});
    // From here on ListBox shows page 2, so the next Assign fills that page; the a, b, c assigned
    // before must survive the switch.
    f.form->Page2Click();
    f.form->ListBox->Assign(QStringList{"x", "y"});
    QVERIFY(f.form->close());
    const QByteArray file = f.settingsFile();
    QCOMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("3"));
    // Values are looked for as well as keys, so a deleted phrase must not linger anywhere in the
    // file. Name05 does not trip the check for Name5, as the text differs after "Name".
    for (const char* gone : {"Name4", "private", "Name5", "Name9", "stray", "Name2-3", "gone"})
        QVERIFY2(!file.contains(gone), gone);
    // Name05 and NameX are not spelled as the program writes its keys, and Name7 is above the
    // count of 3 but in another section, so they stay.
    for (const char* kept :
         {"; mine\r\n", "Name05=kept\r\n", "NameX=kept\r\n", "[Other]\r\nName7=other section\r\n"})
        QVERIFY2(file.contains(kept), kept);
    HELPER(f.start(f.settingsFile()));
    QCOMPARE(FormFixture::items(f.form->ListBox), QStringList({"a", "b", "c"}));
}

void TestSettings::counts_data()
{
    // The column loaded is the number of phrases expected; -1 marks a row where only an upper
    // bound is checked.
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<int>("loaded");
    QTest::newRow("0x3") << QByteArray("0x3") << 3;
    QTest::newRow("0X3") << QByteArray("0X3") << 3;
    QTest::newRow("$3") << QByteArray("$3") << 3;
    // Blanks around a bare value are dropped before the number is read. Inside quotes they are
    // part of the value: a leading one is accepted, a trailing one makes it no number, and the
    // count is 0.
    QTest::newRow("blanks around an unquoted value") << QByteArray("  3  ") << 3;
    QTest::newRow("quoted with leading blank") << QByteArray("\" 3\"") << 3;
    QTest::newRow("quoted with trailing blank") << QByteArray("\"3 \"") << 0;
    QTest::newRow("3 phrases") << QByteArray("3 phrases") << 0;
    QTest::newRow("-1") << QByteArray("-1") << 0;
    // Only Name1 to Name3 exist, so a count of 5 gives a, b, c and two empty phrases.
    QTest::newRow("a little above the keys present") << QByteArray("5") << 5;
    // The largest signed 32-bit number. Taking it at its word would mean building some two
    // thousand million empty phrases.
    QTest::newRow("far beyond the keys present") << QByteArray("2147483647") << -1;
}

void TestSettings::counts()
{
    QFETCH(QByteArray, count);
    QFETCH(int, loaded);
    HELPER(f.start("[Tolvaren]\r\nNameCount=" + count + "\r\nName1=a\r\nName2=b\r\nName3=c\r\n"));
    const QStringList items = FormFixture::items(f.form->ListBox);
    if (loaded < 0) {
        QVERIFY(items.size() < 100); // bounded by what the file could hold
        QCOMPARE(items.mid(0, 3), QStringList({"a", "b", "c"}));
        return;
    }
    QCOMPARE(items.size(), loaded);
    if (loaded >= 3)
        QCOMPARE(items.mid(0, 3), QStringList({"a", "b", "c"}));
    for (int i = 3; i < loaded; ++i)
        QCOMPARE(items[i], QString());
}

void TestSettings::stayOnTopFlag_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("onTop");
    // Any number but zero counts as on. Text that is no number leaves the box as the new window
    // has it, which is unchecked.
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("2") << QByteArray("2") << true;
    QTest::newRow("-1") << QByteArray("-1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("yes keeps the box as it was") << QByteArray("yes") << false;
}

void TestSettings::stayOnTopFlag()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, onTop);
    HELPER(f.start("[Tolvaren]\r\nStayOnTop=" + value + "\r\n"));
    QCOMPARE(f.form->CheckBox1->isChecked(), onTop);
    QCOMPARE(bool(f.form->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    QVERIFY(f.form->close());
    // The saved value is always 0 or 1, whatever was read: 2 and -1 both come back as 1.
    QCOMPARE(savedValue(QStringLiteral("StayOnTop")),
             onTop ? QStringLiteral("1") : QStringLiteral("0"));
}

// 貼り付けまで行う: off without the key, and no key written while it was never on; turned on in
// the menu, saved as PasteAfterCopy=1 and read back on.
void TestSettings::pasteAfterCopyOption()
{
    HELPER(f.start("[Tolvaren]\r\nNameCount=1\r\nName1=one\r\n"));
    // Needed for the trigger() below, which toggles the check mark only on a checkable action.
    QVERIFY(f.form->PasteAfterCopy1->isCheckable());
    QVERIFY(!f.form->PasteAfterCopy1->isChecked());
    QVERIFY(f.form->close());
    QVERIFY(!f.settingsFile().contains("PasteAfterCopy"));
    HELPER(f.start(f.settingsFile()));
    f.form->PasteAfterCopy1->trigger();
    QVERIFY(f.form->close());
    QCOMPARE(savedValue(QStringLiteral("PasteAfterCopy")), QStringLiteral("1"));
    HELPER(f.start(f.settingsFile()));
    QVERIFY(f.form->PasteAfterCopy1->isChecked());
}

// The list on show is edited and the window closed from three places: page 1 after leaving it,
// page 2 while it is shown, and page 1 with Page3 clicked last. Each edit must reach the keys of
// its own page.
void TestSettings::closeOnPage2AndOnPanel()
{
    HELPER(f.start("[Tolvaren]\r\nNameCount=1\r\nName1=one\r\nNameCount2=1\r\nName2-1=two\r\n"));
    TMainForm& w = *f.form;
    w.show();
    w.ListBox->Append(QStringLiteral("one more")); // page 1, then left
    w.Page2->click();
    w.ListBox->Append(QStringLiteral("two more")); // page 2, still shown at close
    QVERIFY(w.close());
    QCOMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("2"));
    QCOMPARE(savedValue(QStringLiteral("Name2")), QStringLiteral("one more"));
    QCOMPARE(savedValue(QStringLiteral("NameCount2")), QStringLiteral("2"));
    QCOMPARE(savedValue(QStringLiteral("Name2-2")), QStringLiteral("two more"));

    HELPER(f.start(f.settingsFile()));
    f.form->show();
    // The restarted window is on page 1 again although it was closed on page 2. "three" therefore
    // raises NameCount from 2 to 3 and leaves NameCount2 at 2.
    f.form->ListBox->Append(QStringLiteral("three"));
    f.form->Page3->click();
    QVERIFY(f.form->close());
    QCOMPARE(savedValue(QStringLiteral("NameCount")), QStringLiteral("3"));
    QCOMPARE(savedValue(QStringLiteral("NameCount2")), QStringLiteral("2"));
}

// An empty Color1 means no custom colours at all, so the value in Color2 is not loaded either. The
// save then writes Color2 as an empty value; the key itself stays.
void TestSettings::colourLinesNeedColor1()
{
    HELPER(f.start("[Tolvaren]\r\nColor1=\"\"\r\nColor2=\"ColorB=00FF00\"\r\n"));
    QVERIFY(f.form->ColorBuffer->Lines.isEmpty());
    QVERIFY(f.form->ColorDialog->CustomColors.isEmpty());
    QVERIFY(f.form->close());
    QCOMPARE(savedValue(QStringLiteral("Color2")), QString());
}

void TestSettings::missingColourLetterIsAppendedButNotSaved()
{
    QByteArray file = "[Tolvaren]\r\n";
    for (int i = 1; i <= 16; ++i) {
        // Up to i=2 the offset is i-1, so 2 gives B; from 3 on it is i, so 3 gives D and 16 gives
        // Q. That makes sixteen lines with C left out.
        const char letter = char('A' + (i <= 2 ? i - 1 : i)); // A, B, D, E, ... Q: no C
        file += "Color" + QByteArray::number(i) + "=\"Color" + letter + "=FFFFFFFF\"\r\n";
    }
    HELPER(f.start(file));
    TColorDialog::SetHook([](QColorDialog&) { return true; });
    f.form->Page0->click();
    // Sixteen lines from the file and the one appended for the missing letter, which goes to the
    // end and not between B and D.
    QCOMPARE(f.form->ColorDialog->CustomColors.size(), 17);
    QCOMPARE(f.form->ColorDialog->CustomColors.last(), QStringLiteral("ColorC=FFFFFFFF"));
    QVERIFY(f.form->close());
    // The sixteen keys keep the lines they were loaded with: Color3 still holds ColorD, and the
    // appended seventeenth has no key to go to.
    QCOMPARE(savedValue(QStringLiteral("Color3")), QStringLiteral("ColorD=FFFFFFFF"));
    QVERIFY(!f.settingsFile().contains("ColorC"));
}

void TestSettings::geometryRoundTrips()
{
    HELPER(f.start("[Tolvaren]\r\nMainFormLeft=30\r\nMainFormTop=40\r\nMainFormWidth=320\r\n"
                   "MainFormHeight=210\r\n"));
    TMainForm& w = *f.form;
    w.show();
    // The frame is the window manager's and its size is not known until the window is on screen,
    // so the geometry is compared only after this.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The stored size is the outer size: the client area is what the frame leaves of it.
    QTRY_COMPARE(w.frameGeometry(), QRect(30, 40, 320, 210));
    // Page3 is placed from the bottom right corner of the client area, so it must follow the size
    // that was loaded.
    QCOMPARE(w.Page3->pos(), QPoint(w.width() - 20, w.height() - 20));
    QVERIFY(w.close());
    QCOMPARE(savedValue(QStringLiteral("MainFormLeft")), QStringLiteral("30"));
    QCOMPARE(savedValue(QStringLiteral("MainFormTop")), QStringLiteral("40"));
    QCOMPARE(savedValue(QStringLiteral("MainFormWidth")), QStringLiteral("320"));
    QCOMPARE(savedValue(QStringLiteral("MainFormHeight")), QStringLiteral("210"));
}

void TestSettings::failedSaveKeepsWindowOpen()
{
    // Where the settings folder should be there is a plain file: no save can succeed, even
    // for root.
    const QString folder = QFileInfo(SettingsFilePath()).path();
    {
        // The inner block ends the QFile's life, so the blocker is written and closed before the
        // window tries to save.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("in the way");
    }
    TMainForm& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.ListBox->Append(QStringLiteral("keep me"));
    // close() returns false when the window refuses its close event, which is how a failed save
    // keeps the phrases from being lost.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(f.boxes.first().text, QStringLiteral("mirvake.ini に書き込めません."));
    QCOMPARE(f.boxes.first().title, QStringLiteral("Tolvaren"));
    QCOMPARE(f.boxes.first().icon, QMessageBox::Critical);
    QCOMPARE(FormFixture::items(w.ListBox), QStringList{"keep me"});
    // Once the folder can be made, the next close saves and closes.
    QVERIFY(QFile::remove(folder));
    // The same window closes now: the failure must have left it able to try again, with its list
    // untouched.
    QVERIFY(w.close());
    QCOMPARE(savedValue(QStringLiteral("Name1")), QStringLiteral("keep me"));
}

// In each row page1 is the start of the list expected after loading, and kept has pieces of the
// file that must be found unchanged, or in the form the program writes, after a save.
void TestSettings::hostileFilesLoseNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("page1");
    QTest::addColumn<QByteArrayList>("kept"); // lines that must still be in the file after a save
    const QByteArray huge(50 * 1024 * 1024, 'x');
    QTest::newRow("50 MB on one line")
        << QByteArray("; " + huge + "\r\n[Tolvaren]\r\nNameCount=1\r\nName1=a\r\n")
        << QStringList{"a"} << QByteArrayList{"; " + huge + "\r\n"};
    QTest::newRow("50 MB phrase") << QByteArray("[Tolvaren]\r\nNameCount=1\r\nName1=\"" + huge +
                                                "\"\r\n")
                                  << QStringList{QString::fromLatin1(huge)}
                                  << QByteArrayList{"Name1=\"" + huge + "\"\r\n"};
    // Lengths are given because a QByteArray made from a plain literal ends at the first NUL. The
    // four lines have 12, 13, 13 and 7 bytes, 45 in all.
    QTest::newRow("NUL bytes")
        << QByteArray("[Tolvaren]\r\nNameCount=1\r\nName1=\"a\0b\"\r\n; c\0d\r\n", 45)
        << QStringList{QString::fromUtf8("a\0b", 3)}
        << QByteArrayList{QByteArray("; c\0d\r\n", 7), QByteArray("Name1=\"a\0b\"\r\n", 13)};
    // The two empty strings check that phrases beyond Name1 are empty, and the caller's limit of
    // 100 checks that the count was not believed.
    QTest::newRow("count of 2147483647")
        << QByteArray("[Tolvaren]\r\nNameCount=2147483647\r\nName1=a\r\n")
        << QStringList{"a", "", ""} << QByteArrayList{"Name1=\"a\"\r\n"};
    // The program's own lines take the file's line end too: Name2 is rewritten with quotes but
    // still ends in a lone CR.
    QTest::newRow("lone CR line ends")
        << QByteArray("; mac\r[Tolvaren]\rNameCount=2\rName1=a\rName2=b\r") << QStringList{"a", "b"}
        << QByteArrayList{"; mac\r", "Name2=\"b\"\r"};
    // The first of two equal sections is the one that is read and written; the second stays as it
    // was, its Name1 included.
    QTest::newRow("duplicate sections")
        << QByteArray("[Tolvaren]\r\nNameCount=1\r\nName1=first\r\n[Tolvaren]\r\nName1=second\r\n")
        << QStringList{"first"} << QByteArrayList{"[Tolvaren]\r\nName1=second\r\n"};
    // The section is found whatever the case of its name, and its header keeps the spelling it
    // had.
    QTest::newRow("section name in odd case")
        << QByteArray("[tOLVAREN]\r\nNameCount=1\r\nName1=odd\r\n[Other]\r\nx=1\r\n")
        << QStringList{"odd"} << QByteArrayList{"[tOLVAREN]\r\n", "[Other]\r\nx=1\r\n"};
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF[Tolvaren]\r\nNameCount=1\r\nName1=bom\r\n")
        << QStringList{"bom"} << QByteArrayList{"\xEF\xBB\xBF[Tolvaren]\r\n"};
}

void TestSettings::hostileFilesLoseNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, page1);
    QFETCH(QByteArrayList, kept);
    HELPER(f.start(file));
    const QStringList loaded = FormFixture::items(f.form->ListBox);
    // Only the beginning is compared, since a row with a huge count may load more empty phrases
    // than it lists.
    QCOMPARE(loaded.mid(0, page1.size()), page1);
    QVERIFY(loaded.size() < 100);
    QVERIFY(f.form->close());
    const QByteArray saved = f.settingsFile();
    // The message is cut to 60 bytes because some of these lines are 50 MB long.
    for (const QByteArray& line : kept)
        QVERIFY2(saved.contains(line), line.left(60).constData());
}

// Makes a QApplication, which the widgets need. The moc file is included because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"

// A folder named in EUC-JP, not UTF-8 (設定): the file in it is read and saved, under that name
// and no other.
void TestSettings::folderNamedInAnotherEncoding_data()
{
    QTest::addColumn<QByteArray>("variable"); // set to the folder; XDG_CONFIG_HOME unset for HOME
    QTest::addColumn<QByteArray>("below");    // the settings folder below it
    QTest::addColumn<bool>("there");          // the folder and a settings file are there already
    QTest::newRow("XDG_CONFIG_HOME")
        << QByteArray("XDG_CONFIG_HOME") << QByteArray("/tolvaren") << true;
    QTest::newRow("HOME") << QByteArray("HOME") << QByteArray("/.config/tolvaren") << true;
    QTest::newRow("XDG_CONFIG_HOME, not made yet")
        << QByteArray("XDG_CONFIG_HOME") << QByteArray("/tolvaren") << false;
}

void TestSettings::folderNamedInAnotherEncoding()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, below);
    QFETCH(bool, there);
    // init() has already started a window under the usual environment. It is stopped before the
    // folders are made and the variables changed.
    f.stop();
    QTemporaryDir top;
    // The byte C0 never occurs in valid UTF-8, so a path that passes through a UTF-8 string loses
    // this name.
    const QByteArray named = QFile::encodeName(top.path()) + "/\xC0\xDF\xC4\xEA";
    const QByteArray folder = named + below;
    const QByteArray home = qgetenv("HOME");
    // Declared after top, so it runs before the temporary folder is removed, also when a check
    // fails and returns early. The window stops first, so that it no longer uses the folder being
    // deleted.
    const auto restore = qScopeGuard([&] {
        f.stop();
        qputenv("HOME", home);
        removeTree(named);
    });
    if (there) {
        QCOMPARE(::mkdir(named.constData(), 0700), 0);
        QByteArray at = named;
        // mkdir makes one level at a time, so the path grows part by part. mid(1) drops the
        // leading slash, which would give an empty first part: "/.config/tolvaren" becomes
        // ".config" and "tolvaren".
        for (const QByteArray& part : below.mid(1).split('/'))
            QCOMPARE(::mkdir((at += '/' + part).constData(), 0700), 0);
        const QByteArray contents = "[Tolvaren]\r\nNameCount=1\r\nName1=お疲れさまです\r\n";
        // Plain system calls take the name as bytes, so the file is made under exactly this name,
        // whatever Qt does with names.
        const int fd = ::open((folder + "/mirvake.ini").constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
        ::close(fd);
    }
    f.beforeForm = [&] {
        // XDG_CONFIG_HOME goes before HOME when both are set, so it must be unset for HOME to
        // decide.
        if (variable == "HOME")
            qunsetenv("XDG_CONFIG_HOME");
        qputenv(variable.constData(), named);
    };
    HELPER(f.start());
    // The function refers to local variables of this test, while the fixture lives on, so it must
    // not be left in place.
    f.beforeForm = {};
    const QStringList before =
        there ? QStringList{QStringLiteral("お疲れさまです")} : QStringList();
    QCOMPARE(FormFixture::items(f.form->ListBox), before);
    f.form->ListBox->Append(QStringLiteral("追加"));
    QCoreApplication::processEvents(); // the change goes to the store
    // Writes the change out without closing the window, so the file can be looked at straight
    // away.
    f.form->Store()->Flush();

    QFile saved(SettingsFilePath());
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(SettingsFilePath()));
    const QByteArray bytes = saved.readAll();
    QVERIFY2(bytes.contains("=\"追加\"\r\n"), bytes.constData());
    // The word struct is needed here, because the function stat hides the type of the same name.
    struct stat st {};
    // The file was read above by the path the program gives; here it is looked up by its raw
    // bytes. Equal sizes then tell that both lead to the same contents.
    QVERIFY2(::stat((folder + "/mirvake.ini").constData(), &st) == 0, "not saved under its name");
    QCOMPARE(st.st_size, bytes.size());
    // Nothing else was made beside the folder the user named.
    QCOMPARE(entries(QFile::encodeName(top.path())), QList<QByteArray>{"\xC0\xDF\xC4\xEA"});
}
