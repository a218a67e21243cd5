// The settings file syntax: reading, writing in place, encodings and atomic replacement.
#include "settings/codec.h"
#include "settings/inifile.h"
#include "settings/settingsdata.h"
#include "system/durablefile.h"
#include "system/error.h"

#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <malloc.h>
#include <unistd.h>

namespace {
// Section name handed to the reads and writes below. Several test inputs spell it [tolvaren] or
// [TOLVAREN], because sections are matched whatever their case.
const QString S = QStringLiteral("Tolvaren");

// Stops the whole run when the file cannot be opened. Returning empty bytes instead would parse as
// an empty settings file, and the tests would fail later on puzzling default values.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(TOLVAREN_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// An unreadable file gives the same empty array as an empty one. The callers compare with
// non-empty contents, so a file that was not written still fails them.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier contents, as WriteOnly truncates. The file is closed when the function
// returns, so a reader opening the path afterwards sees all the bytes.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Waits until the churning tool has reported `saves` finished saves on its output.
bool waitForSaves(QProcess& tool, int saves)
{
    // Kept across reads because one chunk may end in the middle of a line or carry several.
    // Counting line breaks over everything received so far gives the number of finished saves.
    QByteArray out;
    while (out.count('\n') < saves) {
        // The 30 seconds apply to each wait for more output, not to the whole loop. The wait also
        // fails when the tool ends early, so a crashed tool does not leave the loop spinning.
        if (!tool.waitForReadyRead(30000))
            return false;
        out += tool.readAllStandardOutput();
    }
    return true;
}
} // namespace

// Qt Test finds the private slots by name. A slot ending in _data is not a test itself: it fills a
// table first, and its namesake then runs once for each row, taking the columns with QFETCH.
// Rename both of a pair together, and keep column names and types equal on both sides, or QFETCH
// aborts the test.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void readHandWritten_data();
    void readHandWritten();
    void readExampleFile();
    void readNumberedAsOneByOne_data();
    void readNumberedAsOneByOne();
    void readShiftJis();
    void readUtf16_data();
    void readUtf16();
    void readMixedEncodingsLineByLine_data();
    void readMixedEncodingsLineByLine();
    void readLineEnds_data();
    void readLineEnds();
    void undecodableBytesFollowThePhrase_data();
    void undecodableBytesFollowThePhrase();
    void shiftJisFileReadsAmbiguousLinesAsShiftJis_data();
    void shiftJisFileReadsAmbiguousLinesAsShiftJis();
    void fileShapesReadSavedAndReadAgain_data();
    void fileShapesReadSavedAndReadAgain();
    void phraseNumberingWithGaps_data();
    void phraseNumberingWithGaps();
    void lineEndsCostNoMemoryEach();
    void valuesHeldInTheirOwnSize_data();
    void valuesHeldInTheirOwnSize();
    void writeInPlace_data();
    void writeInPlace();
    void writeLargeAddsEachKeyOnce();

    // Apart from reading fixtures, the tests above work on bytes in memory. From here on they save
    // into a temporary folder, some of them through a separate process.
    void updateCreatesFolderAndFile();
    void updateKeepsSymbolicLink();
    void updateFailsWhereFolderIsAFile();
    void updateFailureLeavesFileUntouched();
    void killedSaveLeavesAWholeFile();
    void concurrentSavesLeaveOneWholeFile();
};

// The rows all query the same fixture, so each stands for one lookup rule rather than one file.
void TestIniFile::readHandWritten_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // "<default>" where the read gives the default
    QTest::newRow("section name in any case, blanks dropped") << "NameCount"
                                                              << "2";
    QTest::newRow("single quotes removed") << "Name1"
                                           << "single quoted";
    QTest::newRow("key in any case, blanks inside quotes kept") << "name2"
                                                                << "  spaced  ";
    QTest::newRow("blanks around = dropped") << "y"
                                             << "5";
    // A key without = counts as having no value: the caller's default comes back, not an empty
    // string.
    QTest::newRow("line without = has no value") << "NoValueLine"
                                                 << "<default>";
    QTest::newRow("other section not read") << "k"
                                            << "<default>";
    QTest::newRow("missing key") << "Name3"
                                 << "<default>";
}

void TestIniFile::readHandWritten()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // With contents given, the path is a mere name and no x.ini has to exist. The tests that save
    // to disk use the constructor taking a path alone.
    const TIniFile ini(QStringLiteral("x.ini"), fixture(QStringLiteral("handwritten.ini")));
    QCOMPARE(ini.ReadString(S, key, QStringLiteral("<default>")), value);
}

// Reading a page's keys in one pass gives what reading them one by one gives.
void TestIniFile::readNumberedAsOneByOne_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("count");
    // Name3 stands only under [Other], so asking for Name1 to Name10 of the first section has to
    // leave it out. Name2-1 must not be mistaken for Name2, although it begins the same way.
    const QByteArray page = "[Tolvaren]\r\nName1=\"a\"\r\nname2='b'\r\nName4\r\nName5=  e  \r\n"
                            "Name2-1=x\r\nName10=ten\r\n[Other]\r\nName3=elsewhere\r\n";
    QTest::newRow("gaps, a key without =, any case") << page << S << "Name" << 10;
    // Asks for Name2-1, which is there, and Name2-2, which is not. The digits after the whole
    // prefix are the number, so the 2 inside the prefix must not count as one.
    QTest::newRow("prefix of another prefix") << page << S << "Name2-" << 2;
    QTest::newRow("no such section") << page << "Missing"
                                     << "Name" << 3;
    QTest::newRow("Japanese prefix")
        << QByteArray("[Tolvaren]\r\n名前1=あ\r\n名前3=う\r\n") << S << "名前" << 3;
    QTest::newRow("none asked") << page << S << "Name" << 0;
}

void TestIniFile::readNumberedAsOneByOne()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, section);
    QFETCH(QString, prefix);
    QFETCH(int, count);
    const TIniFile ini(QStringLiteral("x.ini"), contents);
    QStringList every, present;
    for (int i = 1; i <= count; ++i) {
        const QString key = prefix + QString::number(i);
        // The null default marks a key that gave no value, which keeps it distinct from a key with
        // an empty value.
        every << ini.ReadString(section, key, QString());
        // The expected short list is built from HasKey rather than from the value, so a key that
        // is present but empty would still belong in it.
        if (ini.HasKey(section, key))
            present << every.last();
    }
    // With false as the last argument the result has one entry for each number from 1 to count, so
    // entry i belongs to key i + 1. With true the absent keys are left out and the positions no
    // longer tell the number.
    const QStringList all = ini.ReadNumbered(section, prefix, count, false);
    QCOMPARE(all, every);
    // QCOMPARE treats a null and an empty QString as equal, so nullness needs a check of its own.
    // The comparison above has already proved both lists equally long, which keeps the indexes in
    // range.
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(all[i].isNull(), every[i].isNull());
    QCOMPARE(ini.ReadNumbered(section, prefix, count, true), present);
}

void TestIniFile::readExampleFile()
{
    const TIniFile ini(QStringLiteral("x.ini"), fixture(QStringLiteral("example.ini")));
    QCOMPARE(ini.ReadInteger(S, QStringLiteral("MainFormLeft"), 0), 412);
    QCOMPARE(ini.ReadInteger(S, QStringLiteral("MainFormHeight"), 0), 175);
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name2"), {}),
             QStringLiteral("  two blanks each side  "));
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name3"), {}), QStringLiteral("\"quoted\""));
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name2-1"), {}), QStringLiteral("お疲れさまです"));
    QCOMPARE(ini.ReadInteger(S, QStringLiteral("StayOnTop"), 0), 1);
    // The value has an = of its own, so a line must be split at its first = and the rest left
    // whole.
    QCOMPARE(ini.ReadString(S, QStringLiteral("Color16"), {}), QStringLiteral("ColorP=FFFFFFFF"));
    QCOMPARE(ini.ReadInteger(S, QStringLiteral("ColorDef"), 0), 255);
    // The Japanese phrase read above is UTF-8 here, so the file must not be taken for Shift-JIS.
    QVERIFY(!ini.ReadAsShiftJis());
    // Nothing written: the file comes back byte for byte.
    QCOMPARE(ini.ToBytes(), fixture(QStringLiteral("example.ini")));
}

void TestIniFile::readShiftJis()
{
    TIniFile ini(QStringLiteral("x.ini"), fixture(QStringLiteral("shiftjis.ini")));
    QVERIFY(ini.ReadAsShiftJis());
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name1"), {}), QStringLiteral("お疲れさまです"));
    // Half-width katakana take one byte each in Shift-JIS, while the full-width space takes two,
    // so this value mixes both lengths.
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name2"), {}), QStringLiteral("ﾃｽﾄ　全角スペース"));
    // The circled digits belong to the Windows extension of Shift-JIS and not to the basic JIS X
    // 0208 set. A strict decoder would reject this line.
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name2-1"), {}), QStringLiteral("①～②"));
    // Written back as UTF-8 throughout, so the next read needs no guess.
    ini.WriteInteger(S, QStringLiteral("NameCount2"), 1);
    // Parsing the output afresh shows what the next start would see. Looking at ini itself would
    // show only what it holds in memory.
    const TIniFile again(QStringLiteral("x.ini"), ini.ToBytes());
    QVERIFY(!again.ReadAsShiftJis());
    QCOMPARE(again.ReadString(S, QStringLiteral("Name1"), {}), QStringLiteral("お疲れさまです"));
    QVERIFY(ini.ToBytes().startsWith("; settings copied from a Japanese Windows system\r\n"));
}

void TestIniFile::readUtf16_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QStringLiteral("; Unicode\r\n[Tolvaren]\r\nNameCount=2\r\n"
                                        "Name1=\"お疲れさまです\"\r\nName2=😀 emoji\r\n");
    // The byte-order marks: U+FEFF with its low byte first, then with its high byte first.
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    // Walks over UTF-16 units, not characters, so the emoji U+1F600 goes out as its two surrogates
    // D83D and DE00. In the little-endian array that makes the bytes 3D D8 00 DE.
    for (QChar c : text) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("little-endian") << le;
    QTest::newRow("big-endian") << be;
}

void TestIniFile::readUtf16()
{
    QFETCH(QByteArray, bytes);
    TIniFile ini(QStringLiteral("x.ini"), bytes);
    QVERIFY(ini.ReadAsUtf16());
    QCOMPARE(ini.ReadInteger(S, QStringLiteral("NameCount"), 0), 2);
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name1"), {}), QStringLiteral("お疲れさまです"));
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name2"), {}), QStringLiteral("😀 emoji"));
    // The first save writes UTF-8, without a byte-order mark, every other line kept.
    ini.WriteInteger(S, QStringLiteral("NameCount"), 1);
    QCOMPARE(ini.ToBytes(), QStringLiteral("; Unicode\r\n[Tolvaren]\r\nNameCount=1\r\n"
                                           "Name1=\"お疲れさまです\"\r\nName2=😀 emoji\r\n")
                                .toUtf8());
}

// One stray byte must not turn the whole file into another encoding: each line is read on its
// own, and a line that is neither UTF-8 nor Shift-JIS keeps its bytes until it is written.
void TestIniFile::readMixedEncodingsLineByLine_data()
{
    QTest::addColumn<QByteArray>("stray");  // a line as another editor saved it
    QTest::addColumn<QString>("strayRead"); // Name9 as read from that line
    QTest::addColumn<bool>("undecodable");
    // Shift-JIS is not among the encodings built into QStringConverter, so this name works where
    // Qt was built with ICU.
    const QByteArray sjis = QStringEncoder("Shift_JIS")(QStringLiteral("お疲れさまです"));
    // E9 opens a three-byte sequence in UTF-8 and a two-byte one in Shift-JIS. At the end of a
    // line nothing follows it, so both decoders fail. The expected value is null because a comment
    // gives no Name9.
    QTest::newRow("a Latin-1 comment") << QByteArray("; caf\xE9") << QString() << true;
    QTest::newRow("a Latin-1 phrase")
        << QByteArray("Name9=caf\xE9") << QStringLiteral("caf\uFFFD") << true;
    QTest::newRow("a Shift-JIS phrase")
        << QByteArray("Name9=" + sjis) << QStringLiteral("お疲れさまです") << false;
    // 82 can open a character in Shift-JIS but not in UTF-8, where it is a continuation byte.
    // Alone it fits neither, and one replacement character stands for it.
    QTest::newRow("a cut-off Shift-JIS character")
        << QByteArray("Name9=\x82") << QStringLiteral("\uFFFD") << true;
}

void TestIniFile::readMixedEncodingsLineByLine()
{
    QFETCH(QByteArray, stray);
    QFETCH(QString, strayRead);
    QFETCH(bool, undecodable);
    // The stray line sits between UTF-8 lines, so a wrong guess that spread from it would show in
    // the phrases on either side.
    const QByteArray file = "[Tolvaren]\r\nName1=\"お疲れさまです\"\r\n" + stray +
                            "\r\nName2=よろしく ♪\r\nNameCount=2\r\n";
    TIniFile ini(QStringLiteral("x.ini"), file);
    QCOMPARE(ini.HasUndecodableLines(), undecodable);
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name1"), {}), QStringLiteral("お疲れさまです"));
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name2"), {}), QStringLiteral("よろしく ♪"));
    QCOMPARE(ini.ReadString(S, QStringLiteral("Name9"), {}), strayRead);

    // A change elsewhere, and the unchanged values written back as they were read, as a save
    // does: the UTF-8 lines keep their bytes, and so does a line that could not be decoded.
    ini.WriteInteger(S, QStringLiteral("NameCount"), 3);
    // WriteString stores the text as given, so the quotes must be passed in. ReadString strips
    // them again.
    ini.WriteString(S, QStringLiteral("Name1"), QStringLiteral("\"お疲れさまです\""));
    // Skipped for the comment row, where writing Name9 would add a key the file never had. For the
    // Latin-1 phrase the text written holds U+FFFD, and since it equals what was read, the line
    // must keep its E9.
    if (!strayRead.isEmpty())
        ini.WriteString(S, QStringLiteral("Name9"), strayRead);
    const QByteArray out = ini.ToBytes();
    QVERIFY(out.contains("Name1=\"お疲れさまです\"\r\n"));
    QVERIFY(out.contains("Name2=よろしく ♪\r\n"));
    QVERIFY(out.contains("NameCount=3\r\n"));
    // The Shift-JIS row is left out because its line could be decoded, so its bytes need not
    // survive a save. For that row the reread below checks the text instead.
    if (undecodable)
        QVERIFY(out.contains(stray + "\r\n"));
    const TIniFile again(QStringLiteral("x.ini"), out);
    QCOMPARE(again.ReadString(S, QStringLiteral("Name1"), {}), QStringLiteral("お疲れさまです"));
    QCOMPARE(again.ReadString(S, QStringLiteral("Name9"), {}), strayRead);
}

void TestIniFile::readLineEnds_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("afterWrite"); // with a=2 written
    QTest::newRow("CR LF") << QByteArray("[Tolvaren]\r\na=1\r\nb=x\r\n")
                           << QByteArray("[Tolvaren]\r\na=2\r\nb=x\r\n");
    QTest::newRow("lone LF") << QByteArray("[Tolvaren]\na=1\nb=x\n")
                             << QByteArray("[Tolvaren]\na=2\nb=x\n");
    QTest::newRow("lone CR") << QByteArray("[Tolvaren]\ra=1\rb=x\r")
                             << QByteArray("[Tolvaren]\ra=2\rb=x\r");
    // Replacing the value of an earlier line adds no break at the end of the file.
    QTest::newRow("no final break")
        << QByteArray("[Tolvaren]\r\na=1\r\nb=x") << QByteArray("[Tolvaren]\r\na=2\r\nb=x");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Tolvaren]\r\na=1\r\nb=x\r\n")
                                     << QByteArray("\xEF\xBB\xBF[Tolvaren]\r\na=2\r\nb=x\r\n");
    // The rewritten line loses the tabs around it, while the untouched lines keep theirs: a new
    // value rebuilds the line from key and value alone.
    QTest::newRow("tabs around lines") << QByteArray("\t[Tolvaren]\t\r\n\ta=1\t\r\n b=x \r\n")
                                       << QByteArray("\t[Tolvaren]\t\r\na=2\r\n b=x \r\n");
    // Each line keeps its own kind of break, so the breaks cannot be normalised to one style on
    // reading. The key a follows a comment ended by a lone CR, which must not swallow it.
    QTest::newRow("every kind of line end, blank lines and comments between")
        << QByteArray("; top\r\n\r\n[Tolvaren]\n\n; note\ra=1\r\n\n\nb=x\r; end")
        << QByteArray("; top\r\n\r\n[Tolvaren]\n\n; note\ra=2\r\n\n\nb=x\r; end");
}

void TestIniFile::readLineEnds()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, afterWrite);
    TIniFile ini(QStringLiteral("x.ini"), contents);
    QCOMPARE(ini.ReadInteger(S, QStringLiteral("a"), 0), 1);
    QCOMPARE(ini.ReadString(S, QStringLiteral("b"), {}), QStringLiteral("x"));
    // Checked before any write: reading and giving back must not alter a byte, whatever mix of
    // line ends came in.
    QCOMPARE(ini.ToBytes(), contents);
    // One key written: every other line, and every line end, stays as it was.
    ini.WriteInteger(S, QStringLiteral("a"), 2);
    QCOMPARE(ini.ToBytes(), afterWrite);
}

void TestIniFile::writeInPlace_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    // Empty bytes stand for a file that does not exist yet. The header and the key are both
    // created, with CR LF as there is no line end to copy.
    QTest::newRow("missing file") << QByteArray() << "c"
                                  << "3" << QByteArray("[Tolvaren]\r\nc=3\r\n");
    // The key keeps the file's own lower-case spelling, but the blanks around = go, since the line
    // is rebuilt.
    QTest::newRow("replace keeps the file's spelling and other lines")
        << QByteArray("; top\r\n[Tolvaren]\r\nnamecount = 5\r\n; c\r\n") << "NameCount"
        << "3" << QByteArray("; top\r\n[Tolvaren]\r\nnamecount=3\r\n; c\r\n");
    // Compare with the row above: when the value read equals the one written, the line is not
    // rebuilt and its blanks stay.
    QTest::newRow("same value leaves the line as it was")
        << QByteArray("[Tolvaren]\r\ny = 5\r\n") << "y"
        << "5" << QByteArray("[Tolvaren]\r\ny = 5\r\n");
    // The blank line keeps separating the two sections: c=3 goes right after a=1, not right before
    // [Other].
    QTest::newRow("new key after the last key, before closing blank lines")
        << QByteArray("[Tolvaren]\r\na=1\r\n\r\n[Other]\r\nb=2\r\n") << "c"
        << "3" << QByteArray("[Tolvaren]\r\na=1\r\nc=3\r\n\r\n[Other]\r\nb=2\r\n");
    QTest::newRow("section without keys takes it after its header")
        << QByteArray("[tolvaren]\r\n\r\n[O]\r\n") << "c"
        << "3" << QByteArray("[tolvaren]\r\nc=3\r\n\r\n[O]\r\n");
    // Without first ending the line b=2, the new header would run on from it and become part of
    // its value.
    QTest::newRow("new section at the end, last line finished first")
        << QByteArray("[Other]\r\nb=2") << "c"
        << "3" << QByteArray("[Other]\r\nb=2\r\n[Tolvaren]\r\nc=3\r\n");
    QTest::newRow("last key without a line break")
        << QByteArray("[Tolvaren]\r\na=1") << "c"
        << "3" << QByteArray("[Tolvaren]\r\na=1\r\nc=3\r\n");
    // The c=9 of the second section is not found, so c counts as new and is added to the first
    // one.
    QTest::newRow("only the first of two sections is written")
        << QByteArray("[Tolvaren]\r\na=1\r\n[TOLVAREN]\r\nc=9\r\n") << "c"
        << "3" << QByteArray("[Tolvaren]\r\na=1\r\nc=3\r\n[TOLVAREN]\r\nc=9\r\n");
    QTest::newRow("only the first of two keys is written")
        << QByteArray("[Tolvaren]\r\nc=1\r\nc=2\r\n") << "C"
        << "3" << QByteArray("[Tolvaren]\r\nc=3\r\nc=2\r\n");
    QTest::newRow("lone LF line ends kept") << QByteArray("[Tolvaren]\na=1\n") << "a"
                                            << "2" << QByteArray("[Tolvaren]\na=2\n");
    QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF[Tolvaren]\r\na=1\r\n") << "a"
                                          << "2" << QByteArray("\xEF\xBB\xBF[Tolvaren]\r\na=2\r\n");
    QTest::newRow("key without value gets one") << QByteArray("[Tolvaren]\r\nc\r\n") << "c"
                                                << "3" << QByteArray("[Tolvaren]\r\nc=3\r\n");
    // The value is cut at its first line break. Left in, the break would turn the remaining text
    // into a line of its own, which the next read could take for another key.
    QTest::newRow("a line break never reaches the file")
        << QByteArray() << "c"
        << "\"x\r\ny\"" << QByteArray("[Tolvaren]\r\nc=\"x\r\n");
    QTest::newRow("quoted text with blanks")
        << QByteArray() << "Name1"
        << "\"  a  \"" << QByteArray("[Tolvaren]\r\nName1=\"  a  \"\r\n");
}

void TestIniFile::writeInPlace()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    TIniFile ini(QStringLiteral("x.ini"), before);
    ini.WriteString(S, key, value);
    QCOMPARE(ini.ToBytes(), after);
}

void TestIniFile::writeLargeAddsEachKeyOnce()
{
    // The first section starts empty and is followed directly by another, so each of the 1000 keys
    // has to be inserted ahead of [Other] rather than appended to the file.
    TIniFile ini(QStringLiteral("x.ini"), QByteArray("[Tolvaren]\r\n[Other]\r\nx=1\r\n"));
    for (int i = 1; i <= 1000; ++i)
        ini.WriteString(S, QStringLiteral("Name%1").arg(i), QString::number(i));
    // Name500 was added through this same object a moment ago. It must be found and replaced, not
    // added a second time.
    ini.WriteString(S, QStringLiteral("Name500"), QStringLiteral("changed"));
    const TIniFile back(QStringLiteral("x.ini"), ini.ToBytes());
    // Two headers, 1000 keys and x=1 make 1003. A duplicated Name500 would make it 1004.
    QCOMPARE(back.LineCount(), 1003);
    QCOMPARE(back.ReadString(S, QStringLiteral("Name1000"), {}), QStringLiteral("1000"));
    QCOMPARE(back.ReadString(S, QStringLiteral("Name500"), {}), QStringLiteral("changed"));
    // Shows the order as well: the last key added stands last in its section, and [Other] follows
    // untouched.
    QVERIFY(ini.ToBytes().endsWith("Name1000=1000\r\n[Other]\r\nx=1\r\n"));
}

void TestIniFile::updateCreatesFolderAndFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/mirvake.ini"));
    // Neither the folder nor the file exists yet. Loading such a path gives an empty file instead
    // of an error.
    TIniFile ini(path);
    ini.WriteInteger(S, QStringLiteral("NameCount"), 0);
    ReplaceFileDurably(ini.Path(), ini.ToBytes());
    QCOMPARE(readFile(path), QByteArray("[Tolvaren]\r\nNameCount=0\r\n"));
    // The whole listing is compared, so a working file left lying under a visible name would fail
    // here.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files),
             QStringList{QStringLiteral("mirvake.ini")});
}

void TestIniFile::updateKeepsSymbolicLink()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.ini"));
    const QString link = dir.filePath(QStringLiteral("mirvake.ini"));
    QVERIFY(writeFile(target, "[Tolvaren]\r\na=1\r\n"));
    QVERIFY(QFile::link(target, link));
    TIniFile ini(link);
    // Loading goes through the link, so a=1 is found and replaced.
    ini.WriteInteger(S, QStringLiteral("a"), 2);
    ReplaceFileDurably(ini.Path(), ini.ToBytes());
    // Renaming a new file over the link's own path would turn the link into a plain file and leave
    // the target with its old contents. The two checks together exclude that.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("[Tolvaren]\r\na=2\r\n"));
}

void TestIniFile::updateFailsWhereFolderIsAFile()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("tolvaren")), "not a folder"));
    // Loading does not throw here although the parent is a plain file. The error is due at the
    // save, where the folder can be neither created nor used.
    TIniFile ini(dir.filePath(QStringLiteral("tolvaren/mirvake.ini")));
    ini.WriteInteger(S, QStringLiteral("a"), 1);
    try {
        ReplaceFileDurably(ini.Path(), ini.ToBytes());
        QFAIL("the save should have failed");
    } catch (const TError& error) {
        // The message names the file without its folder.
        QCOMPARE(error.Message(), QStringLiteral("mirvake.ini に書き込めません"));
    }
    QCOMPARE(readFile(dir.filePath(QStringLiteral("tolvaren"))), QByteArray("not a folder"));
}

void TestIniFile::updateFailureLeavesFileUntouched()
{
    // A read-only folder stops no write of root's, so the save runs as an unprivileged user.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mirvake.ini"));
    const QByteArray before("[Tolvaren]\r\na=1\r\n");
    QVERIFY(writeFile(path, before));
    // The execute bits still let the folder be entered and the file be read. Without write
    // permission no file can be created in it or renamed into place. The bits for others matter
    // when the tool runs as another user.
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                          QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(dir.path(), readOnly));
    // Declared after dir and therefore run before its destructor, which needs write permission to
    // delete the contents. It also runs when a failed check returns early.
    const auto restore =
        qScopeGuard([&] { QFile::setPermissions(dir.path(), readOnly | QFileDevice::WriteOwner); });
    QProcess tool;
    QStringList command{QStringLiteral(TOLVAREN_SETTINGS_TOOL), QStringLiteral("save"), path,
                        QStringLiteral("a"), QStringLiteral("2")};
    // Puts the setpriv call in front of the tool's command line. The -- ends setpriv's own
    // options, so the tool's arguments are passed through as they are.
    if (::geteuid() == 0) {
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                              QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                              QStringLiteral("--")} +
                  command;
    }
    tool.start(command.first(), command.mid(1));
    QVERIFY(tool.waitForFinished(10000));
    // The exit code and the message are checked together, so a tool that could not start or failed
    // for another reason does not pass as a refused save.
    QCOMPARE(tool.exitCode(), 3);
    QCOMPARE(QString::fromUtf8(tool.readAllStandardError()).trimmed(),
             QStringLiteral("mirvake.ini に書き込めません"));
    QCOMPARE(readFile(path), before);
    // Hidden names are listed too, so a leftover working file starting with a dot would be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("mirvake.ini")});
}

void TestIniFile::killedSaveLeavesAWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mirvake.ini"));
    // A large file makes a save take longer, which raises the chance that the kill lands in the
    // middle of one.
    const int count = 20000;
    // The rounds wait for 1, 2, 3, 1, 2 and 3 saves before killing. They share one path, so from
    // the second round on the tool starts from whatever the kill before it left in the folder.
    for (int round = 0; round < 6; ++round) {
        QProcess tool;
        tool.start(QStringLiteral(TOLVAREN_SETTINGS_TOOL),
                   {QStringLiteral("churn"), path, QString::number(count)});
        QVERIFY(tool.waitForStarted());
        // Killed while a later save is under way: the file must be the last whole one.
        QVERIFY(waitForSaves(tool, 1 + round % 3));
        ::kill(pid_t(tool.processId()), SIGKILL);
        // Waits until the killed process is gone, so nothing can still be writing when the file is
        // read.
        QVERIFY(tool.waitForFinished());
        const TIniFile ini(path);
        QCOMPARE(ini.ReadInteger(S, QStringLiteral("NameCount"), 0), count);
        const QString first = ini.ReadString(S, QStringLiteral("Name1"), {});
        // The tool gives all phrases of one save the same text, 40 times a or 40 times b. A null
        // result from a missing key matches neither.
        QVERIFY(first == QString(40, u'a') || first == QString(40, u'b'));
        // The last phrase must equal the first: a truncated file would lack it, and a mix of two
        // saves could differ in it.
        QCOMPARE(ini.ReadString(S, QStringLiteral("Name%1").arg(count), {}), first);
    }
}

void TestIniFile::concurrentSavesLeaveOneWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mirvake.ini"));
    // The counts differ so that NameCount tells which process wrote the file that is left.
    const int counts[] = {3000, 5000};
    QProcess tools[2];
    for (int i = 0; i < 2; ++i) {
        tools[i].start(QStringLiteral(TOLVAREN_SETTINGS_TOOL),
                       {QStringLiteral("churn"), path, QString::number(counts[i])});
        QVERIFY(tools[i].waitForStarted());
    }
    // Both processes must have finished two saves before either is killed, so that they really
    // compete for the path.
    for (QProcess& tool : tools)
        QVERIFY(waitForSaves(tool, 2));
    // They are killed one after the other, so the second may save again after the first is gone.
    // That is why either count is accepted below.
    for (QProcess& tool : tools) {
        ::kill(pid_t(tool.processId()), SIGKILL);
        QVERIFY(tool.waitForFinished());
    }
    // Whichever save came last, the file is that one save, whole.
    const TIniFile ini(path);
    // The default 0 equals neither count, so a file without NameCount fails the next check.
    const int count = ini.ReadInteger(S, QStringLiteral("NameCount"), 0);
    QVERIFY(count == counts[0] || count == counts[1]);
    const QString first = ini.ReadString(S, QStringLiteral("Name1"), {});
    QVERIFY(first == QString(40, u'a') || first == QString(40, u'b'));
    // Name1 is the reference, so the loop starts at 2. Each phrase up to the count is compared,
    // since lines of the other process could sit anywhere in a mixed file.
    for (int i = 2; i <= count; ++i)
        QCOMPARE(ini.ReadString(S, QStringLiteral("Name%1").arg(i), {}), first);
}

// The phrases move when one above them is deleted or added: an undecodable phrase keeps the
// file's bytes in its new place, as it does in its old one.
void TestIniFile::undecodableBytesFollowThePhrase_data()
{
    QTest::addColumn<QStringList>("change"); // "-N" deletes phrase N, "+text" adds at the top
    QTest::newRow("a phrase above deleted") << QStringList{"-1"};
    QTest::newRow("a phrase added above") << QStringList{"+new"};
    QTest::newRow("deleted, then added") << QStringList{"-1", "+new", "+newer"};
}

void TestIniFile::undecodableBytesFollowThePhrase()
{
    QFETCH(QStringList, change);
    // The E9 bytes are followed by a quote and a blank, neither of which can complete a character
    // in UTF-8 or Shift-JIS. Both phrases are therefore undecodable, one quoted in the file and
    // one not.
    const QByteArray file = "[Tolvaren]\r\nNameCount=3\r\nName1=\"first\"\r\nName2=\"caf\xE9\"\r\n"
                            "Name3=caf\xE9 au lait\r\n";
    TIniFile ini(QStringLiteral("x.ini"), file);
    QStringList phrases = ReadLoadedSettings(ini).pages[0];
    // The steps apply in order to the list as it then stands. For "-1", "+new", "+newer" the list
    // becomes newer, new and then the two undecodable phrases, so the old Name2 ends up as Name3
    // and the old Name3 as Name4.
    for (const QString& step : change) {
        if (step.startsWith(u'-'))
            phrases.removeAt(step.mid(1).toInt() - 1);
        else
            phrases.prepend(step.mid(1));
    }
    StoredSettings stored;
    stored.pages[0] = phrases;
    // The phrases passed in are decoded text, in which U+FFFD has taken the place of E9. The
    // original bytes can come only from the lines ini still holds, matched by text and not by
    // number.
    WriteSettings(ini, stored);
    const QByteArray out = ini.ToBytes();
    // Both are expected in quotes, the second too although the file had it bare, because
    // WriteSettings puts phrases in quotes.
    QVERIFY2(out.contains("\"caf\xE9\"\r\n") && out.contains("\"caf\xE9 au lait\"\r\n"),
             out.constData());
    // EF BF BD is U+FFFD in UTF-8. Finding it would mean that the replacement character was saved
    // in place of the original byte.
    QVERIFY2(!out.contains("\xEF\xBF\xBD"), out.constData());
    QCOMPARE(ReadLoadedSettings(TIniFile(QStringLiteral("x.ini"), out)).pages[0], phrases);
}

// Half-width katakana in Shift-JIS are often also valid UTF-8 of Latin or Greek letters.
void TestIniFile::shiftJisFileReadsAmbiguousLinesAsShiftJis_data()
{
    QTest::addColumn<QString>("phrase");
    // In Shift-JIS this is C3 BD, which is also valid UTF-8 for the single letter U+00FD.
    QTest::newRow("ﾃｽ") << QStringLiteral("ﾃｽ");
    // CF B2 C3 BD, which UTF-8 reads as U+03F2 and U+00FD.
    QTest::newRow("ﾏｲﾃｽ") << QStringLiteral("ﾏｲﾃｽ");
    // Every pair of half-width katakana, as one file of phrases.
    QString all;
    // 63 characters give 3969 pairs, encoded as bytes A1 to DF. A pair is also valid UTF-8 when
    // its first byte is C2 to DF and its second A1 to BF, which holds for 30 x 31 = 930 of them.
    for (char16_t a = 0xFF61; a <= 0xFF9F; ++a)
        for (char16_t b = 0xFF61; b <= 0xFF9F; ++b)
            all += QChar(a) + QString(QChar(b)) + u' ';
    // Without the trim, the blank after the last pair would make the split yield an extra empty
    // phrase.
    QTest::newRow("every pair of half-width katakana") << all.trimmed();
}

void TestIniFile::shiftJisFileReadsAmbiguousLinesAsShiftJis()
{
    QFETCH(QString, phrase); // phrases, one for each blank
    QStringEncoder sjis("Shift_JIS");
    const QStringList phrases = phrase.split(u' ');
    // Name1 is the anchor: its first byte, 82, cannot start a UTF-8 character, so this line reads
    // only as Shift-JIS and shows how the ambiguous ones are meant. The count is one higher
    // because of it.
    QByteArray file = "[Tolvaren]\r\nNameCount=" + QByteArray::number(phrases.size() + 1) +
                      "\r\nName1=" + QByteArray(sjis(QStringLiteral("お疲れさまです"))) + "\r\n";
    int ambiguous = 0;
    for (int i = 0; i < phrases.size(); ++i) {
        const QByteArray value = sjis(phrases[i]);
        ambiguous += QByteArrayView(value).isValidUtf8(); // reads both ways
        file += "Name" + QByteArray::number(i + 2) + '=' + value + "\r\n";
    }
    // Guards the test itself: if no phrase were valid both ways, the comparison below would prove
    // nothing about the choice.
    QVERIFY(ambiguous > 0);
    const TIniFile ini(QStringLiteral("x.ini"), file);
    QCOMPARE(ReadLoadedSettings(ini).pages[0],
             QStringList{QStringLiteral("お疲れさまです")} + phrases);
}

// Files as other programs and other machines leave them: each reads as its lines say, a save
// keeps that, and what the save wrote reads the same.
void TestIniFile::fileShapesReadSavedAndReadAgain_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("page");
    QStringEncoder sjis("Shift_JIS");
    const QByteArray head = "[Tolvaren]\r\nNameCount=2\r\n";
    const QStringList two{QStringLiteral("お疲れさまです"), QStringLiteral("よろしく")};
    const QByteArray twoUtf8 = "Name1=お疲れさまです\r\nName2=よろしく\r\n";
    QTest::newRow("UTF-8") << head + twoUtf8 << two;
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + head + twoUtf8 << two;
    QByteArray utf16("\xFF\xFE");
    for (QChar c : QString::fromUtf8(head + twoUtf8))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    QTest::newRow("UTF-16LE") << utf16 << two;
    QTest::newRow("LF") << QByteArray(head + twoUtf8).replace("\r\n", "\n") << two;
    QTest::newRow("CR") << QByteArray(head + twoUtf8).replace("\r\n", "\r") << two;
    QTest::newRow("no final line end") << head + twoUtf8.chopped(2) << two;
    // The first of two equal keys wins, so "again" must not appear.
    QTest::newRow("a key twice") << head + twoUtf8 + "Name1=again\r\n" << two;
    // The third phrase has no key but still takes its place in the page, as a null string.
    QTest::newRow("NameCount above the keys")
        << "[Tolvaren]\r\nNameCount=3\r\n" + twoUtf8 << two + QStringList{QString()};
    // NameCount limits the page even where further keys follow, so Name2 is not read.
    QTest::newRow("NameCount below the keys")
        << "[Tolvaren]\r\nNameCount=1\r\n" + twoUtf8 << QStringList{two[0]};
    QTest::newRow("one undecodable byte") << head + "Name1=caf\xE9\r\nName2=よろしく\r\n"
                                          << QStringList{QStringLiteral("caf\uFFFD"), two[1]};
    // Read as a UTF-8 decoder reads text: the mark at its start is no part of it.
    QTest::newRow("a phrase starting with U+FEFF")
        << head + "Name1=\xEF\xBB\xBFお疲れさまです\r\nName2=よろしく\r\n"
        << two;
    // Name2 is C3 BD and would read as one Latin letter in UTF-8. The unmistakable Shift-JIS
    // phrase in Name1 has to decide for it.
    QTest::newRow("Shift-JIS with half-width katakana")
        << head + "Name1=" + QByteArray(sjis(two[0])) +
               "\r\nName2=" + QByteArray(sjis(QStringLiteral("ﾃｽ"))) + "\r\n"
        << QStringList{two[0], QStringLiteral("ﾃｽ")};
    // A machine writing Shift-JIS and one writing UTF-8 share the file: the Shift-JIS line does
    // not turn the two-byte UTF-8 lines into half-width katakana.
    const QStringList foreign{QStringLiteral("café"), QStringLiteral("Дом"),
                              QStringLiteral("Γειά")};
    QByteArray mixed =
        "[Tolvaren]\r\nNameCount=5\r\nName1=" + QByteArray(sjis(two[0])) + "\r\nName2=よろしく\r\n";
    for (int i = 0; i < foreign.size(); ++i)
        mixed += "Name" + QByteArray::number(i + 3) + '=' + foreign[i].toUtf8() + "\r\n";
    // Taken for Shift-JIS, the é of café, C3 A9, would come out as the katakana ﾃｩ.
    QTest::newRow("one Shift-JIS line among UTF-8 ones") << mixed << two + foreign;
    QByteArray mixedNoJapanese =
        "[Tolvaren]\r\nNameCount=4\r\nName1=" + QByteArray(sjis(two[0])) + "\r\n";
    for (int i = 0; i < foreign.size(); ++i)
        mixedNoJapanese += "Name" + QByteArray::number(i + 2) + '=' + foreign[i].toUtf8() + "\r\n";
    // Harder than the row above, as no Japanese UTF-8 line is left to speak for that encoding. The
    // two-byte letters alone must keep these lines from being read as katakana.
    QTest::newRow("one Shift-JIS line, the rest Latin, Cyrillic and Greek")
        << mixedNoJapanese << QStringList{two[0]} + foreign;
    // A Latin-1 comment that happens to read as Shift-JIS ("\xE9s" is a kanji) is one stray line.
    QTest::newRow("a Latin-1 comment that reads as Shift-JIS")
        << head + "; caf\xE9s\r\nName1=Дом\r\nName2=よろしく\r\n"
        << QStringList{foreign[1], two[1]};
}

void TestIniFile::fileShapesReadSavedAndReadAgain()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, page);
    const QString path = QStringLiteral("mirvake.ini");
    const TDecodedSettings read = DecodeSettings(path, bytes);
    QCOMPARE(read.settings.pages[0], page);

    // A save of what was read, as the close makes it, and one with a phrase added.
    StoredSettings unchanged;
    // Nothing but the pages is filled in from what was read, so writing the geometry is turned
    // off.
    unchanged.writeGeometry = false;
    unchanged.pages = read.settings.pages;
    // The old bytes go in beside the new settings, since a save edits the existing file and does
    // not compose a new one.
    const TEncodedSettings saved = EncodeSettings(path, bytes, unchanged);
    QCOMPARE(DecodeSettings(path, saved.bytes).settings.pages[0], page);
    StoredSettings added = unchanged;
    added.pages[0].append(QStringLiteral("追加 café"));
    // Builds on the bytes of the first save, as a later save would. The added phrase mixes
    // Japanese with an é, so it tests that the text is written in an encoding holding both.
    const TEncodedSettings savedAdded = EncodeSettings(path, saved.bytes, added);
    QCOMPARE(DecodeSettings(path, savedAdded.bytes).settings.pages[0],
             page + QStringList{QStringLiteral("追加 café")});
}

void TestIniFile::phraseNumberingWithGaps_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QStringList>("page");
    // One phrase, eight null strings for Name2 to Name9, and one more phrase: ten entries.
    QTest::newRow("Name1 and Name10 of 10")
        << QByteArray("NameCount=10\r\nName1=a\r\nName10=j\r\n")
        << (QStringList{"a"} + QStringList(8) + QStringList{"j"});
    // Four entries come back instead of 50, as many as the file has lines with its header. The row
    // above has four lines as well but reaches 10, since Name10 exists.
    QTest::newRow("the count above every key, bounded by the lines")
        << QByteArray("NameCount=50\r\nName1=a\r\nName3=c\r\n")
        << QStringList{"a", QString(), "c", QString()};
    QTest::newRow("the count below the keys")
        << QByteArray("NameCount=1\r\nName1=a\r\nName3=c\r\n") << QStringList{"a"};
    // The empty list is not the page expected here. It tells the test to check the size alone.
    QTest::newRow("a key far off")
        << QByteArray("NameCount=2000000000\r\nName2000000000=z\r\n") << QStringList();
}

void TestIniFile::phraseNumberingWithGaps()
{
    QFETCH(QByteArray, keys);
    QFETCH(QStringList, page);
    TIniFile ini(QStringLiteral("x.ini"), "[Tolvaren]\r\n" + keys);
    const QStringList read = ReadLoadedSettings(ini).pages[0];
    // A count of two thousand million must not become a list of that length, so an upper limit is
    // all that is asked of this row.
    if (page.isEmpty()) {
        QVERIFY2(read.size() <= 65536 + 3, qPrintable(QString::number(read.size())));
        return;
    }
    QCOMPARE(read, page);
    // Written back, the last phrase stays.
    StoredSettings stored;
    stored.pages[0] = read;
    WriteSettings(ini, stored);
    QCOMPARE(ReadLoadedSettings(TIniFile(QStringLiteral("x.ini"), ini.ToBytes())).pages[0], page);
}

// A hostile file of nothing but line ends costs its bytes, not an entry per line.
// A value read is the text its bytes decode to, held in its own size: room for one unit per
// byte would triple a Japanese phrase's memory for as long as it is kept.
void TestIniFile::valuesHeldInTheirOwnSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QByteArray("hello");
    QTest::newRow("Japanese") << QByteArray("お疲れさまです");
    QTest::newRow("mixed, with tags") << QByteArray("<B>ありがとう</B> thanks");
    // Each four-byte character becomes two UTF-16 units, so counting characters would give too
    // small a size.
    QTest::newRow("outside the BMP") << QByteArray("\xF0\x9F\x98\x80 smile \xF0\xA0\x80\x8B");
    QTest::newRow("two-byte letters") << QByteArray("\xC3\xA9t\xC3\xA9 \xD0\x96");
    QTest::newRow("a byte-order mark inside") << QByteArray("a\xEF\xBB\xBF\xE3\x81\x82");
    // QString::fromUtf8 drops a mark at the start but keeps one inside. This row expects あ alone,
    // the row above it a, U+FEFF and あ.
    QTest::newRow("a byte-order mark first") << QByteArray("\xEF\xBB\xBF\xE3\x81\x82");
    QTest::newRow("empty") << QByteArray();
}

void TestIniFile::valuesHeldInTheirOwnSize()
{
    QFETCH(QByteArray, bytes);
    // The quotes keep the tested bytes off the ends of the value, so nothing is trimmed from them.
    const TIniFile ini(QStringLiteral("x.ini"), "[Tolvaren]\nName1=\"" + bytes + "\"\n");
    const QString read = ini.ReadString(S, QStringLiteral("Name1"), QStringLiteral("<default>"));
    QCOMPARE(read, QString::fromUtf8(bytes));
    // Equal capacity and size mean no spare room. The Japanese row has 7 units from 21 bytes:
    // reserving a unit for each byte would hold 42 bytes for 14 bytes of text.
    QCOMPARE(read.capacity(), read.size());
}

void TestIniFile::lineEndsCostNoMemoryEach()
{
    // About 68 million line ends with few other bytes, so nearly each byte is a line. The real
    // keys stand on both sides of the large run, and the CRs after the last comment try the other
    // kind of break.
    const QByteArray file = "[Tolvaren]\r\nNameCount=1\r\n" + QByteArray(64 << 20, '\n') +
                            "Name1=end\r\n; " + QByteArray(1 << 20, '\r');
    // Heap in use, mapped blocks included: the large arrays are mapped, not in the arena.
    const auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    // Taken once file exists, so the test's own copy of the input is not counted.
    const size_t before = inUse();
    // Some allocators report zero whatever is in use, and the difference below would then say
    // nothing.
    if (mallinfo2().uordblks == 0)
        QSKIP("this allocator tells nothing of its use (a sanitizer build)");
    size_t peak = 0;
    {
        const TIniFile ini(QStringLiteral("x.ini"), file);
        // Measured while ini is alive and before the checks below, whose output copies would add
        // to the figure.
        peak = inUse();
        QCOMPARE(ini.ReadString(S, QStringLiteral("Name1"), {}), QStringLiteral("end"));
        QCOMPARE(ini.ToBytes(), file);
    }
    const double perByte = double(peak - before) / double(file.size());
    // As nearly each byte is a line, an index entry of even four bytes per line would go past 2.5
    // on its own.
    QVERIFY2(perByte < 2.5, qPrintable(QString::number(perByte)));
}

// Runs with a QCoreApplication and no display, which is enough for QProcess. The moc file has to
// be included after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
