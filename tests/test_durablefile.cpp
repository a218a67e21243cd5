// Replacing the settings file on disk: in one step, only while the file is the one that was read,
// and durably, the folder synced after the rename.
#include "faultlayer.h"
#include "system/durablefile.h"
#include "system/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// QFile::WriteOnly truncates a file that exists but keeps its inode, so on an existing path this
// is a write in place, the counterpart to replaceByRename below. A short write counts as a
// failure.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives "<missing>", which keeps it apart from an empty file and lets
// the state of an absent file be compared before and after like any other contents.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Another program replaces the file the way editors and sync tools do.
bool replaceByRename(const QString& path, const QByteArray& bytes)
{
    // The rename uses up the ".other" file, so the tests that later list the folder for leftovers
    // do not find it there.
    return write(path + QStringLiteral(".other"), bytes) &&
           std::rename(QFile::encodeName(path + QStringLiteral(".other")).constData(),
                       QFile::encodeName(path).constData()) == 0;
}
} // namespace

// Lets the enum be a column type in the data tables: addColumn and QFETCH pass values through
// QVariant.
Q_DECLARE_METATYPE(TReadState)

class TestDurableFile : public QObject {
    Q_OBJECT

private slots:
    // The fingerprint of settings files and the marks of temporary names are SHA-1 as the
    // standard gives it, whatever computes it.
    void sha1_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("hex"); // empty: as Qt's own SHA-1 gives it
        QTest::newRow("nothing") << QByteArray()
                                 << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709");
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
        QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        QRandomGenerator(20270102).fillRange(reinterpret_cast<quint32*>(big.data()),
                                             big.size() / 4);
        QTest::newRow("3 MB") << big << QByteArray();
        // Hashed by the other of the two ways, on either side of the size that chooses.
        QTest::newRow("1 MB less a byte") << big.left((1 << 20) - 1) << QByteArray();
        QTest::newRow("1 MB") << big.left(1 << 20) << QByteArray();
    }

    void sha1()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, hex);
        const QByteArray expected =
            hex.isEmpty() ? QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex() : hex;
        QCOMPARE(Sha1Of(bytes).toHex(), expected);
    }

    // "condition" picks the kind of TReplaceCondition, "meanwhile" is what happens to the path
    // between the read and the replacement, and "replaced" is whether "new\n" must end up in
    // place.
    void replacesOnlyTheFileItRead_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("always") << "always"
                                << "rename" << true;
        QTest::newRow("the same file") << "same"
                                       << "" << true;
        QTest::newRow("the same file, replaced by rename meanwhile") << "same"
                                                                     << "rename" << false;
        QTest::newRow("the same file, written in place meanwhile") << "same"
                                                                   << "in place" << false;
        QTest::newRow("the same file, written in place within one tick") << "same"
                                                                         << "same tick" << false;
        QTest::newRow("the same file, deleted meanwhile") << "same"
                                                          << "delete" << false;
        QTest::newRow("still missing") << "missing"
                                       << "" << true;
        QTest::newRow("missing, created meanwhile") << "missing"
                                                    << "create" << false;
    }

    // Plays a save from its read to its replacement with another writer in between. A refused
    // replacement must leave what that writer left, including no file at all.
    void replacesOnlyTheFileItRead()
    {
        QFETCH(QString, condition);
        QFETCH(QString, meanwhile);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvake.ini"));
        // In the "missing" rows both stay as constructed and go into the condition that way, since
        // there was no file to read.
        TFileIdentity identity;
        QByteArray read;
        if (condition != u"missing") {
            QVERIFY(write(path, "ours\n"));
            // Mode 0640 differs from the usual 0644 or 0600 of a newly made file, so the check at
            // the end can tell a kept mode from a default one.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup));
            QCOMPARE(ReadFileWhole(path, &read, &identity), TReadState::Read);
        }
        QTest::qWait(10); // a write in place in the same instant could keep the time stamp
        // "create" can share the rename helper: with nothing at the path, the rename simply puts
        // the new file there.
        if (meanwhile == u"rename" || meanwhile == u"create")
            QVERIFY(replaceByRename(path, "theirs\n"));
        else if (meanwhile == u"in place")
            QVERIFY(write(path, "theirs, same length\n"));
        else if (meanwhile == u"delete")
            QVERIFY(QFile::remove(path));
        else if (meanwhile == u"same tick") {
            // Same size, and the time stamp as it was: only the contents tell.
            QVERIFY(write(path, "them\n"));
            // The first entry is the access time, left alone by UTIME_OMIT, and the second the
            // modification time, split into seconds and nanoseconds: 1700000000123456789 becomes
            // 1700000000 and 123456789.
            const struct timespec times[2] = {
                {0, UTIME_OMIT},
                {time_t(identity.modifiedNs / 1000000000), long(identity.modifiedNs % 1000000000)}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            // Read again to prove that this row tests what it claims: the identity must come out
            // equal although "ours\n" became "them\n", five bytes both. If the identities
            // differed, a refusal would say nothing about the comparison of contents.
            TFileIdentity now;
            QByteArray again;
            QCOMPARE(ReadFileWhole(path, &again, &now), TReadState::Read);
            QVERIFY(now == identity);
        }
        // Taken after the other writer's step, so it holds that writer's result. In the "delete"
        // row it is "<missing>", and the later comparison then demands that the save does not
        // bring the file back.
        const QByteArray before = contents(path);

        TReplaceCondition when;
        when.kind = condition == u"always" ? TReplaceCondition::Always
                    : condition == u"same" ? TReplaceCondition::WhileSame
                                           : TReplaceCondition::WhileMissing;
        // Identity and contents both come from the first read, not from the state after the other
        // writer, so the condition describes the file the save was based on.
        when.identity = identity;
        when.contents = read;
        const TReplaceResult result = ReplaceFileDurably(path, "new\n", when);
        // Results other than Replaced count alike as a refusal here; the test does not tell them
        // apart.
        QCOMPARE(result == TReplaceResult::Replaced, replaced);
        QCOMPARE(contents(path), replaced ? QByteArray("new\n") : before);
        // QFile::permissions also reports the rights of the current user, who owns the file, so
        // ReadUser and WriteUser are expected on top of the three flags that were set.
        if (replaced && condition == u"same") // the file's permissions are kept
            QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                                   QFileDevice::WriteUser);
        // No temporary file is left behind either way.
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // The listing asks for hidden files because the temporary names begin with a dot; without
        // that flag a leftover would go unnoticed.
        names.removeAll(QStringLiteral("mirvake.ini"));
        QVERIFY2(names.isEmpty(), qPrintable(names.join(u' ')));
    }

    // Whatever stands at the path, a read returns: a named pipe must not block it, and a file
    // over the limit is not read into memory.
    void readsRegularFilesOnly_data()
    {
        QTest::addColumn<QString>("kind");
        // The limit is in bytes and inclusive: the five bytes "12345" are read at a limit of 5 and
        // refused at 4. The rows with -1 read the file without such a bound.
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<TReadState>("state");
        QTest::newRow("a file") << "file" << qint64(-1) << TReadState::Read;
        QTest::newRow("a file within the limit") << "file" << qint64(5) << TReadState::Read;
        QTest::newRow("a file over the limit") << "file" << qint64(4) << TReadState::Unreadable;
        // The limit is 64 << 20 = 67108864 bytes, 1024 times less than the file's size, so the
        // read has to be refused by size.
        QTest::newRow("a sparse 64 GiB file")
            << "sparse" << qint64(64 << 20) << TReadState::Unreadable;
        QTest::newRow("a link to a file") << "link" << qint64(-1) << TReadState::Read;
        // The link is followed, so one that leads nowhere counts as Missing, like an empty path,
        // and not as Unreadable.
        QTest::newRow("a link to nothing") << "dangling" << qint64(-1) << TReadState::Missing;
        QTest::newRow("a named pipe") << "fifo" << qint64(-1) << TReadState::Unreadable;
        QTest::newRow("a folder") << "folder" << qint64(-1) << TReadState::Unreadable;
        QTest::newRow("nothing") << "none" << qint64(-1) << TReadState::Missing;
    }

    void readsRegularFilesOnly()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, limit);
        QFETCH(TReadState, state);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("copy.ini"));
        const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("target")));
        // Written for each kind, though just the "link" row reads it. The kind "none" matches no
        // branch below and leaves the path empty.
        QVERIFY(write(QFile::decodeName(target), "12345"));
        const QByteArray at = QFile::encodeName(path);
        if (kind == u"file")
            QVERIFY(write(path, "12345"));
        else if (kind == u"sparse") {
            QVERIFY(write(path, ""));
            // Growing a file with truncate allocates no blocks for the hole, so this needs hardly
            // any disk space. The cast comes before the shift because 64 << 30 does not fit a
            // 32-bit int.
            QCOMPARE(::truncate(at.constData(), off_t(64) << 30), 0);
        } else if (kind == u"link")
            QCOMPARE(::symlink(target.constData(), at.constData()), 0);
        else if (kind == u"dangling")
            QCOMPARE(::symlink("nowhere", at.constData()), 0);
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(at.constData(), 0600), 0);
        else if (kind == u"folder")
            QVERIFY(QDir().mkdir(path));
        // Filled beforehand so that the last check can see the buffer being cleared: after Missing
        // or Unreadable it must be empty, not hold old bytes.
        QByteArray bytes("left over");
        QCOMPARE(ReadFileWhole(path, &bytes, nullptr, limit), state);
        QCOMPARE(bytes, state == TReadState::Read ? QByteArray("12345") : QByteArray());
    }

    // A file is held in its own size: a settings file of megabytes is read at each change seen
    // outside, and doubled room would stay with it. One whose size says less than it holds (as
    // the kernel's own files do) is still read whole.
    void readsIntoItsOwnSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvake.ini"));
        const QByteArray written(3 << 20, 'x');
        QVERIFY(write(path, written));
        QByteArray bytes;
        QCOMPARE(ReadFileWhole(path, &bytes, nullptr), TReadState::Read);
        QCOMPARE(bytes, written);
        QVERIFY2(bytes.capacity() < written.size() + 4096,
                 qPrintable(QString::number(bytes.capacity())));

        const QString grows = QStringLiteral("/proc/self/cmdline");
        QFile file(grows);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        QVERIFY(QFileInfo(grows).size() < whole.size());
        QCOMPARE(ReadFileWhole(grows, &bytes, nullptr), TReadState::Read);
        QCOMPARE(bytes, whole);
    }

    // Only the program's own temporary names are looked at: a user's files named like them stay.
    void looksOnlyAtItsOwnTemporaryNames()
    {
        QTemporaryDir dir;
        const QByteArray file = "[Tolvaren]\r\n";
        // The mark is computed from the contents of the file that a save replaces, so the same
        // contents give the name that such a save would use.
        const QString mark = TemporaryMark(file); // made to replace the file in place: ours
        QVERIFY(write(dir.filePath(QStringLiteral("mirvake.ini")), file));
        // Near misses of the real form: marks with other lengths or capital letters, words, and a
        // further suffix. The last two carry the true mark, so just the other base name or the
        // absent leading dot sets them apart.
        const QStringList users{".mirvake.ini.tolvaren-zz.tmp",
                                ".mirvake.ini.tolvaren-.tmp",
                                ".mirvake.ini.tolvaren-A1B2C3D4.tmp",
                                ".mirvake.ini.tolvaren-a1b2c3d4e.tmp",
                                ".mirvake.ini.tolvaren-backup.tmp",
                                ".mirvake.ini.tolvaren-old.tmp",
                                ".mirvake.ini.tolvaren-2026.tmp",
                                ".mirvake.ini.tolvaren-a1.tmp.bak",
                                ".mirvake.ini.bak",
                                ".other.ini.tolvaren-" + mark + ".tmp",
                                "mirvake.ini.tolvaren-" + mark + ".tmp"};
        for (const QString& name : users)
            QVERIFY(write(dir.filePath(name), "the user's"));
        QVERIFY(write(dir.filePath(".mirvake.ini.tolvaren-" + mark + ".tmp"), "half a save"));
        const TCleanUp done = RemoveTemporaryFiles(dir.filePath(QStringLiteral("mirvake.ini")));
        QCOMPARE(done.removed, 1);
        QCOMPARE(done.kept, 0);
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // The listing comes back in name order, so the expected names are sorted before the two
        // are compared.
        QStringList expected = users + QStringList{"mirvake.ini"};
        expected.sort();
        QCOMPARE(left, expected);
    }

    // What a crash left under a temporary name: the program's own file goes, another writer's
    // file (brought out by an exchange that a cut stopped short) becomes a conflict copy.
    void leftoversByWhatTheyHold_data()
    {
        // The rows fix the rule for a leftover. It goes if it equals the replaced contents (the
        // old file after a swap), or if the file in place still does (the swap did not happen).
        // "theirs" beside "new" with a mark made from "old" fits neither, so it is kept.
        QTest::addColumn<QByteArray>("inPlace");
        QTest::addColumn<QByteArray>("replaced"); // the file the save was made to replace
        QTest::addColumn<QByteArray>("left");     // what the temporary name holds
        QTest::addColumn<bool>("kept");
        QTest::newRow("new file, never in place")
            << QByteArray("old") << QByteArray("old") << QByteArray("new") << false;
        QTest::newRow("old file, out after the swap")
            << QByteArray("new") << QByteArray("old") << QByteArray("old") << false;
        // A null array stands for no file: nothing is written at the path, and the mark is made
        // from empty contents.
        QTest::newRow("first save, half written")
            << QByteArray() << QByteArray() << QByteArray("ne") << false;
        QTest::newRow("another writer's file, out after the swap")
            << QByteArray("new") << QByteArray("old") << QByteArray("theirs") << true;
    }

    void leftoversByWhatTheyHold()
    {
        QFETCH(QByteArray, inPlace);
        QFETCH(QByteArray, replaced);
        QFETCH(QByteArray, left);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvake.ini"));
        // Tests for null rather than empty, since an empty array would mean a file of zero bytes.
        if (!inPlace.isNull())
            QVERIFY(write(path, inPlace));
        // The name carries the mark of the replaced contents, which is how RemoveTemporaryFiles
        // can learn what the interrupted save was based on; it is given nothing but the path.
        const QString temp =
            dir.filePath(".mirvake.ini.tolvaren-" + TemporaryMark(replaced) + ".tmp");
        QVERIFY(write(temp, left));
        const TCleanUp done = RemoveTemporaryFiles(path);
        QCOMPARE(done.kept, kept ? 1 : 0);
        QCOMPARE(done.removed, kept ? 0 : 1);
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeAll(QStringLiteral("mirvake.ini"));
        if (!kept) {
            QCOMPARE(names, QStringList());
            return;
        }
        QCOMPARE(names.size(), 1);
        QVERIFY2(IsOwnConflictCopyName(names[0], QStringLiteral("mirvake.ini")),
                 qPrintable(names[0]));
        // Keeping the file may change its name but not its bytes.
        QCOMPARE(contents(dir.filePath(names[0])), left);
    }

    // A file system that cannot set modes (FAT, some network shares) still takes every save.
    void modesThatCannotBeSet_data()
    {
        QTest::addColumn<QString>("error");
        QTest::newRow("ENOSYS") << "ENOSYS";
        QTest::newRow("EPERM") << "EPERM";
        QTest::newRow("EOPNOTSUPP") << "EOPNOTSUPP";
    }

    // The save runs in a separate tool so that the failing fchmod is set up through that process's
    // environment, away from the test itself.
    void modesThatCannotBeSet()
    {
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvake.ini"));
        // The first pass creates the file and the other two replace it, so both ways of saving
        // meet the error.
        for (const char* value : {"first", "second", "third"}) {
            // Has to be asked before the tool runs, because the first run creates the file.
            const bool exists = QFile::exists(path);
            QProcess tool;
            tool.setProcessEnvironment(FaultLayerEnvironment(dir.path(), 1, error, "fchmod"));
            tool.start(QStringLiteral(TOLVAREN_SETTINGS_TOOL),
                       {"change", path, QString::fromLatin1(value)});
            QVERIFY(tool.waitForFinished(30000));
            QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
            // Set on a file that exists, and refused.
            QCOMPARE(tool.readAllStandardOutput().left(7), exists ? "calls 1" : "calls 0");
        }
        QVERIFY(contents(path).contains("Name3=\"third\""));
    }

    // A plain file in the place of a parent folder makes the path unusable even for root, whom
    // missing permissions would not stop. Such a failure arrives as a TError, not as a
    // TReplaceResult.
    void failedWriteLeavesTheFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("blocked"));
        QVERIFY(write(folder, "a plain file where the folder should be"));
        QVERIFY_THROWS_EXCEPTION(
            TError, ReplaceFileDurably(folder + QStringLiteral("/mirvake.ini"), "new\n"));
    }

    // Seen from outside with strace: the file is synced before the rename and the folder after
    // it; a failing folder sync fails the save.
    void folderIsSyncedAfterTheRename_data()
    {
        QTest::addColumn<bool>("folderSyncFails");
        QTest::newRow("synced") << false;
        QTest::newRow("the folder's sync fails") << true;
    }

    // Runs one save of the settings tool under strace, then walks the log with a small state
    // machine that demands the calls in their order. The second row also makes one of those calls
    // fail.
    void folderIsSyncedAfterTheRename()
    {
        QFETCH(bool, folderSyncFails);
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty(),
                 "this test needs strace (make test installs it)");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvake.ini"));
        QVERIFY(write(path, "[Tolvaren]\r\n"));
        const QString log = dir.filePath(QStringLiteral("trace"));
        // -f follows child processes and threads, and -o sends the trace to a file, which leaves
        // standard error to the tool's own message. Both rename calls are traced, since a save may
        // use either.
        QStringList args{"-f", "-o", log, "-e", "trace=openat,fsync,rename,renameat2"};
        // when=2 fails the second fsync: the first belongs to the new file, the second to the
        // folder. A further fsync before the folder's would shift this count.
        if (folderSyncFails)
            args << "-e"
                 << "inject=fsync:error=EIO:when=2";
        args << QStringLiteral(TOLVAREN_SETTINGS_TOOL) << "save" << path << "Name1"
             << "x";
        QProcess strace;
        // The leak checker of a sanitizer build cannot run under a tracer.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        strace.setProcessEnvironment(env);
        strace.start(QStringLiteral("strace"), args);
        QVERIFY(strace.waitForFinished(30000));
        // strace ends with the exit code of the program it traced, so the 3 is the tool's own
        // answer to a failed save.
        QCOMPARE(strace.exitCode(), folderSyncFails ? 3 : 0);
        if (folderSyncFails)
            QVERIFY(QString::fromUtf8(strace.readAllStandardError())
                        .contains(QStringLiteral("mirvake.ini に書き込めません")));

        // The calls on the program's own files, in order.
        const QString trace = QString::fromUtf8(contents(log));
        // The new file: unnamed in the folder, or named beside the file where the file system
        // cannot make unnamed files.
        const QRegularExpression temp(
            QStringLiteral("openat\\(AT_FDCWD, \"(%1|.*/\\.mirvake\\.ini\\.tolvaren-\\w+\\.tmp)\", "
                           "O_WRONLY.* = (\\d+)")
                .arg(QRegularExpression::escape(dir.path())));
        // O_DIRECTORY must stand directly before the closing bracket, so an open that also passes
        // a mode, as one for an unnamed file does, is not taken for this one.
        const QRegularExpression folderOpen(
            QStringLiteral("openat\\(AT_FDCWD, \"%1\", .*O_DIRECTORY\\) = (\\d+)")
                .arg(QRegularExpression::escape(dir.path())));
        // The step counts the calls seen so far: 1 the new file opened, 2 synced, 3 renamed, 4 the
        // folder opened, 5 synced. A line moves it by one at most, and a call that comes too early
        // is passed over, so 5 is reached just when the order holds.
        int step = 0;
        QString tempFd, folderFd;
        QString folderSync;
        for (const QString& line : trace.split(u'\n')) {
            if (step == 0 && temp.match(line).hasMatch()) {
                // Group 2 is the descriptor the open returned: a line ending in "= 7" gives "7",
                // and the next step then waits for "fsync(7)". The closing bracket keeps 70 from
                // matching.
                tempFd = temp.match(line).captured(2);
                step = 1;
            } else if (step == 1 && line.contains(QStringLiteral("fsync(%1)").arg(tempFd))) {
                step = 2;
            } else if (step == 2 && line.contains(QStringLiteral("rename")) &&
                       line.contains(path + u'"')) {
                // The quote after the path in the condition ties the match to the end of the name,
                // so a longer name starting the same way does not count.
                step = 3;
            } else if (step == 3 && folderOpen.match(line).hasMatch()) {
                // The kernel may hand out the number the new file had, once that is closed; the
                // step, not the number, tells the two syncs apart.
                folderFd = folderOpen.match(line).captured(1);
                step = 4;
            } else if (step == 4 && line.contains(QStringLiteral("fsync(%1)").arg(folderFd))) {
                folderSync = line;
                step = 5;
            }
        }
        // On failure the step reached names the call that was missing, and the last 2000
        // characters of the trace show what came instead.
        QVERIFY2(step == 5, qPrintable(QStringLiteral("stopped at step %1 of the trace:\n%2")
                                           .arg(step)
                                           .arg(trace.right(2000))));
        // strace marks a call it made fail with "(INJECTED)", so this confirms that the error
        // struck the folder's sync and not some other one, and that the plain row ran without it.
        QCOMPARE(folderSync.contains(QStringLiteral("(INJECTED)")), folderSyncFails);
    }
};

// The guiless main sets up a QCoreApplication, so these tests need no display. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDurableFile)
#include "test_durablefile.moc"
