// The settings file's rules, on files in memory: a save never writes over a version it has not
// seen, waits for a sync engine's delete-then-rename, fails without harm, and finds what a
// conflict copy was made from.
#include "memoryfiles.h"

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
    return ReadLoadedSettings(TIniFile(Path, bytes)).page1;
}

TSaveRequest request(const char* phrases, quint64 generation = 0)
{
    StoredSettings s;
    s.outer = QRect(200, 110, 200, 148);
    s.page1 = L(phrases);
    return TSaveRequest{s, generation, {}};
}

QByteArray fingerprintOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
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
        file->Loaded(ReadLoadedSettings(file->Load()));
    }

private slots:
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
        QCOMPARE(result.outside.settings.page1, L("A X"));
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
        QCOMPARE(phrasesOf(file->Load().ToBytes()), QStringList());
        QVERIFY(file->Unreadable());
        QCOMPARE(file->Save(request("N1")).outcome, TSettingsFile::Outcome::Failed);
        files.files[Path].readable = true;
        const TSettingsFile::SaveResult result = file->Save(request("N1 N2"));
        QCOMPARE(result.outcome, TSettingsFile::Outcome::Stale);
        QCOMPARE(result.outside.settings.page1, L("old1 old2"));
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
        QCOMPARE(found.copies[0].settings.page1, L("A C"));
        QVERIFY(found.copies[0].base);
        QCOMPARE(found.copies[0].base->page1, L("A B C"));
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
        QVERIFY(file->Check().copyErrors.isEmpty());
        QVERIFY(files.files.contains(Copy) && files.files.contains(other));
        // Other names are no conflict copies.
        files.Put(Folder + QStringLiteral("/mirvake.ini.bak"), fileWith("C"));
        files.Put(Folder + QStringLiteral("/other.sync-conflict-1.ini"), fileWith("C"));
        QVERIFY(file->Check().copies.empty());
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
