// Phrases in from a text file and out to one: the file's reading and writing, and the window's
// menu items and file drops.
#include "fixture.h"

#include "settings/codec.h"
#include "settings/phrasetext.h"
#include "widgets/filedialog.h"
#include "widgets/popupmenu.h"
#include "widgets/statusnote.h"

#include <QMimeData>
#include <QUndoStack>

// QTest carries each table cell as a metatype, so the enum must be declared as one before it can
// stand in a column.
Q_DECLARE_METATYPE(TPhraseText::Problem)

namespace {
// Gives the text's UTF-16 bytes with no byte order mark and no terminator. The units are in the
// machine's own byte order, so the name holds on a little-endian machine.
QByteArray utf16le(const QString& text)
{
    // Each unit is two bytes: "abc\n" gives 8. QByteArray copies them, so the result does not
    // depend on the text living on.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}
} // namespace

// Every test gets a newly started form, while the folder of files is shared by them all. A test
// sets the path to be chosen, then triggers the menu item, whose dialog the hook answers. Results
// that arrive later are polled with the QTRY macros before anything that depends on them is
// compared.
class TestPhraseText : public QObject {
    Q_OBJECT
    FormFixture f;
    QTemporaryDir files;
    // The hook reads this when the dialog is asked for, so it must be set before the menu item is
    // triggered.
    QString chosen; // what the file dialogs choose; empty cancels
    // One entry for each dialog asked for, in order: "open " or "save ", then the caption.
    QStringList dialogs;

    // An empty result means failure. Callers check for it, because an empty path would also cancel
    // the dialog and the test would then import nothing.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        // A short write counts as a failure too. The file is closed when the function returns,
        // before the form is asked to read it.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // The phrases of page 1 in the settings file on disk.
    QStringList savedPage() const
    {
        // Decodes the file again on each call, so QTRY_COMPARE can poll it until a save has
        // reached the disk.
        return DecodeSettings(SettingsFilePath(), f.settingsFile()).settings.pages[0];
    }

private slots:
    void initTestCase()
    {
        // Qt by default quits when the last window closes, but these tests go on with a new form
        // each time.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(files.isValid());
    }
    void init()
    {
        f.startShown();
        chosen.clear();
        dialogs.clear();
        // The hook holds this object's pointer and answers open and save dialogs alike with the
        // chosen path.
        SetFileDialogHook([this](bool save, const QString& caption) {
            dialogs << QString::fromUtf16(save ? u"save " : u"open ") + caption;
            return chosen;
        });
    }
    void cleanup()
    {
        // QtTest runs cleanup after a failed test as well, so a hook never stays set for the next
        // one.
        SetFileDialogHook({});
        f.stop();
    }

    void readText_data();
    void readText();
    void writtenTextReadsBack();

    void importIsOneStep();
    void importUndoneAfterAnOutsideChange();
    void badFilesChangeNothing_data();
    void badFilesChangeNothing();
    void exportedPageImportsTheSame();
    void droppedFileComesIn();
};

void TestPhraseText::readText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("phrases");
    QTest::addColumn<TPhraseText::Problem>("problem");
    // Lines count from 1. A 0 here means that readText leaves the line unchecked.
    QTest::addColumn<int>("line");
    const auto ok = TPhraseText::None;
    QTest::newRow("UTF-8, LF") << QByteArray("a\n\xE3\x81\x84\xE3\x82\x8D\n")
                               << QStringList{"a", "いろ"} << ok << 0;
    // The literal is split after the mark because a hex escape takes every hex digit that follows,
    // and "a" is one.
    QTest::newRow("UTF-8 with its mark, CR LF") << QByteArray("\xEF\xBB\xBF"
                                                              "a\r\nb\r\n")
                                                << QStringList{"a", "b"} << ok << 0;
    QTest::newRow("CR alone, no end on the last line")
        << QByteArray("a\rb\rc") << QStringList{"a", "b", "c"} << ok << 0;
    QTest::newRow("blanks at either end kept")
        << QByteArray("  a \n\t b\t\n\xE3\x80\x80x\xE3\x80\x80\n")
        << QStringList{"  a ", "\t b\t", "\u3000x\u3000"} << ok << 0;
    // Stray LF, CR LF and CR ends are mixed here: none of the empty lines between them may become
    // an empty phrase.
    QTest::newRow("empty lines skipped")
        << QByteArray("\n\na\n\r\n\r\rb\n\n") << QStringList{"a", "b"} << ok << 0;
    // こんにちは and half-width ﾃｽﾄ in Shift-JIS.
    QTest::newRow("Shift-JIS")
        << QByteArray("\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\r\n\xC3\xBD\xC4\r\n")
        << QStringList{"こんにちは", "ﾃｽﾄ"} << ok << 0;
    QTest::newRow("UTF-16 with its mark")
        << QByteArray("\xFF\xFE") + utf16le(QStringLiteral("a\r\nあ\r\n")) << QStringList{"a", "あ"}
        << ok << 0;
    QTest::newRow("empty file") << QByteArray() << QStringList{} << ok << 0;
    // The limit is inclusive: exactly this many characters pass, and one more fails in the last
    // row.
    QTest::newRow("a line at the limit")
        << QByteArray(PhraseTextLineLimit, 'b') << QStringList{QString(PhraseTextLineLimit, u'b')}
        << ok << 0;

    const auto notText = TPhraseText::NotText;
    // The length is given because the bytes contain zeros. Without it the array would end at the
    // first zero, after 8 of the 16 bytes.
    QTest::newRow("binary: a PNG's start")
        << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << QStringList{} << notText << 0;
    // Without the mark, these bytes are Latin letters each followed by a zero byte, and are not
    // taken for UTF-16.
    QTest::newRow("UTF-16 without its mark")
        << utf16le(QStringLiteral("abc\n")) << QStringList{} << notText << 0;
    QTest::newRow("a control character") << QByteArray("a\nb\x01"
                                                       "c\n")
                                         << QStringList{} << notText << 2;
    // In UTF-8 the byte 0x80 cannot begin a character and 0xFF never occurs.
    QTest::newRow("a line in neither encoding")
        << QByteArray("a\n\x80\x80\xFF\n") << QStringList{} << notText << 0;
    // CR LF counts as one line end, so the long line is the second, not the third. The good first
    // line is not handed back either: a problem leaves the phrases empty.
    QTest::newRow("a line over the limit")
        << QByteArray("a\r\n") + QByteArray(PhraseTextLineLimit + 1, 'b') << QStringList{}
        << TPhraseText::LineTooLong << 2;
}

void TestPhraseText::readText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, phrases);
    QFETCH(TPhraseText::Problem, problem);
    QFETCH(int, line);
    const TPhraseText text = ReadPhraseText(bytes);
    QCOMPARE(text.problem, problem);
    QCOMPARE(text.phrases, phrases);
    if (line)
        QCOMPARE(text.line, line);
}

void TestPhraseText::writtenTextReadsBack()
{
    // QString's own UTF-8 reading would drop the mark from a literal.
    const QStringList phrases{
        QChar(0xFEFF) + QStringLiteral("marked"), " blank ", "いろは", "a\tb", "ﾃｽﾄ", "<B></B>"};
    const QByteArray bytes = WritePhraseText(phrases);
    // The first mark is the file's, the second belongs to the phrase. A reader drops one mark at
    // the start, so with only one the phrase would lose its own.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF\xEF\xBB\xBF"
                             "marked\n"));
    QVERIFY(bytes.endsWith("<B></B>\n"));
    const TPhraseText read = ReadPhraseText(bytes);
    QCOMPARE(read.problem, TPhraseText::None);
    QCOMPARE(read.phrases, phrases);
    // Where no phrase starts with a mark, the file gets none.
    QCOMPARE(WritePhraseText({"a", "b"}), QByteArray("a\nb\n"));
    // The same rule in UTF-16: only the leading mark is dropped. The join also leaves the last
    // phrase without a line end.
    const QByteArray utf16 = QByteArray("\xFF\xFE") + utf16le(phrases.join(u'\n'));
    QCOMPARE(ReadPhraseText(utf16).phrases, phrases);
}

void TestPhraseText::importIsOneStep()
{
    TMainForm& w = *f.form;
    w.ListBox->Append(QStringLiteral("old"));
    const QStringList before = w.ListBox->Items();
    // Taken after the append, so that its own step is not counted as the import's.
    const int steps = w.UndoStack()->count();
    chosen = writeFile("in.txt", "one\r\n\r\n two \r\nthree\r\n");
    QVERIFY(!chosen.isEmpty());
    w.ImportText1->trigger();
    const QStringList after = before + QStringList{"one", " two ", "three"};
    QTRY_COMPARE(w.ListBox->Items(), after);
    QCOMPARE(dialogs, QStringList{"open テキストから読み込む"});
    // With one phrase there before, this is index 1, "one".
    QCOMPARE(w.ListBox->ItemIndex(), before.size()); // the first phrase that came in
    QCOMPARE(w.StatusNote->Note(), QStringLiteral("読み込みました: 3 件"));
    QTRY_COMPARE(savedPage(), after);
    // Three phrases came in, but a single undo must take them all out.
    QCOMPARE(w.UndoStack()->count(), steps + 1);

    w.Undo1->trigger();
    QCOMPARE(w.ListBox->Items(), before);
    QCOMPARE(w.StatusNote->Note(), QStringLiteral("元に戻しました: 読み込み 3 件"));
    QTRY_COMPARE(savedPage(), before);
    w.Redo1->trigger();
    QCOMPARE(w.ListBox->Items(), after);

    // Cancelled, the dialog changes nothing.
    chosen.clear();
    w.ImportText1->trigger();
    // A cancelled import leaves nothing else to wait for, so the second dialog entry shows that it
    // was asked for.
    QTRY_COMPARE(dialogs.size(), 2);
    QCOMPARE(w.ListBox->Items(), after);
    QCOMPARE(w.UndoStack()->count(), steps + 1);
}

// The import's step follows the page through a merge, as an add by hand does: its undo takes
// out the phrases that came in, not the same texts another machine put elsewhere.
void TestPhraseText::importUndoneAfterAnOutsideChange()
{
    TMainForm& w = *f.form;
    w.ListBox->Append(QStringLiteral("X"));
    chosen = writeFile("in.txt", "Y\n");
    w.ImportText1->trigger();
    // Both phrases must be on disk before the file is replaced, so that the merge starts from a
    // version that has them.
    QTRY_COMPARE(savedPage(), (QStringList{"X", "Y"}));
    QVERIFY(FormFixture::replaceSettingsFile(
        "[Tolvaren]\r\nNameCount=4\r\nName1=Y\r\nName2=Z\r\nName3=X\r\nName4=Y\r\n"));
    QTRY_COMPARE(w.ListBox->Items(), (QStringList{"Y", "Z", "X", "Y"}));
    w.Undo1->trigger();
    // The last Y goes, not the first. Removing by text from the top would leave Z, X, Y.
    QCOMPARE(w.ListBox->Items(), (QStringList{"Y", "Z", "X"}));
    QTRY_COMPARE(savedPage(), (QStringList{"Y", "Z", "X"}));
}

void TestPhraseText::badFilesChangeNothing_data()
{
    // An empty name stands for a file that is not there, "." for the folder itself. An empty
    // message means that a status note is expected instead of a message box.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("binary") << "a.png" << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)
                            << "はテキストファイルではありません";
    QTest::newRow("line too long")
        << "long.txt" << QByteArray("ok\n") + QByteArray(PhraseTextLineLimit + 1, 'x')
        << "の 2 行目が長すぎます (1 行 10000 文字まで)";
    // Written empty here; the test then grows it to one byte over the limit.
    QTest::newRow("too large") << "large.txt" << QByteArray()
                               << "は大きすぎて読み込めません (16 MB まで)";
    QTest::newRow("missing") << "" << QByteArray() << "が見つかりません";
    QTest::newRow("a folder") << "." << QByteArray() << "を読み込めません";
    QTest::newRow("empty") << "empty.txt" << QByteArray("\n\r\n") << "";
}

void TestPhraseText::badFilesChangeNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TMainForm& w = *f.form;
    w.ListBox->Append(QStringLiteral("old"));
    const QStringList before = w.ListBox->Items();
    const int steps = w.UndoStack()->count();
    QString path;
    if (name.isEmpty()) {
        path = files.filePath(QStringLiteral("not-there.txt"));
    } else if (name == u".") {
        path = files.path();
    } else {
        path = writeFile(name, bytes);
        QVERIFY(!path.isEmpty());
        if (name == u"large.txt") {
            QFile file(path);
            QVERIFY(file.resize(PhraseTextFileLimit + 1)); // sparse: no room taken
        }
    }
    chosen = path;
    w.ImportText1->trigger();
    if (message.isEmpty()) {
        // The note may still be null while this polls, which then counts as empty text.
        QTRY_COMPARE(w.StatusNote ? w.StatusNote->Note() : QString(),
                     QStringLiteral("読み込む文字列がありません"));
        QVERIFY(f.boxes.isEmpty());
    } else {
        QTRY_COMPARE(f.boxes.size(), 1);
        QCOMPARE(f.boxes[0].text, QDir::toNativeSeparators(path) + u' ' + message + u'.');
        QCOMPARE(f.boxes[0].icon, QMessageBox::Critical);
    }
    // Compared only after the note or box has appeared, when the import has given its answer.
    QCOMPARE(w.ListBox->Items(), before);
    QCOMPARE(w.UndoStack()->count(), steps);
}

void TestPhraseText::exportedPageImportsTheSame()
{
    TMainForm& w = *f.form;
    // The page is switched first, so that the appends, the export and the import all work on page
    // 2.
    w.Page2Click();
    // The two equal phrases check that neither direction drops duplicates: 6 go out, and 12 are
    // listed after the import.
    const QStringList phrases{" blank ", "いろは", "ﾃｽﾄ", "<B></B>", "same", "same"};
    for (const QString& phrase : phrases)
        w.ListBox->Append(phrase);
    chosen = files.filePath(QStringLiteral("out.txt"));
    w.ExportText1->trigger();
    QTRY_VERIFY(QFile::exists(chosen));
    QCOMPARE(dialogs, QStringList{"save テキストに書き出す"});
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), phrases.join(u'\n') + u'\n');
    QTRY_COMPARE(w.StatusNote->Note(), QStringLiteral("書き出しました: 6 件"));

    // Back in, after what is there, on the page shown; page 1 keeps its own.
    w.ImportText1->trigger();
    QTRY_COMPARE(w.ListBox->Items(), phrases + phrases);
    w.Page1Click();
    QCOMPARE(w.ListBox->Items(), QStringList{});

    // A file that cannot be written is said, and the old one stays.
    chosen = files.filePath(QStringLiteral("no-such-folder/out.txt"));
    w.ExportText1->trigger();
    QTRY_COMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes[0].text.startsWith(QDir::toNativeSeparators(chosen) +
                                       QStringLiteral(" に書き出せません")));
}

void TestPhraseText::droppedFileComesIn()
{
    TMainForm& w = *f.form;
    const QString path = writeFile("drop.txt", "dropped\n");
    QVERIFY(!path.isEmpty());
    QWidget* target = w.ListBox->viewport();
    const QPoint at(10, 10);
    // True only if the list accepts both the enter and the drop. A refused enter ends it there, as
    // Qt sends no drop after one.
    const auto dragIn = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        // The drag offers copy and move, and the list must settle on copy: a move would tell the
        // source that it may delete the user's file.
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    };
    // A web address is no file of the user's: refused.
    QVERIFY(!dragIn({QUrl(QStringLiteral("https://example.com/a.txt"))}));
    QVERIFY(dragIn({QUrl::fromLocalFile(path)}));
    QTRY_COMPARE(w.ListBox->Items(), QStringList{"dropped"});
    // The refused address left no step, and the dropped file made one.
    QCOMPARE(w.UndoStack()->count(), 1);
}

// The form needs a full QApplication, which this main creates before the first test runs.
QTEST_MAIN(TestPhraseText)
#include "test_phrasetext.moc"
