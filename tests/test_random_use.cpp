// Random use with the disk full now and then: the settings folder on a small tmpfs that a filler
// file fills and frees at random. After every action the file on disk is a whole version the
// window held, the newest one whenever the disk had room, and every copy puts the phrase that the
// model says on the clipboard.
#include "fixture.h"
#include "settings/codec.h"

#include "settings/settingsdata.h"
#include "settings/store.h"

#include <QRandomGenerator>

#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class TestRandomUse : public QObject {
    Q_OBJECT
    FormFixture f;
    QString m_mount;
    QByteArray m_tmpdir;

    void settle()
    {
        QCoreApplication::processEvents(); // the window gathers its changes into one save
        f.form->Store()->Flush();
        QCoreApplication::processEvents(); // and takes the store's answer
    }

    // Takes every free block of the file system, or gives them back.
    bool fill(bool full)
    {
        const QByteArray path = QFile::encodeName(m_mount + QStringLiteral("/filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = ::ftruncate(fd, 0) == 0;
        if (full) {
            const QByteArray block(4096, 'f');
            while (ok) {
                const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
                if (n < 0 && errno == ENOSPC)
                    break;
                ok = n > 0;
            }
        }
        return ::close(fd) == 0 && ok;
    }

    QStringList onDisk() const
    {
        return DecodeSettings(SettingsFilePath(), f.settingsFile()).settings.pages[0];
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        if (::getuid() != 0)
            QSKIP("needs root, to mount a small tmpfs");
        m_mount = QDir::tempPath() + QStringLiteral("/tolvaren-full-%1").arg(::getpid());
        QVERIFY(QDir().mkpath(m_mount));
        QVERIFY2(::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", 0,
                         "size=256k,mode=0700") == 0,
                 std::strerror(errno));
        // The fixture's settings folder goes on it.
        m_tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_mount));
    }

    void cleanupTestCase()
    {
        f.stop();
        if (m_mount.isEmpty())
            return;
        if (m_tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_tmpdir);
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
        QDir().rmdir(m_mount);
    }

    void cleanup() { f.stop(); }

    void wholeVersionsAndExactCopies_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 7u, 20261218u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void wholeVersionsAndExactCopies()
    {
        QFETCH(quint32, seed);
        QVERIFY(fill(false));
        HELPER(f.start("[Tolvaren]\r\nNameCount=2\r\nName1=first\r\nName2=second\r\n"));
        const auto freeDisk = qScopeGuard([this] { fill(false); });
        TMainForm& w = *f.form;
        QRandomGenerator random(seed);
        QStringList model = {"first", "second"};
        QList<QStringList> versions{model};
        bool full = false;
        int failedSaves = 0;
        for (int step = 0; step < 300; ++step) {
            const QString where = QStringLiteral("step %1").arg(step);
            const int n = int(model.size());
            switch (random.bounded(8)) {
            case 0: // the disk fills or empties
                full = !full;
                QVERIFY2(fill(full), qPrintable(where));
                break;
            case 1:
            case 2: {
                const QString phrase = QStringLiteral(" phrase %1 ").arg(step);
                const int at = random.bounded(n + 1);
                w.ListBox->Insert(at, phrase);
                model.insert(at, phrase);
                break;
            }
            case 3:
                if (n > 0) {
                    const int at = random.bounded(n);
                    w.ListBox->Delete(at);
                    model.removeAt(at);
                }
                break;
            case 4:
                if (n > 0) {
                    const int at = random.bounded(n);
                    const QString phrase = QStringLiteral("<B>edited %1</B>").arg(step);
                    w.ListBox->Replace(at, phrase);
                    model[at] = phrase;
                }
                break;
            case 5:
                w.Page2Click();
                w.Page1Click();
                break;
            default:
                if (n > 0) { // a copy
                    const int at = random.bounded(n);
                    w.ListBox->Select(at);
                    w.ListBoxDblClick();
                    QVERIFY2(FormFixture::clipboard() == model.at(at), qPrintable(where));
                }
                break;
            }
            settle();
            QCOMPARE(FormFixture::items(w.ListBox), model);
            if (versions.last() != model)
                versions << model;
            const QStringList disk = onDisk();
            QVERIFY2(versions.contains(disk),
                     qPrintable(where + QStringLiteral(": no version the window held: ") +
                                disk.join(u'|')));
            if (!full && disk != model) {
                // Room again: the next change takes everything there.
                ++failedSaves;
                w.ListBox->Append(QStringLiteral("retry %1").arg(step));
                model << QStringLiteral("retry %1").arg(step);
                versions << model;
                settle();
                QVERIFY2(onDisk() == model, qPrintable(where));
            }
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(!f.boxes.isEmpty(), "the disk was never full when a save came");
        qInfo("seed %u: %d error boxes, %d saves taken by the next change", seed,
              int(f.boxes.size()), failedSaves);
    }
};

QTEST_MAIN(TestRandomUse)
#include "test_random_use.moc"
