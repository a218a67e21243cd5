// Plain functions the window's handlers build on: integer conversion, colour text, custom
// colour lines, tag composition, the resize rule and the drop rule.
#include "app/layout.h"
#include "phrases/droprule.h"
#include "phrases/findphrase.h"
#include "phrases/release.h"
#include "system/background.h"
#include "system/inputmethod.h"
#include "system/intconv.h"
#include "system/qtplatform.h"
#include "system/startupid.h"
#include "tags/colortext.h"
#include "tags/customcolors.h"
#include "tags/tagtext.h"

#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <fstream>
#include <string>

#include <QtTest>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Checks plain functions by table: QtTest runs a test slot once for each row its `_data` partner
// adds, and QFETCH finds the row's values by column name and type, so both halves must change
// together. Most tests pass made-up input straight to one function and compare its answer, without
// a window. A few need real surroundings: the list release needs a running event loop, the
// background tests start threads and read Linux's own counts of them, and the IBus test writes a
// file in a temporary directory. QCOMPARE and QVERIFY return from the slot on failure, so state
// changed by a test has to be put back by a scope guard.
class TestLogic : public QObject {
    Q_OBJECT
private slots:
    // Two phrase lists compare equal exactly when they hold the same phrases in order, whether
    // they share their array, their strings, or neither.
    void samePhraseList_data()
    {
        // The word picks how samePhraseList() derives the second list from the first; a word it
        // doesn't know would quietly leave a plain detached copy.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("same");
        QTest::newRow("one array") << "array" << true;
        QTest::newRow("own arrays, the same strings") << "strings" << true;
        QTest::newRow("own arrays and strings, equal") << "copies" << true;
        QTest::newRow("one phrase differs, the rest shared") << "edited" << false;
        QTest::newRow("a phrase of the same length differs") << "sameLength" << false;
        QTest::newRow("the last phrase differs, the rest shared") << "lastEdited" << false;
        QTest::newRow("one phrase more") << "longer" << false;
        // Qt's == treats a null and an empty string as equal, and the function under test has to
        // agree with it.
        QTest::newRow("an empty phrase against a null one") << "nullEmpty" << true;
    }

    // Starts from two lists sharing one array, then breaks the sharing step by step: detach()
    // alone gives b its own array of the same strings, and the later branches replace some or all
    // of the strings.
    void samePhraseList()
    {
        QFETCH(QString, how);
        QFETCH(bool, same);
        QStringList a;
        for (int i = 0; i < 1000; ++i)
            a << QStringLiteral("phrase %1").arg(i);
        // Index 1000 holds a null string, which the "nullEmpty" row sets against an empty one. The
        // list is therefore 1001 long.
        a << QString();
        QStringList b = a;
        if (how != u"array")
            b.detach();
        // Building from pointer and size copies the characters, so the strings no longer share
        // storage and only their text can show them equal.
        if (how == u"copies")
            for (QString& phrase : b)
                phrase = QString(phrase.constData(), phrase.size());
        if (how == u"edited")
            b[500] = QStringLiteral("changed");
        // "phrase 5x0" and "phrase 500" are both 10 characters long, so comparing lengths cannot
        // tell them apart; the text itself has to be read.
        if (how == u"sameLength")
            b[500] = QStringLiteral("phrase 5x0");
        // The difference sits at index 1000, after 1000 shared strings, so a walk that stopped
        // short would call the lists equal.
        if (how == u"lastEdited")
            b.last() = QStringLiteral("changed");
        if (how == u"longer")
            b << QStringLiteral("more");
        if (how == u"nullEmpty")
            b.last() = QStringLiteral("");
        // Asked both ways round, since in the "longer" row one order has the extra phrase on the
        // left and the other on the right.
        QCOMPARE(SamePhraseList(a, b), same);
        QCOMPARE(SamePhraseList(b, a), same);
        QCOMPARE(SamePhraseList(a, b), a == b); // the plain comparison agrees
    }

    // A long list let go of on the application's thread is freed later, from the event loop, and
    // then wholly; a short one, one still shared, or one let go of on another thread, at once.
    void releaseInSlices_data()
    {
        // `later` says whether the strings must still be alive when the call returns. Only a long,
        // unshared list released on the application's thread expects that; the other three rows
        // change one of those conditions each.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("otherThread");
        QTest::addColumn<bool>("later");
        QTest::newRow("100,000 strings") << 100000 << false << false << true;
        QTest::newRow("a short list") << 100 << false << false << false;
        QTest::newRow("a list still shared") << 100000 << true << false << false;
        QTest::newRow("on another thread") << 100000 << false << true << false;
    }

    // Watches the freeing through one string: `probe` shares the first string's data, so
    // isDetached() turns true once the list has dropped its own reference.
    void releaseInSlices()
    {
        QFETCH(int, count);
        QFETCH(bool, shared);
        QFETCH(bool, otherThread);
        QFETCH(bool, later);
        QStringList list;
        // repeated() makes new character data for each string, so the list holds the only
        // reference to it until `probe` is taken.
        for (int i = 0; i < count; ++i)
            list << QString::number(i).repeated(3);
        // The first string goes last; while it is freed, `probe` is not the only holder.
        QString probe = list.first();
        QVERIFY(!probe.isDetached());
        // Taken after `probe` on purpose: the non-const first() detaches a shared list, so calling
        // it with `other` already in place would give `list` its own array and undo the sharing
        // this row is about.
        const QStringList other = shared ? list : QStringList();
        if (otherThread) {
            // The lambda moves the local `list` by reference from the other thread, so the wait
            // below has to end before this function looks at the list again or leaves.
            std::unique_ptr<QThread> thread(
                QThread::create([&] { ReleaseInSlices(std::move(list)); }));
            thread->start();
            QVERIFY(thread->wait(10000));
        } else {
            ReleaseInSlices(std::move(list));
        }
        // Reading the moved-from list is intended: the callee must have taken the contents out in
        // all four cases, including those where it frees nothing later.
        QVERIFY(list.isEmpty());
        // No event loop has run yet on this thread. For the 100,000 unshared strings this expects
        // the first string still held (true || false); for the short list it expects `probe` to be
        // the sole holder already (false || false).
        QCOMPARE(!probe.isDetached(), later || shared);
        // QTRY_COMPARE runs the event loop while it waits, which lets the postponed freeing
        // finish. After that only `other` can still hold the string, so the expected answer is
        // just `shared`.
        QTRY_COMPARE(!probe.isDetached(), shared);
    }

    void settingsInteger_data();
    void settingsInteger();
    void settingsIntegerFails_data();
    void settingsIntegerFails();
    void spinInteger_data();
    void spinInteger();

    void colorText_data();
    void colorText();

    void customCellsRead_data();
    void customCellsRead();
    void customCellsRewrite();
    void customCellsAppendMissingAndUnset();

    void compose_data();
    void compose();

    void resizeRule_data();
    void resizeRule();

    void dropRow_data();
    void dropRow();

    // Which window states give the window a size of the desktop's, not its own.
    void sizeImposed_data();
    void sizeImposed();
    void backgroundThreadGivesWay();
    void backgroundThreadStepsAside_data();
    void backgroundThreadStepsAside();
    void clientPutAtFramePlace_data();
    void clientPutAtFramePlace();
    void ontoScreens_data();
    void ontoScreens();

    void qtPlatform_data();
    void qtPlatform();

    // The input module asked for where the session names none: the table covers who wins.
    void inputMethod_data();
    void inputMethod();
    // A launcher's startup id: the launch's time in it, and the message that ends its feedback.
    void startupId_data();
    void startupId();
    // IBus found by the address file its daemon writes, only while that daemon lives.
    void ibusAddressFile_data();
    void ibusAddressFile();
};

void TestLogic::settingsInteger_data()
{
    // Values the settings reader accepts. settingsIntegerFails_data() holds the neighbours it
    // refuses, so a change in the accepted syntax usually touches both tables.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "3" << 3;
    QTest::newRow("0x prefix") << "0x3" << 3;
    QTest::newRow("0X prefix") << "0X3" << 3;
    QTest::newRow("dollar hex") << "$3" << 3;
    QTest::newRow("leading blanks skipped") << " 3" << 3;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("plus sign") << "+42" << 42;
    QTest::newRow("leading zeros") << "007" << 7;
    // Hexadecimal fills the 32 bits as a pattern rather than a magnitude: all ones is 4294967295
    // unsigned and -1 as an int. Decimal text gets no such wrap, as "2147483648" is refused.
    QTest::newRow("all bits set is -1") << "$FFFFFFFF" << -1;
    QTest::newRow("lower-case hex") << "0xff" << 255;
    QTest::newRow("int max") << "2147483647" << 2147483647;
    // The literal is a long long because 2147483648 does not fit an int and the minus sign is
    // applied only afterwards.
    QTest::newRow("int min") << "-2147483648" << int(-2147483648LL);
    // Nine hexadecimal digits are fine as long as the value fits, so the limit is on the value and
    // not on the length of the text.
    QTest::newRow("hex with leading zeros") << "$000000010" << 16;
}

void TestLogic::settingsInteger()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    // The flag allows the 0x prefix. spinInteger() passes false, and there "0x5" is no number
    // while "$A" still reads as 10.
    const auto parsed = StrToInt32(text, true);
    QVERIFY(parsed.has_value());
    QCOMPARE(*parsed, value);
}

void TestLogic::settingsIntegerFails_data()
{
    // Text that must give no value at all rather than a partial one: "3 phrases" is not 3. The
    // limits are tested one step outside, at 2147483648 and -2147483649, and at $100000000, which
    // needs a 33rd bit.
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blank after digits") << "3 ";
    QTest::newRow("words after digits") << "3 phrases";
    QTest::newRow("sign alone") << "+";
    QTest::newRow("minus alone") << "-";
    QTest::newRow("dollar alone") << "$";
    QTest::newRow("0x alone") << "0x";
    QTest::newRow("sign before dollar") << "-$3";
    QTest::newRow("above int max") << "2147483648";
    QTest::newRow("below int min") << "-2147483649";
    QTest::newRow("hex beyond 32 bits") << "$100000000";
    QTest::newRow("not a number") << "yes";
    QTest::newRow("tab before digits") << "\t3";
    // A leading blank is accepted before decimal digits, as in " 3", but not before a 0x prefix.
    QTest::newRow("blank before 0x") << " 0x3";
}

void TestLogic::settingsIntegerFails()
{
    QFETCH(QString, text);
    QVERIFY(!StrToInt32(text, true).has_value());
}

void TestLogic::spinInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // 1 where the spin edit reads no number
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("leading zeros") << "007" << 7;
    // The conversion knows nothing of the spin edit's range: 12 comes back as 12, and limiting it
    // is left to the caller.
    QTest::newRow("above range, not clamped") << "12" << 12;
    QTest::newRow("dollar hex") << "$A" << 10;
    QTest::newRow("leading blank") << " 4" << 4;
    QTest::newRow("trailing blank") << "4 " << 1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("letters") << "abc" << 1;
    QTest::newRow("0x is no prefix here") << "0x5" << 1;
}

void TestLogic::spinInteger()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    // An empty result becomes 1 here, so a row expecting 1 means "no number". That stays
    // unambiguous because none of the texts in the table is itself a valid 1.
    QCOMPARE(StrToInt32(text, false).value_or(1), value);
}

void TestLogic::colorText_data()
{
    // The number keeps red in its lowest byte and the text puts red first, so the byte pairs swap
    // ends: 0x0000FF is red and becomes "FF0000". The column is 64 bits wide so that 0x80000005
    // can be written as a positive number.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("black") << qint64(0) << "000000";
    QTest::newRow("red") << qint64(0x0000FF) << "FF0000";
    QTest::newRow("green") << qint64(0x00FF00) << "00FF00";
    QTest::newRow("blue") << qint64(0xFF0000) << "0000FF";
    QTest::newRow("bytes reversed") << qint64(0x123456) << "563412";
    // The expected text follows from the first six hexadecimal digits: 1234567 gives 123456, whose
    // pairs reversed are 56 34 12. Masking to the low 24 bits would give 674523 instead.
    QTest::newRow("seven digits drop the last") << qint64(0x1234567) << "563412";
    // The same rule on eight digits: 80000005 is cut to 800000 and reversed to 000080, so the 5 at
    // the end has no effect.
    QTest::newRow("system window colour") << qint64(0x80000005) << "000080";
    QTest::newRow("minus one") << qint64(-1) << "FFFFFF";
}

void TestLogic::colorText()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    // Going through uint32_t keeps the low 32 bits, so 0x80000005 arrives as a negative int32_t
    // with the same bits and -1 stays -1.
    QCOMPARE(IntToColorText(int32_t(uint32_t(value))), text);
}

void TestLogic::customCellsRead_data()
{
    // Cells run from 0 for ColorA to 15 for ColorP, and an unset cell reads as -1. The digits are
    // taken as a plain hexadecimal number, with no swapping of bytes as in colorText_data().
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("cell");
    QTest::addColumn<qint64>("value");
    QTest::newRow("blue first") << QStringList{"ColorA=0000FF"} << 0 << qint64(0x0000FF);
    QTest::newRow("any letter case") << QStringList{"colorb=ff8000"} << 1 << qint64(0xFF8000);
    QTest::newRow("first line wins")
        << QStringList{"ColorC=000001", "ColorC=000002"} << 2 << qint64(1);
    QTest::newRow("missing line is unset") << QStringList{"ColorA=000001"} << 3 << qint64(-1);
    QTest::newRow("empty value is unset") << QStringList{"ColorE="} << 4 << qint64(-1);
    QTest::newRow("not hexadecimal is unset") << QStringList{"ColorF=red"} << 5 << qint64(-1);
    // This is the text WriteCustomCells() stores for an unset cell, so reading it back has to give
    // unset again.
    QTest::newRow("FFFFFFFF is unset") << QStringList{"ColorG=FFFFFFFF"} << 6 << qint64(-1);
    // The bare "ColorH" must not count as the first line for that cell; otherwise it would hide
    // the real value after it.
    QTest::newRow("line without = names nothing")
        << QStringList{"ColorH", "ColorH=000010"} << 7 << qint64(0x10);
    QTest::newRow("last cell") << QStringList{"ColorP=ABCDEF"} << 15 << qint64(0xABCDEF);
}

void TestLogic::customCellsRead()
{
    QFETCH(QStringList, lines);
    QFETCH(int, cell);
    QFETCH(qint64, value);
    QCOMPARE(qint64(ReadCustomCells(lines)[size_t(cell)]), value);
}

// Rewriting works in place: known lines keep their position and get the standard spelling of the
// name ("colorA" becomes "ColorA"), lines it doesn't know are kept, and missing cells go to the
// end.
void TestLogic::customCellsRewrite()
{
    QStringList lines{"colorA=000001", "other line", "ColorB="};
    CustomCells cells;
    cells.fill(UnsetCellValue);
    cells[0] = 0x0000FF;
    cells[1] = 0xFF8000;
    WriteCustomCells(lines, cells);
    // Lines for A and B are there already, so the remaining 14 of the 16 cells, C to P, are
    // appended to the original 3 lines.
    QCOMPARE(lines.size(), 3 + 14);
    QCOMPARE(lines[0], QStringLiteral("ColorA=0000FF"));
    QCOMPARE(lines[1], QStringLiteral("other line"));
    QCOMPARE(lines[2], QStringLiteral("ColorB=FF8000"));
    QCOMPARE(lines[3], QStringLiteral("ColorC=FFFFFFFF"));
    QCOMPARE(lines.last(), QStringLiteral("ColorP=FFFFFFFF"));
}

void TestLogic::customCellsAppendMissingAndUnset()
{
    // Starting from nothing, one OK leaves the sixteen lines A to P in order.
    QStringList lines;
    CustomCells cells;
    cells.fill(UnsetCellValue);
    cells[2] = 0x000001;
    WriteCustomCells(lines, cells);
    QCOMPARE(lines.size(), 16);
    for (int i = 0; i < 16; ++i)
        QVERIFY(lines[i].startsWith(CustomCellName(i) + u'='));
    QCOMPARE(lines[2], QStringLiteral("ColorC=000001"));
    // Writing and reading back gives the same cells, including the 15 unset ones, which pass
    // through the file as FFFFFFFF.
    QCOMPARE(ReadCustomCells(lines), cells);
}

void TestLogic::compose_data()
{
    // The short codes are decoded in compose(). Case matters: "s5" is a size while "S" is
    // strike-out. The expected results fix the nesting, FONT outside, then B, I, U and S, and the
    // attribute order SIZE, COLOR, FACE.
    QTest::addColumn<QString>("settings"); // s<size> c<colour> B I U S
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("result");
    QTest::newRow("nothing ticked") << ""
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("size only") << "s5"
                               << ""
                               << ""
                               << "<FONT SIZE=5></FONT>";
    // The colour is written as its number, red in the low byte, so 0000FF comes out as #FF0000 in
    // the tag.
    QTest::newRow("colour, bold, underline") << "c0000FF B U"
                                             << ""
                                             << ""
                                             << "<FONT COLOR=#FF0000><B><U></U></B></FONT>";
    QTest::newRow("everything around abc")
        << "s7 cFF0000 B I U S"
        << "abc"
        << ""
        << "<FONT SIZE=7 COLOR=#0000FF><B><I><U><S>abc</S></U></I></B></FONT>";
    QTest::newRow("italic around abc") << "I"
                                       << "abc"
                                       << ""
                                       << "<I>abc</I>";
    // With a face given, the ticked bold is left out and the face joins the same FONT tag as size
    // and colour.
    QTest::newRow("symbol with size and colour drops styles")
        << "s4 c0000FF B"
        << "\u2665"
        << "Symbol"
        << "<FONT SIZE=4 COLOR=#FF0000 FACE=\"Symbol\">\u2665</FONT>";
    QTest::newRow("symbol with colour only")
        << "c000000"
        << "\u00A9"
        << "Helvetica,Arial"
        << "<FONT COLOR=#000000 FACE=\"Helvetica,Arial\">\u00A9</FONT>";
    // Without size or colour there is no FONT tag for the face to join, and the styles are still
    // dropped, so the character comes out bare.
    QTest::newRow("face alone makes no tag") << "B I"
                                             << "\u2660"
                                             << "Symbol"
                                             << "\u2660";
    QTest::newRow("negative size") << "s-1"
                                   << ""
                                   << ""
                                   << "<FONT SIZE=-1></FONT>";
    QTest::newRow("tags in the text stay") << "S"
                                           << "<B>x</B>"
                                           << ""
                                           << "<S><B>x</B></S>";
}

void TestLogic::compose()
{
    QFETCH(QString, settings);
    QFETCH(QString, text);
    QFETCH(QString, face);
    QFETCH(QString, result);
    TagSettings s;
    // Empty settings yield no words at all, which leaves the TagSettings as constructed: that is
    // the "nothing ticked" row.
    for (const QString& word : settings.split(u' ', Qt::SkipEmptyParts)) {
        if (word.startsWith(u's')) {
            s.size = true;
            s.sizeValue = word.mid(1).toInt();
        } else if (word.startsWith(u'c')) {
            s.color = true;
            s.colorValue = int32_t(word.mid(1).toUInt(nullptr, 16));
        }
        // Or-ing keeps a style set by an earlier word; plain assignment would let the last word
        // clear it, so "B U" would lose its bold.
        s.bold |= word == u"B";
        s.italic |= word == u"I";
        s.underline |= word == u"U";
        s.strikeOut |= word == u"S";
    }
    QCOMPARE(ComposeTag(s, text, face), result);
}

void TestLogic::resizeRule_data()
{
    // The expected places follow the client size by fixed distances: page0 is at (width - 84,
    // height - 20), page3 at (width - 20, height - 20), the list is height - 20 high and the check
    // box sits one pixel lower. For 200 x 148 that gives 116, 180, 128 and 129.
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QPoint>("page0");
    QTest::addColumn<QPoint>("page3");
    QTest::addColumn<int>("listHeight");
    QTest::addColumn<int>("checkTop");
    QTest::newRow("designed 200x148")
        << QSize(200, 148) << QPoint(116, 128) << QPoint(180, 128) << 128 << 129;
    QTest::newRow("300x200") << QSize(300, 200) << QPoint(216, 180) << QPoint(280, 180) << 180
                             << 181;
    QTest::newRow("narrow 150 wide")
        << QSize(150, 148) << QPoint(66, 128) << QPoint(130, 128) << 128 << 129;
    // Nothing is clamped: at 10 x 10 the same subtractions give negative places and a height of
    // -10, and callers have to cope with those.
    QTest::newRow("tiny 10x10") << QSize(10, 10) << QPoint(-74, -10) << QPoint(-10, -10) << -10
                                << -9;
}

void TestLogic::resizeRule()
{
    QFETCH(QSize, client);
    QFETCH(QPoint, page0);
    QFETCH(QPoint, page3);
    QFETCH(int, listHeight);
    QFETCH(int, checkTop);
    const ResizeLayout l = ResizeRule(client.width(), client.height());
    QCOMPARE(l.page0, page0);
    // The two middle views are worked out here rather than in the table. At width 200 the four x
    // positions are 116, 142, 161 and 180, all on one line.
    QCOMPARE(l.views[0], QPoint(client.width() - 58, page0.y()));
    QCOMPARE(l.views[1], QPoint(client.width() - 39, page0.y()));
    QCOMPARE(l.views[2], page3);
    QCOMPARE(l.listWidth, client.width());
    QCOMPARE(l.listHeight, listHeight);
    QCOMPARE(l.panelWidth, client.width());
    QCOMPARE(l.panelHeight, listHeight);
    QCOMPARE(l.checkBoxTop, checkTop);
}

void TestLogic::sizeImposed_data()
{
    // The states travel as an int so that combined flags fit one column; sizeImposed() turns them
    // back into Qt::WindowStates.
    QTest::addColumn<int>("states");
    QTest::addColumn<bool>("tiled");
    QTest::addColumn<bool>("imposed");
    QTest::newRow("normal") << int(Qt::WindowNoState) << false << false;
    QTest::newRow("active") << int(Qt::WindowActive) << false << false;
    QTest::newRow("maximised") << int(Qt::WindowMaximized) << false << true;
    QTest::newRow("maximised, active")
        << int(Qt::WindowMaximized | Qt::WindowActive) << false << true;
    QTest::newRow("full screen") << int(Qt::WindowFullScreen) << false << true;
    // Minimised counts as imposed even by itself, and so does tiling without any state flag. Being
    // active changes nothing either way.
    QTest::newRow("minimised") << int(Qt::WindowMinimized) << false << true;
    QTest::newRow("minimised from maximised")
        << int(Qt::WindowMinimized | Qt::WindowMaximized) << false << true;
    QTest::newRow("tiled") << int(Qt::WindowNoState) << true << true;
    QTest::newRow("tiled, active") << int(Qt::WindowActive) << true << true;
}

void TestLogic::sizeImposed()
{
    QFETCH(int, states);
    QFETCH(bool, tiled);
    QFETCH(bool, imposed);
    QCOMPARE(SizeImposed(Qt::WindowStates(states), tiled), imposed);
}

void TestLogic::clientPutAtFramePlace_data()
{
    QTest::addColumn<QPoint>("frameAt");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<bool>("misplaced");
    // Asked for the frame at (150, 90).
    QTest::newRow("where asked") << QPoint(150, 90) << QMargins(0, 41, 0, 0) << false;
    // The frame is 41 pixels above the place asked for, exactly its top margin (90 - 41 = 49): the
    // client area ended up where the frame should be.
    QTest::newRow("a title bar up") << QPoint(150, 49) << QMargins(0, 41, 0, 0) << true;
    // Both offsets match the margins here: 150 - 4 = 146 and 90 - 24 = 66.
    QTest::newRow("a title bar up and a border left")
        << QPoint(146, 66) << QMargins(4, 24, 4, 4) << true;
    // The left offset matches its margin but the top is where it was asked, so a match on one side
    // alone is not enough.
    QTest::newRow("only a border left") << QPoint(146, 90) << QMargins(4, 24, 4, 4) << false;
    QTest::newRow("moved by the user") << QPoint(300, 200) << QMargins(0, 41, 0, 0) << false;
    // With zero margins the asked place and the shifted place are the same point, so the answer
    // has to be false even though the offsets match the margins.
    QTest::newRow("no frame") << QPoint(150, 90) << QMargins() << false;
}

void TestLogic::clientPutAtFramePlace()
{
    QFETCH(QPoint, frameAt);
    QFETCH(QMargins, frame);
    QFETCH(bool, misplaced);
    QCOMPARE(ClientPutAtFramePlace(QPoint(150, 90), frameAt, frame), misplaced);
}

// A place stored on another machine's screens: the window opens whole on one of these.
void TestLogic::ontoScreens_data()
{
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QRect>("outer");
    QTest::addColumn<QRect>("shown");
    const QList<QRect> laptop{{0, 0, 1280, 800}};
    // A 1920 x 1080 screen left of a 1280 x 800 one standing lower.
    const QList<QRect> two{{0, 0, 1920, 1080}, {1920, 200, 1280, 800}};
    QTest::newRow("on the screen")
        << laptop << QRect(100, 100, 260, 220) << QRect(100, 100, 260, 220);
    // Moved by the least that makes it fit: 1280 - 260 = 1020 across and 800 - 220 = 580 down. The
    // size stays as stored.
    QTest::newRow("from a larger screen, off this one")
        << laptop << QRect(1700, 900, 260, 220) << QRect(1020, 580, 260, 220);
    QTest::newRow("half off the right edge")
        << laptop << QRect(1150, 100, 260, 220) << QRect(1020, 100, 260, 220);
    QTest::newRow("above and left of the screen")
        << laptop << QRect(-500, -40, 260, 220) << QRect(0, 0, 260, 220);
    // The size is kept even when it cannot fit; the top left corner goes to (0, 0) so that the
    // title bar can be reached.
    QTest::newRow("larger than the screen: its corner on it")
        << laptop << QRect(-10, 50, 1400, 900) << QRect(0, 0, 1400, 900);
    QTest::newRow("across two screens, whole on them")
        << two << QRect(1800, 300, 260, 220) << QRect(1800, 300, 260, 220);
    // The window has 120 x 220 = 26400 pixels on the left screen and 140 x 120 = 16800 on the
    // right one, whose top is at 200. The left wins, and 1920 - 260 = 1660 brings the window
    // wholly onto it.
    QTest::newRow("across two, partly in the gap: onto the one it overlaps most")
        << two << QRect(1800, 100, 260, 220) << QRect(1660, 100, 260, 220);
    // This one overlaps neither screen, so distance decides: moving down from 20 to 200 reaches
    // the right screen, and x can stay.
    QTest::newRow("in the gap below the right screen's top: to the closest")
        << two << QRect(2500, 20, 260, 100) << QRect(2500, 200, 260, 100);
    // With no areas to choose from the place comes back unchanged.
    QTest::newRow("no screen") << QList<QRect>() << QRect(5000, 5000, 260, 220)
                               << QRect(5000, 5000, 260, 220);
}

void TestLogic::ontoScreens()
{
    QFETCH(QList<QRect>, areas);
    QFETCH(QRect, outer);
    QFETCH(QRect, shown);
    QCOMPARE(OntoScreens(outer, areas), shown);
}

// The thread that asks gives way, at a lower priority than the window's; the others keep theirs.
void TestLogic::backgroundThreadGivesWay()
{
    const int before = getpriority(PRIO_PROCESS, 0);
    // -100 lies outside the nice range of -20 to 19, so a value the thread did not write cannot
    // pass for a real priority.
    int inside = -100, after = -100;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        YieldToTheWindow();
        inside = getpriority(PRIO_PROCESS, 0); // this thread's, on Linux
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    after = getpriority(PRIO_PROCESS, 0);
    // A higher nice value means a lower priority. Started at 0, the thread must end at 10; if the
    // tests themselves run at 15, it must stay at 15 instead of being raised to 10.
    QCOMPARE(inside, std::max(before, 10));
    QCOMPARE(after, before);
}

namespace {
// How often the calling thread has slept so far.
long sleepsSoFar()
{
    // Linux counts a voluntary switch when a thread gives up the processor to block. The name must
    // match at the start of the line, because the "nonvoluntary" line contains the same words.
    std::ifstream status("/proc/thread-self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

qint64 threadTimeNs()
{
    // Processor time used by the calling thread alone: it stands still while the thread sleeps or
    // queues, unlike nowNs().
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The state letter of one of this process's threads (R running or ready, S asleep, ...).
char stateOf(long thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name in this file stands in parentheses and may itself contain spaces or
    // parentheses, so the last ')' marks its end; the state letter follows after one blank. A
    // thread that is gone gives '?'.
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

// Nanoseconds the calling thread has waited for a processor so far.
qint64 queuedSoFar()
{
    // The file's first number is the time spent running and the second the time spent ready but
    // queued, both in nanoseconds. Only the second is wanted, but the first has to be read to get
    // past it.
    std::ifstream stat("/proc/thread-self/schedstat");
    qint64 ran = 0, queued = -1;
    stat >> ran >> queued;
    return queued;
}

qint64 nowNs()
{
    // The monotonic clock is not moved by changes to the system time, so differences between two
    // readings are real elapsed time.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// What workGivingWay() measured. The -1 marks a result that was not filled in, which
// backgroundThreadStepsAside() checks before using it.
struct GivenWay {
    long sleeps = -1;
    double asleep = 0; // the share of the time spent that the thread slept
};

// Works for 5 ms of the calling thread's own time, giving way all along.
GivenWay workGivingWay()
{
    const long before = sleepsSoFar();
    const qint64 start = nowNs(), ran = threadTimeNs(), queued = queuedSoFar();
    // The limit is on the thread's own processor time, so sleeping lengthens the run without
    // shortening the work: 5000000 ns are used up however often it steps aside.
    for (const qint64 until = threadTimeNs() + 5000000; threadTimeNs() < until;)
        GiveWayToTheWindow();
    const qint64 spent = nowNs() - start;
    // Elapsed time less time running less time queued leaves the time asleep. With 6 ms elapsed, 5
    // ms run and 0.4 ms queued, 0.6 ms were slept, a share of 0.1. Leaving out the queued part
    // would count waiting for the processor as sleep.
    const qint64 slept = spent - (threadTimeNs() - ran) - (queuedSoFar() - queued);
    return {sleepsSoFar() - before, double(slept) / double(spent)};
}
} // namespace

// Where the window's thread waits for the processor a background thread holds, that thread
// steps off it; where the window's thread sleeps, or is the one at work, the work goes on.
void TestLogic::backgroundThreadStepsAside_data()
{
    // The word sets what the window's thread does meanwhile: spins ("waits"), blocks in
    // QThread::wait() ("sleeps"), or does the work itself with no second thread ("works").
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("stepsAside");
    QTest::newRow("window waits for the processor") << "waits" << true;
    QTest::newRow("window asleep") << "sleeps" << false;
    QTest::newRow("the window's own work") << "works" << false;
}

void TestLogic::backgroundThreadStepsAside()
{
    QFETCH(QString, window);
    QFETCH(bool, stepsAside);
    // One processor for both (a thread started here inherits it): while the window's thread
    // wants to run there, it waits for the worker's.
    cpu_set_t allowed;
    QCOMPARE(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // Runs on any way out, including a failed QCOMPARE; otherwise the tests after this one would
    // stay pinned to a single processor.
    const auto restore = qScopeGuard([&] { sched_setaffinity(0, sizeof allowed, &allowed); });
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor this process may use. Processor 0 cannot be assumed, since a
    // container or a taskset call may exclude it.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    // Registers the calling thread as the window's, so it has to come before any work that gives
    // way, on this thread or the worker.
    TheWindowIsThisThread();

    GivenWay given;
    if (window == QLatin1String("works")) {
        given = workGivingWay();
    } else {
        // Written by the worker while this thread polls it in a loop, so it has to be atomic for
        // the change to be seen.
        std::atomic<bool> done{false};
        // The kernel's thread id, which names the directory under /proc/self/task. It is taken
        // here because inside the lambda it would be the worker's own.
        const long windowThread = long(syscall(SYS_gettid));
        std::unique_ptr<QThread> worker(QThread::create([&] {
            YieldToTheWindow();
            // Asleep means asleep in the wait below, not on its way there.
            QDeadlineTimer asleep(10000);
            // Only the "sleeps" row waits here. Both threads share one processor, so the worker
            // yields to let the window's thread reach its wait, and the 10 second limit keeps a
            // state that is never seen from hanging the test.
            while (window == QLatin1String("sleeps") && stateOf(windowThread) != 'S' &&
                   !asleep.hasExpired())
                QThread::yieldCurrentThread();
            // `given` needs no lock: the worker writes it before finishing and this function reads
            // it only after a successful wait().
            given = workGivingWay();
            done = true;
        }));
        worker->start();
        if (window == QLatin1String("waits")) {
            // The empty loop is deliberate: any sleep or blocking call would take this thread out
            // of the queue for the processor, and the worker would have nobody to step aside for.
            QDeadlineTimer deadline(10000);
            while (!done && !deadline.hasExpired()) {
            } // ready to run all along
        }
        // In the "sleeps" row this is the wait that puts the window's thread to sleep while the
        // worker measures.
        QVERIFY(worker->wait(10000));
    }
    QVERIFY(given.sleeps >= 0);
    // One sleep is enough for a pass where stepping aside is due, but where it isn't, a single
    // sleep in the whole 5 ms of work fails the row.
    QCOMPARE(given.sleeps > 0, stepsAside);
    // A window that always waits for the processor still leaves the work most of its time.
    QVERIFY2(given.asleep <= 0.3, qPrintable(QString::number(given.asleep)));
}

void TestLogic::dropRow_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("row");
    QTest::newRow("first row") << 0 << 0 << 0;
    QTest::newRow("last pixel of first row") << 0 << 12 << 0;
    QTest::newRow("second row") << 0 << 13 << 1;
    // A pointer above the list gives a negative y, which must count as the top row and not as a
    // row before it.
    QTest::newRow("above the list counts as the top row") << 0 << -5 << 0;
    // Rows are 13 pixels high in dropRow(), so y 26 to 38 is the third visible row: 26 / 13 = 2
    // and 38 / 13 = 2, and 5 + 2 = 7.
    QTest::newRow("scrolled, third visible row from") << 5 << 26 << 7;
    QTest::newRow("scrolled, third visible row to") << 5 << 38 << 7;
}

void TestLogic::dropRow()
{
    QFETCH(int, top);
    QFETCH(int, y);
    QFETCH(int, row);
    QCOMPARE(DropRow(top, y, 13), row);
}

// Which platform the program asks Qt for, from the session it was started in.
void TestLogic::qtPlatform_data()
{
    // An empty expected platform means the program asks for nothing and leaves the choice to Qt or
    // to the user.
    QTest::addColumn<QStringList>("environment"); // NAME=value
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("platform");
    const QStringList gnome{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"};
    const QStringList none;
    QTest::newRow("X11 session") << QStringList{"XDG_SESSION_TYPE=x11", "DISPLAY=:0"} << none
                                 << QByteArray();
    // Qt tries the names in a semicolon list in order, so this prefers X11 through Xwayland and
    // falls back to Wayland if that cannot start.
    QTest::newRow("Wayland session with Xwayland") << gnome << none << QByteArray("xcb;wayland");
    QTest::newRow("Wayland display without a session type")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1"} << none
        << QByteArray("xcb;wayland");
    // Without DISPLAY there is no X server to prefer, so nothing is asked for.
    QTest::newRow("Wayland session without an X server")
        << QStringList{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0"} << none
        << QByteArray();
    QTest::newRow("the user chose Wayland")
        << gnome + QStringList{"QT_QPA_PLATFORM=wayland"} << none << QByteArray();
    QTest::newRow("the user chose it on the command line")
        << gnome << QStringList{"-platform", "wayland"} << QByteArray();
    QTest::newRow("the same, with =") << gnome << QStringList{"--platform=wayland"} << QByteArray();
    QTest::newRow("an empty choice is none")
        << gnome + QStringList{"QT_QPA_PLATFORM="} << none << QByteArray("xcb;wayland");
}

void TestLogic::qtPlatform()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, platform);
    QProcessEnvironment env;
    // The name ends at the first '=' and the rest is the value. Building the environment from the
    // row alone keeps the session running the tests out of the result.
    for (const QString& pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    // The program's name goes first, as in a real argument list, so the row's options start at
    // index 1.
    QCOMPARE(ChooseQtPlatform(env, QStringList{"tolvaren"} + arguments), platform);
}

namespace {
// Splits at the first '=' only: "XMODIFIERS=@im=ibus" becomes the name XMODIFIERS and the value
// "@im=ibus".
QProcessEnvironment environmentOf(const QStringList& pairs)
{
    QProcessEnvironment env;
    for (const QString& pair : pairs)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return env;
}
} // namespace

void TestLogic::inputMethod_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("running"); // f: Fcitx5, i: IBus
    // The same letters as for `running`, here for the methods Qt has a plugin for. A method is
    // chosen only if it appears in both columns.
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QByteArray>("module");
    const QStringList x11{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"};
    const QStringList none;
    QTest::newRow("IBus alone") << x11 << none << "i"
                                << "fi" << QByteArray("ibus");
    QTest::newRow("Fcitx5 alone") << x11 << none << "f"
                                  << "fi" << QByteArray("fcitx");
    QTest::newRow("both run: Fcitx5") << x11 << none << "fi"
                                      << "fi" << QByteArray("fcitx");
    // Naming IBus here overturns the preference for Fcitx5 in the row above, where the same two
    // methods run.
    QTest::newRow("both run, XMODIFIERS names IBus")
        << x11 + QStringList{"XMODIFIERS=@im=ibus"} << none << "fi"
        << "fi" << QByteArray("ibus");
    QTest::newRow("Fcitx5 runs without Qt's plugin for it") << x11 << none << "fi"
                                                            << "i" << QByteArray("ibus");
    // Fcitx5 runs without a plugin and IBus has a plugin but doesn't run, so neither can be asked
    // for.
    QTest::newRow("only a method without a plugin") << x11 << none << "f"
                                                    << "i" << QByteArray();
    QTest::newRow("nothing runs") << x11 << none << ""
                                  << "fi" << QByteArray();
    // Once the user has named a module the answer is empty, which leaves that setting alone, even
    // if the module is neither of the two.
    QTest::newRow("the user's module wins") << x11 + QStringList{"QT_IM_MODULE=xim"} << none << "fi"
                                            << "fi" << QByteArray();
    QTest::newRow("so does Qt's newer list")
        << x11 + QStringList{"QT_IM_MODULES=ibus"} << none << "f"
        << "fi" << QByteArray();
    QTest::newRow("an empty module is none") << x11 + QStringList{"QT_IM_MODULE="} << none << "i"
                                             << "fi" << QByteArray("ibus");
    QTest::newRow("native Wayland: Qt's own text input")
        << QStringList{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=w", "DISPLAY=:1"} << none << "i"
        << "fi" << QByteArray();
    // The same session as the row above, but the platform list starts with xcb, so the program
    // counts as an X11 client and needs the module.
    QTest::newRow("Xwayland, as the program prefers it")
        << QStringList{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=w", "DISPLAY=:1",
                       "QT_QPA_PLATFORM=xcb;wayland"}
        << none << "i"
        << "fi" << QByteArray("ibus");
    QTest::newRow("-platform wayland beats the environment")
        << x11 + QStringList{"QT_QPA_PLATFORM=xcb"} << QStringList{"-platform", "wayland"} << "i"
        << "fi" << QByteArray();
    QTest::newRow("--platform=xcb in a Wayland session")
        << QStringList{"WAYLAND_DISPLAY=w", "DISPLAY=:1"} << QStringList{"--platform=xcb"} << "f"
        << "fi" << QByteArray("fcitx");
    // Options after the colon are not part of the platform's name, so "xcb:nograb" is still X11.
    QTest::newRow("xcb with options") << QStringList{"QT_QPA_PLATFORM=xcb:nograb"} << none << "f"
                                      << "f" << QByteArray("fcitx");
    QTest::newRow("offscreen") << x11 + QStringList{"QT_QPA_PLATFORM=offscreen"} << none << "f"
                               << "f" << QByteArray();
}

void TestLogic::inputMethod()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QString, running);
    QFETCH(QString, installed);
    QFETCH(QByteArray, module);
    const QProcessEnvironment env = environmentOf(environment);
    // The flags are filled by position, Fcitx5 first and IBus second; the line below must keep the
    // same order.
    const TInputMethods run{running.contains(u'f'), running.contains(u'i')};
    const TInputMethods have{installed.contains(u'f'), installed.contains(u'i')};
    // Two steps are tested together: RunsOnX11() settles the platform from environment and
    // arguments, and its answer decides whether a module is chosen at all.
    QCOMPARE(ChooseInputMethod(env, RunsOnX11(env, QStringList{"tolvaren"} + arguments), run, have),
             module);
}

void TestLogic::startupId_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<quint32>("time");
    QTest::addColumn<QByteArray>("remove");
    QTest::newRow("GNOME's") << QByteArray("gnome-shell/Tolvaren/2279-8-host_TIME1234567")
                             << quint32(1234567)
                             << QByteArray(
                                    "remove: ID=gnome-shell/Tolvaren/2279-8-host_TIME1234567");
    // An id may contain _TIME more than once; the number after the last one, 42, is the launch
    // time.
    QTest::newRow("the last _TIME counts")
        << QByteArray("a_TIME1_TIME42") << quint32(42) << QByteArray("remove: ID=a_TIME1_TIME42");
    // 0 stands for no usable time. The removal message is still made, since it needs only the id.
    QTest::newRow("no time") << QByteArray("launcher-17") << quint32(0)
                             << QByteArray("remove: ID=launcher-17");
    QTest::newRow("not a number") << QByteArray("x_TIME12ab") << quint32(0)
                                  << QByteArray("remove: ID=x_TIME12ab");
    // 4294967296 is 2^32, one past what fits; it has to give 0 as unusable, not as a number
    // wrapped round to 0.
    QTest::newRow("past 32 bits") << QByteArray("x_TIME4294967296") << quint32(0)
                                  << QByteArray("remove: ID=x_TIME4294967296");
    // The blank makes quotes necessary round the whole id, and inside them the quote and the
    // backslash each get a backslash in front.
    QTest::newRow("a space, a quote and a backslash are quoted")
        << QByteArray("my launch \"1\"\\_TIME5") << quint32(5)
        << QByteArray("remove: ID=\"my launch \\\"1\\\"\\\\_TIME5\"");
}

void TestLogic::startupId()
{
    QFETCH(QByteArray, id);
    QFETCH(quint32, time);
    QFETCH(QByteArray, remove);
    QCOMPARE(StartupIdTime(id), time);
    QCOMPARE(StartupRemoveMessage(id), remove);
}

void TestLogic::ibusAddressFile_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("fileSuffix");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("found");
    // This process's own id stands in for the daemon's, as it is certain to be alive while the
    // test runs.
    const QByteArray me = QByteArray::number(::getpid());
    const QByteArray live = "IBUS_ADDRESS=unix:abstract=/tmp/x\nIBUS_DAEMON_PID=" + me + "\n";
    // A display without a host is filed under "unix", followed by the display number. In the next
    // row the screen number after the dot is dropped, so ":7.1" finds the same file.
    QTest::newRow("its display") << ":7"
                                 << "-unix-7" << live << true;
    QTest::newRow("a screen of its display") << ":7.1"
                                             << "-unix-7" << live << true;
    QTest::newRow("a remote display") << "host:3"
                                      << "-host-3" << live << true;
    QTest::newRow("another display's file") << ":8"
                                            << "-unix-7" << live << false;
    // A daemon that died leaves its file behind; pid 0 and garbage are nobody.
    QTest::newRow("a dead daemon")
        << ":7"
        << "-unix-7" << QByteArray("IBUS_ADDRESS=unix:x\nIBUS_DAEMON_PID=2147483646\n") << false;
    // Pid 0 needs its own row because kill() takes 0 to mean the caller's process group, so
    // probing it that way would succeed.
    QTest::newRow("pid 0") << ":7"
                           << "-unix-7" << QByteArray("IBUS_ADDRESS=unix:x\nIBUS_DAEMON_PID=0\n")
                           << false;
    // The pid is alive here, so only the empty address can make the answer false.
    QTest::newRow("no address") << ":7"
                                << "-unix-7"
                                << QByteArray("IBUS_ADDRESS=\nIBUS_DAEMON_PID=" + me + "\n")
                                << false;
}

void TestLogic::ibusAddressFile()
{
    QFETCH(QString, display);
    QFETCH(QString, fileSuffix);
    QFETCH(QByteArray, contents);
    QFETCH(bool, found);
    // The address file's name begins with the machine id, so the test has to read the real one to
    // put its file where it will be looked for. A system without one skips the test.
    QFile machineId(QStringLiteral("/etc/machine-id"));
    if (!machineId.open(QIODevice::ReadOnly))
        QSKIP("no machine id on this system");
    const QString machine = QString::fromLatin1(machineId.readAll().trimmed());
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("ibus/bus")));
    QFile file(config.path() + QStringLiteral("/ibus/bus/") + machine + fileSuffix);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The leading # line checks that the reader passes over comments to reach the two settings.
    file.write("# written by ibus-daemon\n" + contents);
    // Closing flushes the buffered text, so the lookup below finds the whole file on disk.
    file.close();
    // No session bus to ask, so only the file can tell.
    const QProcessEnvironment env = environmentOf(
        {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config.path(), "XDG_RUNTIME_DIR=/nonexistent"});
    QCOMPARE(RunningInputMethods(env).ibus, found);
}

// Starts a QCoreApplication without any GUI: no display is needed, yet there is an event loop for
// the postponed freeing in releaseInSlices().
QTEST_GUILESS_MAIN(TestLogic)
#include "test_logic.moc"
