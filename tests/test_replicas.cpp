// Five machines share the settings folder through a sync engine. Each runs the program's store
// and the window's merge queue (no window: the window's lists are a plain value here) on files in
// memory; a model of the engine exchanges the files at random moments, and of two concurrent
// versions the newer wins while the other becomes a conflict copy on both sides: where the loser
// is the machine's own file, it is renamed aside first and the winner renamed in after a look by
// the program. A removal of a conflict copy by the program fails now and then. Once the users
// stop and everything has been exchanged, every machine must hold the same lists, no conflict
// copy may be left but those whose removal failed, and no phrase that a user added and nobody
// deleted or edited away may be missing.
#include "memoryfiles.h"

#include "settings/mergequeue.h"

#include <QRandomGenerator>
#include <QtTest>

#include <map>
#include <set>

namespace {
const QString FileName = QStringLiteral("mirvake.ini");

// The engine's record of one file: its contents, version vector and modification time; a
// removed file is kept as a record without contents, so that its removal travels too.
struct Record {
    QByteArray bytes;
    std::map<int, int> vector;
    quint64 modified = 0;
    bool removed = false;
};

enum class Order { Same, Before, After, Concurrent };

Order compare(const std::map<int, int>& a, const std::map<int, int>& b)
{
    bool less = false, more = false;
    std::set<int> keys;
    for (const auto& [k, v] : a)
        keys.insert(k);
    for (const auto& [k, v] : b)
        keys.insert(k);
    for (int k : keys) {
        const int x = a.count(k) ? a.at(k) : 0, y = b.count(k) ? b.at(k) : 0;
        less |= x < y;
        more |= x > y;
    }
    return less && more ? Order::Concurrent
           : less       ? Order::Before
           : more       ? Order::After
                        : Order::Same;
}

struct Machine {
    int id = 0;
    QString folder;
    TMemoryFiles files;
    std::unique_ptr<TSettingsFile> store;
    std::unique_ptr<TMergeQueue> queue;
    LoadedSettings window;
    bool toSave = false, own = false; // what the merges done since the last save asked for
    std::set<QString> unremoved;      // conflict copies the program failed to remove
    std::map<QString, Record> engine; // what the sync engine knows of this machine's folder

    QString path(const QString& name) const { return folder + u'/' + name; }
};

class World {
public:
    World(quint32 seed, int machines) : m_random(seed)
    {
        const QByteArray start = "[Tolvaren]\r\nNameCount=3\r\nName1=a\r\nName2=b\r\nName3=c\r\n"
                                 "NameCount2=1\r\nName2-1=p\r\n";
        for (int i = 0; i < machines; ++i) {
            auto m = std::make_unique<Machine>();
            m->id = i;
            m->folder = QStringLiteral("/home/m%1/.config/tolvaren").arg(i);
            m->files.Put(m->path(FileName), start);
            m->engine[FileName] = Record{start, {}, 0, false};
            m->store = std::make_unique<TSettingsFile>(m->path(FileName), m->files);
            const LoadedSettings loaded = m->store->Load().settings;
            m->window = StoredSettings().Contents();
            m->window.pages = loaded.pages;
            m->window.colorLines = QStringList(16, QString());
            m->store->Loaded(m->window);
            Machine* machine = m.get();
            m->queue = std::make_unique<TMergeQueue>(
                [machine] { return machine->window; },
                [machine](const TMergeQueue::Job& job, const TSettingsSync::Outcome& outcome) {
                    machine->window = outcome.show;
                    machine->toSave |= outcome.save || job.copy.has_value();
                    machine->own |= outcome.save && job.version.has_value();
                });
            m->queue->RunInPlace();
            m->queue->Sync().Reset(m->window, 0);
            m->files.refuseRemove = [this, machine](const QString& path) {
                if (m_random.bounded(8) != 0)
                    return false;
                machine->unremoved.insert(path);
                return true;
            };
            m_machines.push_back(std::move(m));
        }
        for (const char* phrase : {"a", "b", "c"})
            m_added[QString::fromLatin1(phrase)] = 1;
        m_added[QStringLiteral("p")] = 2;
    }

    void Step()
    {
        ++m_clock;
        const int kind = m_random.bounded(10);
        Machine& m = machine();
        if (kind < 3)
            edit(m);
        else if (kind < 6)
            check(m);
        else
            exchange(m, machine());
    }

    // Everything exchanged and looked at, over and over, until nothing changes any more.
    bool Settle()
    {
        for (int round = 0; round < 200; ++round) {
            const QByteArray before = state();
            for (auto& a : m_machines)
                for (auto& b : m_machines)
                    if (a != b)
                        exchange(*a, *b);
            for (auto& m : m_machines)
                check(*m);
            if (state() == before)
                return true;
        }
        return false;
    }

    QString Check() const
    {
        const Machine& first = *m_machines.front();
        for (const auto& m : m_machines) {
            QByteArray bytes;
            m->files.Read(m->path(FileName), &bytes, nullptr);
            const LoadedSettings file = DecodeSettings(m->path(FileName), bytes).settings;
            if (file.pages[0] != m->window.pages[0] || file.pages[1] != m->window.pages[1])
                return QStringLiteral("machine %1 shows other lists than its file").arg(m->id);
            if (m->window.pages[0] != first.window.pages[0] ||
                m->window.pages[1] != first.window.pages[1])
                return QStringLiteral("machines 0 and %1 differ: %2 / %3")
                    .arg(m->id)
                    .arg(first.window.pages[0].join(u' '), m->window.pages[0].join(u' '));
            QStringList names = m->files.Names(m->folder);
            names.removeIf([&](const QString& name) { return m->unremoved.count(m->path(name)); });
            if (names != QStringList{FileName})
                return QStringLiteral("machine %1 keeps %2").arg(m->id).arg(names.join(u' '));
        }
        for (const auto& [phrase, page] : m_added) {
            if (m_removed.count(phrase))
                continue;
            const QStringList& list = page == 1 ? first.window.pages[0] : first.window.pages[1];
            if (!list.contains(phrase))
                return QStringLiteral("%1 was lost").arg(phrase);
        }
        return {};
    }

    int Conflicts() const { return m_conflicts; }

private:
    Machine& machine() { return *m_machines[size_t(m_random.bounded(int(m_machines.size())))]; }

    // A user's change on one machine: a new text, an edit, a delete or a move, then the save.
    void edit(Machine& m)
    {
        const int page = 1 + m_random.bounded(2);
        QStringList& list = page == 1 ? m.window.pages[0] : m.window.pages[1];
        const QString fresh = QStringLiteral("m%1-%2").arg(m.id).arg(++m_texts);
        const int kind = list.isEmpty() ? 0 : m_random.bounded(4);
        if (kind == 0) {
            list.insert(m_random.bounded(int(list.size()) + 1), fresh);
            m_added[fresh] = page;
        } else if (kind == 1) {
            const int at = m_random.bounded(int(list.size()));
            m_removed.insert(list.at(at));
            list[at] = fresh;
            m_added[fresh] = page;
        } else if (kind == 2) {
            m_removed.insert(list.takeAt(m_random.bounded(int(list.size()))));
        } else {
            const QString moved = list.takeAt(m_random.bounded(int(list.size())));
            list.insert(m_random.bounded(int(list.size()) + 1), moved);
        }
        save(m, true);
    }

    void save(Machine& m, bool usersOwn)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            StoredSettings s;
            s.outer = QRect(100 * m.id, 50, 200, 150);
            s.writeGeometry = usersOwn;
            s.pages = m.window.pages;
            const TSettingsFile::SaveResult result = m.store->Save(
                TSaveRequest{s, m.queue->Sync().Generation(), m.queue->MergedCopies()});
            if (result.outcome == TSettingsFile::Outcome::Stale) {
                m.queue->Incorporate(result.outside);
                continue;
            }
            QVERIFY2(result.outcome != TSettingsFile::Outcome::Failed, qPrintable(result.error));
            for (const QString& error : result.copyErrors)
                QVERIFY2(error.endsWith(QStringLiteral(" を削除できません")), qPrintable(error));
            m.queue->Saved(result.written, result.copiesDone);
            return;
        }
    }

    // The program's look at its folder after the engine changed something there.
    // `saveNow` false: the save the look asks for comes only after the engine's next step, as
    // the program's save runs a moment after its look.
    void check(Machine& m, bool saveNow = true)
    {
        const TSettingsFile::CheckResult found = m.store->Check();
        m.toSave = m.own = false;
        if (found.outside)
            m.queue->Incorporate(*found.outside);
        for (const TConflictCopy& copy : found.copies)
            m.queue->MergeCopy(copy);
        for (const QString& error : found.copyErrors)
            QVERIFY2(error.endsWith(QStringLiteral(" を削除できません")), qPrintable(error));
        if (m.toSave && saveNow)
            save(m, m.own);
    }

    // The engine notices what changed in a folder since it last looked.
    void scan(Machine& m)
    {
        QStringList names = m.files.Names(m.folder);
        for (const QString& name : names) {
            QByteArray bytes;
            m.files.Read(m.path(name), &bytes, nullptr);
            Record& r = m.engine[name];
            if (r.removed || r.bytes != bytes) {
                r = Record{bytes, r.vector, m_clock, false};
                ++r.vector[m.id];
            }
        }
        for (auto& [name, r] : m.engine)
            if (!r.removed && !names.contains(name)) {
                r = Record{{}, r.vector, m_clock, true};
                ++r.vector[m.id];
            }
    }

    // The engine writes a file into a folder as Syncthing does: the old one deleted, the new
    // one renamed in.
    static void place(Machine& m, const QString& name, const Record& r)
    {
        m.files.files.remove(m.path(name));
        if (!r.removed)
            m.files.Put(m.path(name), r.bytes);
        m.engine[name] = r;
    }

    void exchange(Machine& a, Machine& b)
    {
        if (&a == &b)
            return;
        scan(a);
        scan(b);
        std::set<QString> names;
        for (const auto& [name, r] : a.engine)
            names.insert(name);
        for (const auto& [name, r] : b.engine)
            names.insert(name);
        for (const QString& name : names) {
            if (!a.engine.count(name)) {
                place(a, name, b.engine[name]);
                continue;
            }
            if (!b.engine.count(name)) {
                place(b, name, a.engine[name]);
                continue;
            }
            const Record ra = a.engine[name], rb = b.engine[name];
            switch (compare(ra.vector, rb.vector)) {
            case Order::Same: break;
            case Order::Before: place(a, name, rb); break;
            case Order::After: place(b, name, ra); break;
            case Order::Concurrent: {
                if (ra.removed == rb.removed && ra.bytes == rb.bytes) {
                    Record same = ra;
                    for (const auto& [k, v] : rb.vector)
                        same.vector[k] = std::max(same.vector[k], v);
                    a.engine[name] = b.engine[name] = same;
                    break;
                }
                // The newer wins on both sides; the other becomes a conflict copy on both.
                const bool aWins =
                    ra.modified != rb.modified ? ra.modified > rb.modified : a.id > b.id;
                Record winner = aWins ? ra : rb;
                const Record& loser = aWins ? rb : ra;
                for (const auto& [k, v] : loser.vector)
                    winner.vector[k] = std::max(winner.vector[k], v);
                Machine& lost = aWins ? b : a;
                Machine& won = aWins ? a : b;
                if (!loser.removed && name == FileName) {
                    const Record copied{loser.bytes, {{lost.id, 1}}, m_clock, false};
                    const QString copy = conflictName(lost);
                    // The losing machine's own file is renamed aside, the program looks at the
                    // folder, and only then is the winner renamed in.
                    lost.files.files[lost.path(copy)] = lost.files.files.take(lost.path(name));
                    lost.engine[copy] = copied;
                    check(lost, false);
                    place(won, copy, copied);
                    place(a, name, winner);
                    place(b, name, winner);
                    if (lost.toSave)
                        save(lost, lost.own);
                    break;
                }
                place(a, name, winner);
                place(b, name, winner);
                break;
            }
            }
        }
    }

    QString conflictName(const Machine& m)
    {
        return QStringLiteral("mirvake.sync-conflict-%1-%2-M%3.ini")
            .arg(m_clock)
            .arg(++m_conflicts)
            .arg(m.id);
    }

    // Everything that can still change: files, records and what the windows show.
    QByteArray state() const
    {
        QByteArray out;
        for (const auto& m : m_machines) {
            for (auto it = m->files.files.cbegin(); it != m->files.files.cend(); ++it)
                out += it.key().toUtf8() + '\0' + it->bytes + '\0';
            out += m->window.pages[0].join(u'|').toUtf8() + m->window.pages[1].join(u'|').toUtf8();
            for (const auto& [name, r] : m->engine) {
                out += name.toUtf8() + (r.removed ? "-" : "+");
                for (const auto& [k, v] : r.vector)
                    out += QByteArray::number(k) + ':' + QByteArray::number(v) + ' ';
            }
        }
        return out;
    }

    QRandomGenerator m_random;
    std::vector<std::unique_ptr<Machine>> m_machines;
    quint64 m_clock = 0;
    int m_texts = 0;
    int m_conflicts = 0;
    std::map<QString, int> m_added; // text -> page
    std::set<QString> m_removed;
};
} // namespace

class TestReplicas : public QObject {
    Q_OBJECT

private slots:
    void machinesSettleOnOneVersion_data()
    {
        QTest::addColumn<quint32>("seed");
        // The sanitizer run takes the first few: it looks for memory faults, not for more cases.
        const int seeds = qEnvironmentVariableIntValue("TOLVAREN_REPLICA_SEEDS");
        const quint32 all[] = {1u, 2u, 3u, 7u, 42u, 1234u, 20261214u, 99991u};
        for (int i = 0; i < int(std::size(all)) && (seeds <= 0 || i < seeds); ++i)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(all[i]))) << all[i];
    }

    void machinesSettleOnOneVersion()
    {
        QFETCH(quint32, seed);
        World world(seed, 5);
        for (int step = 0; step < 3000; ++step) {
            world.Step();
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(world.Settle(), "the machines kept writing after the users stopped");
        const QString fault = world.Check();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        qInfo("seed %u: 3000 steps, %d conflict copies merged", seed, world.Conflicts());
    }
};

QTEST_GUILESS_MAIN(TestReplicas)
#include "test_replicas.moc"
