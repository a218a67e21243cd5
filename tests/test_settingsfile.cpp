// The settings file's rules, on files in memory: a save never writes over a version it has not
// seen, waits for a sync engine's delete-then-rename, fails without harm, and finds what a
// conflict copy was made from.
#include "memoryfiles.h"
#include "settings/inifile.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {
const QString Folder = QStringLiteral("/config/tolvaren");
const QString Path = Folder + QStringLiteral("/mirvake.ini");
const QString Copy = Folder + QStringLiteral("/mirvake.sync-conflict-20261214-120000-ABCDEFG.ini");

QStringList L(const char* words)
{
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

QByteArray fileWith(const char* phrases, const QByteArray& more = {})
{
    const QStringList list = L(phrases);
    QByteArray out = "[Tolvaren]\r\nNameCount=" + QByteArray::number(list.size()) + "\r\n";
    for (int i = 0; i < list.size(); ++i)
        out += "Name" + QByteArray::number(i + 1) + "=" + list[i].toUtf8() + "\r\n";
    return out + more;
}

QStringList phrasesOf(const QByteArray& bytes)
{
    return ReadLoadedSettings(TIniFile(Path, bytes)).pages[0];
}

TSaveRequest request(const char* phrases, quint64 generation = 0)
{
    StoredSettings s;
    s.outer = QRect(200, 110, 200, 148);
    s.pages[0] = L(phrases);
    return TSaveRequest{s, generation, {}};
}

QByteArray fingerprintOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// A value other than the row's default, in each form a setting can take.
bool otherThanDefault(const TSettingRow<bool>& row)
{
    return !row.byDefault;
}
int32_t otherThanDefault(const TSettingRow<int32_t>& row)
{
    return row.byDefault + 0x123456;
}
QString otherThanDefault(const TSettingRow<QString>& row)
{
    return row.byDefault + QStringLiteral(" text");
}
QStringList otherThanDefault(const TSettingRow<QStringList>& row)
{
    QStringList lines;
    for (int i = 0; i < row.lines; ++i)
        lines << QStringLiteral("\"line %1\"").arg(i + 1);
    return lines;
}
} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

    TMemoryFiles files;
    std::unique_ptr<TSettingsFile> file;

    void load(const QByteArray& contents)
    {
        files = TMemoryFiles();
        if (!contents.isNull())
            files.Put(Path, contents);
        file = std::make_unique<TSettingsFile>(Path, files);
        file->Loaded(file->Load().settings);
    }

private slots:
    // Every setting of the table is written and read back as it was, each under a key of its
    // own; a file without the keys gives none of them, and a save of the defaults reads back as
    // the defaults.
    void everySettingOfTheTableRoundTrips()
    {
        StoredSettings changed;
        ForEachSetting([](const auto& row, auto& value) { value = otherThanDefault(row); },
                       changed);
        TIniFile ini(Path, fileWith("a"));
        const LoadedSettings none = ReadLoadedSettings(ini);
        ForEachSetting([](const auto&, const auto& value) { QVERIFY(!value); }, none);
        if (QTest::currentTestFailed())
            return;
        WriteSettings(ini, changed);
        const LoadedSettings read = ReadLoadedSettings(TIniFile(Path, ini.ToBytes()));
        ForEachSetting(
            [](const auto& row, const auto& value, const auto& wanted) {
                QVERIFY2(value && *value == wanted, qPrintable(QString::fromUtf16(row.key)));
            },
            read, changed);
        if (QTest::currentTestFailed())
            return;

        TIniFile defaults(Path, fileWith("a"));
        WriteSettings(defaults, StoredSettings());
        const LoadedSettings back = ReadLoadedSettings(TIniFile(Path, defaults.ToBytes()));
        ForEachSetting(
            [](const auto& row, const auto& value) {
                QVERIFY2(value.value_or(row.byDefault) == row.byDefault,
                         qPrintable(QString::fromUtf16(row.key)));
            },
            back);
    }

    // The paste-after-copy option: a file without its key means off, and a file that never had
    // it on gets no key; once written, the key is kept and follows the option.
    void pasteAfterCopyKey_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<std::optional<bool>>("read");
        QTest::addColumn<bool>("write");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("no key, left off")
            << QByteArray() << std::optional<bool>() << false << QByteArray();
        QTest::newRow("no key, turned on")
            << QByteArray() << std::optional<bool>() << true << QByteArray("PasteAfterCopy=1");
        QTest::newRow("on, turned off")
            << QByteArray("PasteAfterCopy=1\r\n") << std::optional<bool>(true) << false
            << QByteArray("PasteAfterCopy=0");
        QTest::newRow("off, kept off")
            << QByteArray("PasteAfterCopy=0\r\n") << std::optional<bool>(false) << false
            << QByteArray("PasteAfterCopy=0");
        QTest::newRow("not a number: the window's own")
            << QByteArray("PasteAfterCopy=yes\r\n") << std::optional<bool>() << true
            << QByteArray("PasteAfterCopy=1");
    }
    void pasteAfterCopyKey()
    {
        QFETCH(QByteArray, line);
        QFETCH(std::optional<bool>, read);
        QFETCH(bool, write);
        QFETCH(QByteArray, written);
        TIniFile ini(Path, fileWith("a", line));
        QCOMPARE(ReadLoadedSettings(ini).pasteAfterCopy, read);
        StoredSettings s;
        s.pages[0] = L("a");
        s.pasteAfterCopy = write;
        WriteSettings(ini, s);
        const QByteArray bytes = ini.ToBytes();
        if (written.isEmpty())
            QVERIFY(!bytes.contains("PasteAfterCopy"));
        else
            QVERIFY2(bytes.contains(written + "\r\n"), bytes.constData());
        QCOMPARE(ReadLoadedSettings(TIniFile(Path, bytes)).pasteAfterCopy,
                 written.isEmpty() ? std::optional<bool>() : std::optional<bool>(write));
    }

    // A version read from outside is exactly what the file says; the phrases it holds unchanged
    // at either end of the page share the strings of the version before (the window's), which
    // is what keeps comparing the two quick.
    void outsideVersionSharesWhatItKept_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QList<int>>("shared"); // of `after`, the phrases that share
        QTest::newRow("one edited in the middle") << "A B C D"
                                                  << "A X C D" << QList<int>{0, 2, 3};
        QTest::newRow("one added at the end") << "A B"
                                              << "A B C" << QList<int>{0, 1};
        QTest::newRow("one deleted at the top") << "A B C"
                                                << "B C" << QList<int>{0, 1};
        QTest::newRow("a repeated phrase added") << "A A"
                                                 << "A A A" << QList<int>{0, 1};
        QTest::newRow("all new") << "A B"
                                 << "X Y Z" << QList<int>{};
        QTest::newRow("emptied") << "A B"
                                 << "" << QList<int>{};
    }

    void outsideVersionSharesWhatItKept()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QList<int>, shared);
        load(fileWith("start"));
        TSaveRequest mine = request(before.toUtf8().constData());
        QCOMPARE(file->Save(mine).outcome, TSettingsFile::Outcome::Written);
        files.Put(Path, fileWith(after.toUtf8().constData()));
        const std::optional<TSettingsVersion> outside = file->Check().outside;
        QVERIFY(outside);
        const QStringList read = outside->settings.pages[0];
        QCOMPARE(read, L(after.toUtf8().constData()));
        for (int i = 0; i < read.size(); ++i) {
            const bool shares = std::any_of(
                mine.settings.pages[0].begin(), mine.settings.pages[0].end(),
                [&](const QString& phrase) { return phrase.constData() == read[i].constData(); });
            QVERIFY2(shares == shared.contains(i), qPrintable(QString::number(i)));
        }
    }

    // A page an outside version left as it was is the very list of the version before: the
    // window, which holds that list, finds the two equal without walking them.
    void outsideVersionKeepsAnUnchangedPage_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QByteArray>("more");
        QTest::addColumn<bool>("sameList");
        QTest::newRow("another key changed") << "A B" << QByteArray("StayOnTop=1\r\n") << true;
        QTest::newRow("a phrase changed") << "A X" << QByteArray() << false;
        QTest::newRow("a phrase added") << "A B C" << QByteArray() << false;
    }

    void outsideVersionKeepsAnUnchangedPage()
    {
        QFETCH(QString, after);
        QFETCH(QByteArray, more);
        QFETCH(bool, sameList);
        load(fileWith("start"));
        files.Put(Path, fileWith("A B"));
        const std::optional<TSettingsVersion> first = file->Check().outside;
        QVERIFY(first);
        files.Put(Path, fileWith(after.toUtf8().constData(), more));
        const std::optional<TSettingsVersion> second = file->Check().outside;
        QVERIFY(second);
        QCOMPARE(second->settings.pages[0], L(after.toUtf8().constData()));
        QCOMPARE(second->settings.pages[0].constData() == first->settings.pages[0].constData(),
                 sameList);
    }

    void ownWritesFollowEachOther()
    {
        load(fileWith("A"));
        QCOMPARE(file->Save(request("A B")).outcome, TSettingsFile::Outcome::Written);
        QCOMPARE(file->Save(request("A B C")).outcome, TSettingsFile::Outcome::Written);
        QCOMPARE(phrasesOf(files.Get(Path)), L("A B C"));
        // The same settings again write nothing.
        QCOMPARE(file->Save(request("A B C")).outcome, TSettingsFile::Outcome::Unchanged);
        QCOMPARE(files.writes, 2);
    }

    void neverWritesOverAnUnseenVersion_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("foundNow");
        QTest::newRow("written before the save looked") << "before" << true;
        QTest::newRow("written between the look and the replacement") << "between" << true;
        QTest::newRow("found by a check the window has not taken in") << "checked" << false;
    }

    void neverWritesOverAnUnseenVersion()
    {
        QFETCH(QString, when);
        QFETCH(bool, foundNow);
        load(fileWith("A"));
        const QByteArray theirs = fileWith("A X");
        if (when == u"before")
            files.Put(Path, theirs);
        else if (when == u"between")
            files.beforeReplace = [&] { files.Put(Path, theirs); };
        else {
            files.Put(Path, theirs);
            QVERIFY(file->Check().outside);
        }
        const TSettingsFile::SaveResult result = file->Save(request("A N"));
        QCOMPARE(result.outcome, TSettingsFile::Outcome::Stale);
        QCOMPARE(result.foundNow, foundNow);
        QCOMPARE(result.outside.settings.pages[0], L("A X"));
        QCOMPARE(result.outside.generation, quint64(1));
        QCOMPARE(files.Get(Path), theirs);
        // Settings made from that version are written.
        QCOMPARE(file->Save(request("A X N", 1)).outcome, TSettingsFile::Outcome::Written);
        QCOMPARE(phrasesOf(files.Get(Path)), L("A X N"));
    }

    void missingFileWaitsForTheSyncEngine()
    {
        // Deleted, and a new file renamed in while the save waits: that one is not written over.
        load(fileWith("A"));
        files.Remove(Path);
        files.onPause = [&] { files.Put(Path, fileWith("A S")); };
        TSettingsFile::SaveResult result = file->Save(request("A N"));
        QCOMPARE(files.pauses, 1);
        QCOMPARE(result.outcome, TSettingsFile::Outcome::Stale);
        QCOMPARE(phrasesOf(files.Get(Path)), L("A S"));
        // Deleted for good: written anew after the wait.
        files.Remove(Path);
        files.onPause = {};
        files.pauses = 0;
        result = file->Save(request("A S N", 1));
        QCOMPARE(result.outcome, TSettingsFile::Outcome::Written);
        QCOMPARE(files.pauses, 3);
        QCOMPARE(phrasesOf(files.Get(Path)), L("A S N"));
        // A file that never existed is written at once.
        load({});
        QCOMPARE(file->Save(request("first")).outcome, TSettingsFile::Outcome::Written);
        QCOMPARE(files.pauses, 0);
    }

    void failuresLeaveTheFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("disk full") << "full"
                                   << "mirvake.ini に書き込めません";
        QTest::newRow("out of memory") << "memory"
                                       << "mirvake.ini に書き込めません";
        QTest::newRow("unreadable") << "unreadable" << Path + " を読み込めません";
    }

    void failuresLeaveTheFile()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        const QByteArray before = fileWith("A");
        load(before);
        files.diskFull = failure == u"full";
        files.outOfMemory = failure == u"memory";
        files.files[Path].readable = failure != u"unreadable";
        const TSettingsFile::SaveResult result = file->Save(request("A N"));
        QCOMPARE(result.outcome, TSettingsFile::Outcome::Failed);
        QCOMPARE(result.error, message);
        files.outOfMemory = false;
        QCOMPARE(files.Get(Path), before);
        QCOMPARE(files.writes, 0);
    }

    void unreadableAtStartIsAnOutsideVersionOnceReadable()
    {
        files = TMemoryFiles();
        files.Put(Path, fileWith("old1 old2"));
        files.files[Path].readable = false;
        file = std::make_unique<TSettingsFile>(Path, files);
        QCOMPARE(file->Load().settings.pages[0], QStringList());
        QVERIFY(file->Unreadable());
        QCOMPARE(file->Save(request("N1")).outcome, TSettingsFile::Outcome::Failed);
        files.files[Path].readable = true;
        const TSettingsFile::SaveResult result = file->Save(request("N1 N2"));
        QCOMPARE(result.outcome, TSettingsFile::Outcome::Stale);
        QCOMPARE(result.outside.settings.pages[0], L("old1 old2"));
        QVERIFY(!file->Unreadable());
    }

    void conflictCopyOfOwnWriteHasItsBase()
    {
        // Written here, then beaten by another machine's version: the copy's base is the file
        // this machine wrote it over.
        load(fileWith("A B"));
        QCOMPARE(file->Save(request("A B C")).outcome, TSettingsFile::Outcome::Written);
        QCOMPARE(file->Save(request("A C")).outcome, TSettingsFile::Outcome::Written);
        const QByteArray ours = files.Get(Path);
        files.Put(Copy, ours);
        files.Put(Path, fileWith("A B X"));
        TSettingsFile::CheckResult found = file->Check();
        QVERIFY(found.outside);
        QCOMPARE(found.copies.size(), size_t(1));
        QCOMPARE(found.copies[0].path, Copy);
        QCOMPARE(found.copies[0].settings.pages[0], L("A C"));
        QVERIFY(found.copies[0].base);
        QCOMPARE(found.copies[0].base->pages[0], L("A B C"));
        // A version this machine only read has no base it can trust.
        files.Put(Copy, fileWith("A B X"));
        const TSettingsFile::CheckResult read = file->Check();
        QCOMPARE(read.copies.size(), size_t(1));
        QVERIFY(!read.copies[0].base);
        files.Put(Copy, ours);
        // Handed over once; removed once its merge is on disk.
        QCOMPARE(file->Check().copies.size(), size_t(1)); // changed since: handed over again
        QVERIFY(file->Check().copies.empty());
        TSaveRequest merged = request("A X C", 1);
        merged.mergedCopies = {{Copy, fingerprintOf(ours)}};
        const TSettingsFile::SaveResult saved = file->Save(merged);
        QCOMPARE(saved.outcome, TSettingsFile::Outcome::Written);
        QCOMPARE(saved.copiesDone, QStringList{Copy});
        QVERIFY(!files.files.contains(Copy));
    }

    // A save onto the file the last save wrote writes only what changed since: the bytes are
    // those of writing everything, whatever the changes and whatever else the file holds.
    void writingOnlyTheChangesWritesTheSameFile_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("the program's own file") << fileWith("a b c");
        QTest::newRow("keys of other spellings and a second section")
            << QByteArray("; note\r\n[tolvaren]\r\nname2=\"x\"\r\nNAMECOUNT=3\r\nName07=old\r\n"
                          "Other=1\r\n[Else]\r\nName1=keep\r\n");
        QTest::newRow("no section, no last line end") << QByteArray("top=1\nName1=a");
        QTest::newRow("a byte-order mark, LF line ends")
            << QByteArray("\xEF\xBB\xBF[Tolvaren]\nNameCount=2\nName1=a\nName2=b\nName5=z\n");
    }

    void writingOnlyTheChangesWritesTheSameFile()
    {
        QFETCH(QByteArray, start);
        QRandomGenerator random(20270102);
        StoredSettings previous;
        previous.outer = QRect(10, 20, 200, 148);
        QByteArray file;
        {
            TIniFile ini(Path, start);
            WriteSettings(ini, previous);
            file = ini.ToBytes();
        }
        int made = 0;
        for (int round = 0; round < 300; ++round) {
            StoredSettings next = previous;
            QStringList& page = random.bounded(3) == 0 ? next.pages[1] : next.pages[0];
            const int at = page.isEmpty() ? 0 : int(random.bounded(page.size()));
            switch (random.bounded(7)) {
            case 0:
            case 1: page.append(QStringLiteral("p%1").arg(++made)); break;
            case 2: page.insert(0, QStringLiteral("top%1").arg(++made)); break;
            case 3:
                if (!page.isEmpty())
                    page[at] = QStringLiteral("edited%1").arg(++made);
                break;
            case 4:
                if (!page.isEmpty())
                    page.removeAt(at);
                break;
            case 5:
                if (!page.isEmpty())
                    page.move(at, int(random.bounded(page.size())));
                break;
            case 6:
                next.stayOnTop = !next.stayOnTop;
                next.writeGeometry = random.bounded(2) == 0;
                next.outer.translate(1, 0);
                break;
            }
            if (random.bounded(40) == 0)
                page.clear();
            TIniFile whole(Path, file), changes(Path, file);
            WriteSettings(whole, next);
            WriteSettings(changes, next, &previous);
            const QByteArray expected = whole.ToBytes();
            QCOMPARE(changes.ToBytes(), expected);
            QCOMPARE(ReadLoadedSettings(TIniFile(Path, expected)).pages[0], next.pages[0]);
            QCOMPARE(ReadLoadedSettings(TIniFile(Path, expected)).pages[1], next.pages[1]);
            file = expected;
            previous = next;
        }
    }

    void ownWritesBaseOutlivesLaterVersions()
    {
        // Versions read from outside after this machine's write are kept by fingerprint alone,
        // but the base of that write stays known for its conflict copy.
        load(fileWith("A B"));
        QCOMPARE(file->Save(request("A B C")).outcome, TSettingsFile::Outcome::Written);
        const QByteArray ours = files.Get(Path);
        for (const char* theirs : {"A B X", "A B Y", "A B Z"}) {
            files.Put(Path, fileWith(theirs));
            QVERIFY(file->Check().outside);
        }
        files.Put(Copy, ours);
        const TSettingsFile::CheckResult found = file->Check();
        QCOMPARE(found.copies.size(), size_t(1));
        QVERIFY(found.copies[0].base);
        QCOMPARE(found.copies[0].base->pages[0], L("A B"));
        // A version read from outside still has no base.
        files.Put(Copy, fileWith("A B Y"));
        const TSettingsFile::CheckResult read = file->Check();
        QCOMPARE(read.copies.size(), size_t(1));
        QVERIFY(!read.copies[0].base);
    }

    void conflictCopyFromElsewhere()
    {
        load(fileWith("A", "StayOnTop=0\r\n"));
        files.Put(Copy, fileWith("Q", "StayOnTop=1\r\nColorDef=255\r\n"));
        TSettingsFile::CheckResult found = file->Check();
        QCOMPARE(found.copies.size(), size_t(1));
        QVERIFY(!found.copies[0].base);
        // Only what the file lacks: it has stay-on-top, not a colour.
        QVERIFY(!found.copies[0].settings.stayOnTop);
        QCOMPARE(found.copies[0].settings.colorDef, std::optional<int32_t>(255));
        // A copy that changed after its merge stays, and is handed over again.
        TSaveRequest merged = request("A Q");
        merged.mergedCopies = {{Copy, found.copies[0].fingerprint}};
        files.Put(Copy, fileWith("Q R"));
        QCOMPARE(file->Save(merged).outcome, TSettingsFile::Outcome::Written);
        QVERIFY(files.files.contains(Copy));
        QCOMPARE(file->Check().copies.size(), size_t(1));
    }

    void unreadableConflictCopyIsSaidOnceAndLeft()
    {
        load(fileWith("A"));
        files.Put(Copy, "not a settings file");
        const QString other = Folder + QStringLiteral("/mirvake.sync-conflict-x.ini");
        files.Put(other, fileWith("B"));
        files.files[other].readable = false;
        const TSettingsFile::CheckResult first = file->Check();
        QVERIFY(first.copies.empty());
        QCOMPARE(first.copyErrors.size(), 2);
        // Not read again while it stays as it is, however large: then read once more.
        const int reads = files.reads.value(Copy);
        QVERIFY(file->Check().copyErrors.isEmpty());
        QCOMPARE(files.reads.value(Copy), reads);
        QVERIFY(files.files.contains(Copy) && files.files.contains(other));
        files.Put(Copy, "still not a settings file");
        QVERIFY(file->Check().copies.empty());
        QCOMPARE(files.reads.value(Copy), reads + 1);
        // Other names are no conflict copies.
        files.Put(Folder + QStringLiteral("/mirvake.ini.bak"), fileWith("C"));
        files.Put(Folder + QStringLiteral("/other.sync-conflict-1.ini"), fileWith("C"));
        files.Put(Folder + QStringLiteral("/mirvake-backup.ini"), fileWith("C"));
        QVERIFY(file->Check().copies.empty());
    }

    // The names other sync engines give their conflict copies.
    void conflictCopiesOfOtherEngines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Syncthing") << "mirvake.sync-conflict-20261214-120000-ABCDEFG.ini";
        QTest::newRow("Dropbox") << "mirvake (laptop's conflicted copy 2026-12-14).ini";
        QTest::newRow("Dropbox, a second one")
            << "mirvake (laptop's conflicted copy 2026-12-14) (1).ini";
        QTest::newRow("Nextcloud, ownCloud") << "mirvake (conflicted copy 2026-12-14 120000).ini";
        QTest::newRow("older ownCloud") << "mirvake_conflict-20261214-120000.ini";
        QTest::newRow("Resilio Sync") << "mirvake.Conflict.ini";
        QTest::newRow("Resilio Sync, numbered") << "mirvake.Conflict2.ini";
        QTest::newRow("Unison") << "mirvake (conflict on 2026-12-14 at 12h00m00s).ini";
        QTest::newRow("OneDrive for Linux") << "mirvake-laptop-safeBackup-0001.ini";
        QTest::newRow("in other case") << "MIRVAKE.Sync-Conflict-20261214-120000-ABCDEFG.INI";
        QTest::newRow("a host name with a dash") << "mirvake-my-laptop-safeBackup-7.ini";
        QTest::newRow("this program's own") << "mirvake.tolvaren-conflict-0a1b2c3d.ini";
    }

    // Names near those, which are the user's own files.
    void namesThatAreNoConflictCopies_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"mirvake.ini.bak",
                                 "other.sync-conflict-1.ini",
                                 "mirvake-backup.ini",
                                 "mirvake.sync-conflict-.ini",
                                 "mirvake.sync-conflict-1.ini.bak",
                                 "xmirvake.sync-conflict-1.ini",
                                 "mirvake (copy 2026-12-14).ini",
                                 "mirvake (conflicted copy 2026-12-14.ini",
                                 "mirvake (conflicted copy) (x).ini.old",
                                 "mirvake_conflict-2026121-120000.ini",
                                 "mirvake_conflict-20261214-12000a.ini",
                                 "mirvake.Conflictx.ini",
                                 "mirvake.Conflict.ini.txt",
                                 "mirvake--safeBackup-0001.ini",
                                 "mirvake-laptop-safeBackup-.ini",
                                 "mirvake-laptop-safeBackup-1x.ini",
                                 "mirvake-safeBackup-0001.ini",
                                 "mirvake.tolvaren-conflict-0a1b2c3.ini",
                                 "mirvake.tolvaren-conflict-0A1B2C3D.ini",
                                 "mirvake.tolvaren-conflict-.ini"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void namesThatAreNoConflictCopies()
    {
        QFETCH(QString, name);
        load(fileWith("A"));
        files.Put(Folder + u'/' + name, fileWith("A Q"));
        const TSettingsFile::CheckResult found = file->Check();
        QVERIFY(found.copies.empty());
        QVERIFY(found.copyErrors.isEmpty());
        QVERIFY(files.files.contains(Folder + u'/' + name));
    }

    void conflictCopiesOfOtherEngines()
    {
        QFETCH(QString, name);
        load(fileWith("A"));
        files.Put(Folder + u'/' + name, fileWith("A Q"));
        const TSettingsFile::CheckResult found = file->Check();
        QCOMPARE(found.copies.size(), size_t(1));
        QCOMPARE(found.copies[0].settings.pages[0], L("A Q"));
    }

    // A copy that runs the store's thread out of memory stops neither the version found in the
    // same look nor any later save.
    void copyOutOfMemoryLosesNothing()
    {
        load(fileWith("A"));
        files.Put(Path, fileWith("A X"));
        files.Put(Copy, fileWith("A Y"));
        files.outOfMemoryOn = Copy;
        const TSettingsFile::CheckResult found = file->Check();
        QVERIFY(found.outside);
        QCOMPARE(found.outside->settings.pages[0], L("A X"));
        QVERIFY(found.copies.empty());
        QCOMPARE(found.copyErrors, QStringList{Copy + QStringLiteral(" を読み込めません")});
        const TSettingsFile::SaveResult saved =
            file->Save(request("A X N", found.outside->generation));
        QCOMPARE(saved.outcome, TSettingsFile::Outcome::Written);
        QCOMPARE(phrasesOf(files.Get(Path)), L("A X N"));
    }

    // A version is taken in only once it has been parsed: one whose parse runs out of memory
    // leaves nothing a save could take as seen.
    void versionOutOfMemoryIsNotTakenIn()
    {
        load(fileWith("A"));
        files.Put(Path, fileWith("A X"));
        files.outOfMemoryOn = Path;
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, file->Check());
        files.outOfMemoryOn.clear();
        const TSettingsFile::SaveResult result = file->Save(request("A N"));
        QCOMPARE(result.outcome, TSettingsFile::Outcome::Stale);
        QCOMPARE(result.outside.settings.pages[0], L("A X"));
        QCOMPARE(phrasesOf(files.Get(Path)), L("A X"));
    }

    // While a sync engine has renamed a version aside and not yet renamed the winner in, the
    // copy waits: merged before the winner, it would make the winner's merge drop its phrases.
    void copyWaitsForTheFile()
    {
        load(fileWith("A"));
        QCOMPARE(file->Save(request("A X")).outcome, TSettingsFile::Outcome::Written);
        const QByteArray ours = files.Get(Path);
        files.Remove(Path);
        files.Put(Copy, ours);
        QVERIFY(file->Check().copies.empty());
        files.Put(Path, fileWith("A Y"));
        const TSettingsFile::CheckResult found = file->Check();
        QVERIFY(found.outside);
        QCOMPARE(found.copies.size(), size_t(1));
        QVERIFY(found.copies[0].base); // our own write: its changes since are known
    }

    // A copy that cannot be removed is said once and never merged again: a second merge would
    // bring back what the user deleted since.
    void unremovableCopyIsMergedOnce()
    {
        load(fileWith("A"));
        files.Put(Copy, fileWith("A Q"));
        files.unremovable << Copy;
        TSettingsFile::CheckResult found = file->Check();
        QCOMPARE(found.copies.size(), size_t(1));
        TSaveRequest merged = request("A Q");
        merged.mergedCopies = {{Copy, found.copies[0].fingerprint}};
        TSettingsFile::SaveResult saved = file->Save(merged);
        QCOMPARE(saved.outcome, TSettingsFile::Outcome::Written);
        QCOMPARE(saved.copyErrors, QStringList{Copy + QStringLiteral(" を削除できません")});
        QVERIFY(files.files.contains(Copy));
        // The user deletes Q; the copy still holds it.
        QCOMPARE(file->Save(request("A")).outcome, TSettingsFile::Outcome::Written);
        found = file->Check();
        QVERIFY(found.copies.empty());
        QVERIFY(found.copyErrors.isEmpty());
        QCOMPARE(file->Save(merged).copyErrors, QStringList()); // said once
    }

    // A copy's count beyond its keys adds no empty phrases; a copy with lines that could not be
    // decoded gives what it can and is never removed.
    void copiesGiveOnlyWhatTheyHold()
    {
        load(fileWith("A"));
        files.Put(Copy, "[Tolvaren]\r\nNameCount=9\r\nName1=A\r\nName2=Q\r\n");
        TSettingsFile::CheckResult found = file->Check();
        QCOMPARE(found.copies.size(), size_t(1));
        QCOMPARE(found.copies[0].settings.pages[0], L("A Q"));

        const QString broken = Folder + QStringLiteral("/mirvake.sync-conflict-2.ini");
        files.Put(broken, "[Tolvaren]\r\nNameCount=2\r\nName1=A\r\nName2=caf\xE9\r\n");
        found = file->Check();
        QCOMPARE(found.copies.size(), size_t(1));
        QCOMPARE(found.copies[0].settings.pages[0], QStringList({"A", "caf\uFFFD"}));
        QCOMPARE(found.copyErrors.size(), 1);
        TSaveRequest merged = request("A Q caf\uFFFD");
        merged.mergedCopies = {{broken, found.copies[0].fingerprint}};
        QCOMPARE(file->Save(merged).outcome, TSettingsFile::Outcome::Written);
        QVERIFY(files.files.contains(broken));
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
