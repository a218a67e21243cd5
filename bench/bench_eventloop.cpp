// How long the window's event loop is blocked by each user action with 100,000 phrases per
// page, the background save that follows included. The longest an event from outside waited for
// the window's loop meanwhile is the longest stall the user could feel.
#include "app/main.h"
#include "bench/benchprogram.h"
#include "phrases/input.h"
#include "phrases/listbox.h"
#include "settings/inifile.h"
#include "settings/location.h"
#include "settings/store.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {
// The page size of the run under way.
int PerPage = 100000;
// TOLVAREN_BENCH_ROUNDS: more rounds (for a profiler).
const int Rounds = qEnvironmentVariableIntValue("TOLVAREN_BENCH_ROUNDS") > 0
                       ? qEnvironmentVariableIntValue("TOLVAREN_BENCH_ROUNDS")
                       : 11;

// TOLVAREN_BENCH_TRACE: each wait over 0.4 ms and when it began (CLOCK_MONOTONIC ms), to set
// beside a profile of the window's thread.
const bool Trace = qEnvironmentVariableIsSet("TOLVAREN_BENCH_TRACE");
// How often the window is probed, ms.
constexpr double ProbeMs = 0.25;
// How long the window is probed after an action is done, ms.
constexpr double Aftermath = 20;

QByteArray settingsFile(const QString& tag)
{
    QByteArray out = "[Tolvaren]\r\nNameCount=" + QByteArray::number(PerPage) + "\r\n";
    for (int i = 1; i <= PerPage; ++i)
        out += "Name" + QByteArray::number(i) + "=\"" + tag.toUtf8() + " お疲れさまです phrase " +
               QByteArray::number(i) + "\"\r\n";
    out += "NameCount2=" + QByteArray::number(PerPage) + "\r\n";
    for (int i = 1; i <= PerPage; ++i)
        out += "Name2-" + QByteArray::number(i) + "=\"two " + QByteArray::number(i) + "\"\r\n";
    return out;
}

struct Stall {
    double worstMs = 0;  // the longest a probe from outside waited for the window's loop
    double settleMs = 0; // until the save (or the reload) was done
    // The processor time the window's thread itself used in that gap: the rest of the gap it
    // waited, for the disk or for a processor other threads held.
    double ownMs = 0;
};

// The rounds of one action: the median and the worst block, and the longest wait for the save.
class RoundFigures {
public:
    void Add(const Stall& s)
    {
        m_blocks.push_back(s.worstMs);
        m_own.push_back(s.ownMs);
        m_settle = std::max(m_settle, s.settleMs);
    }
    double Median() const { return median(m_blocks); }
    double MedianOwn() const { return median(m_own); }
    double Worst() const { return *std::max_element(m_blocks.begin(), m_blocks.end()); }
    double Settle() const { return m_settle; }

private:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    std::vector<double> m_blocks;
    std::vector<double> m_own;
    double m_settle = 0;
};

// Runs `action` from inside the event loop and probes it until `done` holds, and a while after.
// Another thread writes the time into a pipe every quarter of a millisecond, and the window's loop
// reads it through a socket notifier, as it reads the display's events: the longest a probe waited
// is the longest an input event would have waited. (A timer cannot measure this: Qt rounds each
// timer's wait up to the next millisecond, so any wake-up between two beats made the next
// beat up to a millisecond late, and that was counted as a block.)
Stall measure(const std::function<void()>& action, const std::function<bool()>& done)
{
    QEventLoop loop;
    QElapsedTimer clock;
    double worst = 0, worstOwn = 0, settle = -1;
    bool acted = false;
    const auto nowMs = [](clockid_t id) {
        timespec t{};
        clock_gettime(id, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("no pipe");
    std::atomic<bool> stop{false};
    std::thread probe([&stop, out = pipe[1]] {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop.load(std::memory_order_relaxed)) {
            next.tv_nsec += long(ProbeMs * 1e6);
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            timespec sent{};
            clock_gettime(CLOCK_MONOTONIC, &sent);
            const double ms = double(sent.tv_sec) * 1e3 + double(sent.tv_nsec) / 1e6;
            (void)::write(out, &ms, sizeof ms); // a full pipe drops a probe: the oldest waits on
        }
    });
    double atProbe = nowMs(CLOCK_THREAD_CPUTIME_ID);
    QSocketNotifier notifier(pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        const double now = nowMs(CLOCK_MONOTONIC), own = nowMs(CLOCK_THREAD_CPUTIME_ID);
        static double queuedBefore = 0;
        double queued = 0; // ms the thread waited for a processor, so far
        if (Trace) {
            if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
                unsigned long long ran = 0, waited = 0;
                if (std::fscanf(f, "%llu %llu", &ran, &waited) == 2)
                    queued = double(waited) / 1e6;
                std::fclose(f);
            }
        }
        double sent[64];
        ssize_t got;
        while ((got = ::read(pipe[0], sent, sizeof sent)) > 0) {
            for (ssize_t i = 0; i < got / ssize_t(sizeof(double)); ++i) {
                if (Trace && now - sent[i] > 0.4)
                    std::fprintf(stderr, "waited %.2f ms from %.3f, ran %.2f, queued %.2f\n",
                                 now - sent[i], sent[i], own - atProbe, queued - queuedBefore);
                if (now - sent[i] > worst) {
                    worst = now - sent[i];
                    worstOwn = own - atProbe;
                }
            }
        }
        atProbe = own;
        queuedBefore = queued;
        // What the action set off once it is done (the list painted, its old strings freed) is
        // the action's too: probed for a while longer.
        if (settle < 0 && acted && done())
            settle = double(clock.nsecsElapsed()) / 1e6;
        if (settle >= 0 && double(clock.nsecsElapsed()) / 1e6 - settle >= Aftermath)
            loop.quit();
    });
    QTimer::singleShot(5, &loop, [&] {
        action();
        acted = true;
    });
    clock.start();
    loop.exec();
    stop = true;
    probe.join();
    ::close(pipe[0]);
    ::close(pipe[1]);
    return {worst, settle, worstOwn};
}

// One action's figures at one page size.
struct Row {
    QString name;
    RoundFigures rounds;
    bool settles = false;
};

// Every action at `perPage` phrases per page, on a window of its own.
std::vector<Row> runAt(int perPage)
{
    PerPage = perPage;
    std::vector<Row> rows;
    auto add = [&rows](const QString& name, const RoundFigures& rounds, bool settles) {
        rows.push_back(Row{name, rounds, settles});
    };
    {
        QSaveFile file(SettingsFilePath());
        file.open(QIODevice::WriteOnly);
        file.write(settingsFile(QStringLiteral("one")));
        file.commit();
    }

    TMainForm form;
    TInputForm input(&form);
    form.show();
    QCoreApplication::processEvents();

    int saves = 0, reloads = 0;
    // Counted on the window's thread, once the window has taken the answer.
    QObject::connect(form.Store(), &TSettingsStore::saved, &form, [&] { ++saves; });
    QObject::connect(form.Store(), &TSettingsStore::changedOnDisk, &form, [&] { ++reloads; });
    // Each action ends once its own save has been answered.
    auto saved = [&](int before) { return [&saves, before] { return saves > before; }; };
    // A key in the find field ends once the rows show what it found.
    int found = 0;
    QObject::connect(form.ListBox, &TListBox::FindDone, &form, [&] { ++found; });
    int foundBefore = 0;
    auto findShown = [&] { return found > foundBefore; };

    struct Action {
        const char* name;
        std::function<void()> run;
        bool savesAfter;
    };
    int round = 0;
    const std::vector<Action> actions = {
        {"add a phrase", [&] { form.ListBox->Append(QStringLiteral("new phrase")); }, true},
        {"edit a phrase",
         [&] { form.ListBox->Replace(PerPage / 2, QStringLiteral("edited %1").arg(round)); }, true},
        {"delete a phrase", [&] { form.ListBox->Delete(PerPage / 2); }, true},
        {"move the last phrase to the top",
         [&] {
             form.ListBox->selectionModel()->select(
                 form.ListBox->model()->index(form.ListBox->Count() - 1, 0),
                 QItemSelectionModel::ClearAndSelect);
             form.ListBoxDragDrop(form.ListBox, QPoint(5, 3));
         },
         true},
        {"undo the move", [&] { form.UndoStack()->undo(); }, true},
        {"stay on top on and off", [&] { form.CheckBox1->toggle(); }, true},
        {"switch to page 2 and back",
         [&] {
             form.Page2Click();
             form.Page1Click();
         },
         false},
        {"double-click copy", [&] { form.ListBoxDblClick(); }, false},
    };
    // The find field: a key typed (the text grows by one letter, or a new text), and Escape.
    struct FindAction {
        const char* name;
        std::function<void()> prepare; // outside the measure
        std::function<void()> run;
        bool waitsForRows;
    };
    const std::vector<FindAction> findActions = {
        {"find: a first key on a page (every phrase folded)",
         [&] {
             form.CloseFind();
             form.ListBox->Assign(QStringList(form.ListBox->Items())); // forgets the folding
             form.OpenFind();
         },
         [&] { form.FindEdit->setText(QStringLiteral("%1").arg(round % 10)); }, true},
        {"find: a key, a new text", [&] {},
         [&] { form.FindEdit->setText(QStringLiteral("ﾌﾚｰｽﾞ %1").arg(round % 10)); }, true},
        {"find: a key that lengthens the text",
         [&] { form.FindEdit->setText(QStringLiteral("phrase 1")); },
         [&] { form.FindEdit->setText(QStringLiteral("phrase 1%1").arg(round % 10)); }, true},
        {"find: Escape, the whole page shown again",
         [&] {
             form.OpenFind();
             form.FindEdit->setText(QStringLiteral("phrase 5"));
         },
         [&] { form.CloseFind(); }, false},
    };

    // TOLVAREN_BENCH_ONLY=text: only the actions whose name holds it (for a profiler).
    const QString only = qEnvironmentVariable("TOLVAREN_BENCH_ONLY");
    auto skipped = [&](const char* name) {
        return !only.isEmpty() && !QString::fromUtf8(name).contains(only);
    };
    for (const Action& a : actions) {
        if (skipped(a.name))
            continue;
        RoundFigures rounds;
        for (round = 0; round < Rounds; ++round) {
            const int before = saves;
            rounds.Add(measure(a.run, a.savesAfter ? std::function<bool()>(saved(before))
                                                   : std::function<bool()>([] { return true; })));
        }
        add(QString::fromUtf8(a.name), rounds, a.savesAfter);
    }
    for (const FindAction& a : findActions) {
        if (skipped(a.name))
            continue;
        RoundFigures rounds;
        for (round = 0; round < Rounds; ++round) {
            a.prepare();
            // What the preparation set off is done before the key.
            while (form.ListBox->FindPending())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            foundBefore = found;
            rounds.Add(measure(a.run, a.waitsForRows ? std::function<bool()>(findShown)
                                                     : std::function<bool()>([] { return true; })));
        }
        add(QString::fromUtf8(a.name), rounds, false);
    }
    form.CloseFind();

    // Another program replaces the file: it is read on the store's thread, and shown.
    // The other program's writing is done beforehand: only our side is measured.
    auto replaceFile = [](const QByteArray& contents) {
        const QString next = SettingsFilePath() + QStringLiteral(".other");
        QFile file(next);
        file.open(QIODevice::WriteOnly);
        file.write(contents);
        file.close();
        return next;
    };
    auto readFile = [] {
        QFile file(SettingsFilePath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    // The other program renames on a thread of its own, as another process would: the rename
    // may wait for the disk (a discard of the old file's blocks), and that wait is not the
    // window's.
    std::thread writer;
    auto renameIn = [&writer](const QString& next) {
        writer = std::thread(
            [from = QFile::encodeName(next), to = QFile::encodeName(SettingsFilePath())] {
                ::rename(from.constData(), to.constData());
            });
    };
    auto writerDone = [&writer] {
        if (writer.joinable())
            writer.join();
    };
    RoundFigures reload;
    for (round = 0; round < (skipped("the file replaced") ? 0 : Rounds); ++round) {
        const QString next = replaceFile(settingsFile(QString::number(round)));
        const int before = reloads;
        reload.Add(measure([&] { renameIn(next); }, [&] { return reloads > before; }));
        writerDone();
    }
    if (!skipped("the file replaced"))
        add(QStringLiteral("the file replaced by another program, read back and shown (saved: "
                           "until shown)"),
            reload, true);

    // The user changes a phrase in the same moment as another program changes the file: the
    // store finds the other version, the window merges its own change into it and saves that.
    struct Meeting {
        const char* name;
        std::function<QByteArray()> theirs;
    };
    const std::vector<Meeting> meetings = {
        {"a phrase added meets one phrase changed outside",
         [&] {
             TIniFile ini(SettingsFilePath(), readFile());
             ini.WriteString(QStringLiteral("Tolvaren"),
                             QStringLiteral("Name2-%1").arg(PerPage / 2),
                             QStringLiteral("\"changed %1\"").arg(round));
             return ini.ToBytes();
         }},
        {"a phrase added meets every phrase changed outside",
         [&] { return settingsFile(QStringLiteral("every %1").arg(round)); }},
        {"the last phrase moved to the top meets every other phrase changed outside",
         [&] {
             TIniFile ini(SettingsFilePath(), readFile());
             const QString section = QStringLiteral("Tolvaren");
             const int count = ini.ReadInteger(section, QStringLiteral("NameCount"), 0);
             for (int i = 1; i < count; ++i)
                 ini.WriteString(section, QStringLiteral("Name%1").arg(i),
                                 QStringLiteral("\"moved %1 %2\"").arg(round).arg(i));
             return ini.ToBytes();
         }},
    };
    for (const Meeting& m : meetings) {
        if (skipped(m.name))
            continue;
        RoundFigures rounds;
        for (round = 0; round < Rounds; ++round) {
            const QString next = replaceFile(m.theirs());
            const int before = saves, reloadsBefore = reloads;
            const bool move = QByteArray(m.name).contains("moved");
            const Stall s = measure(
                [&] {
                    renameIn(next);
                    if (move) {
                        form.ListBox->selectionModel()->select(
                            form.ListBox->model()->index(form.ListBox->Count() - 1, 0),
                            QItemSelectionModel::ClearAndSelect);
                        form.ListBoxDragDrop(form.ListBox, QPoint(5, 3));
                    } else {
                        form.ListBox->Append(QStringLiteral("mine %1").arg(round));
                    }
                },
                [&] { return reloads > reloadsBefore && saves > before; });
            writerDone();
            rounds.Add(s);
        }
        add(QString::fromUtf8(m.name) + QStringLiteral(", merged and saved"), rounds, true);
    }
    return rows;
}
} // namespace

// Usage: bench_eventloop [PHRASES_PER_PAGE...] (default 1000 100000). Each action at each size,
// and the ratio of the largest size's median to the smallest's.
int main(int argc, char* argv[])
{
    TBenchProgram program(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        if (const int n = QByteArray(argv[i]).toInt(); n > 0)
            sizes.push_back(n);
    if (const int n = qEnvironmentVariableIntValue("TOLVAREN_BENCH_PHRASES"); n > 0)
        sizes = {n}; // one size (for a profiler)
    if (sizes.empty())
        sizes = {1000, 100000};
    std::vector<std::vector<Row>> runs;
    for (int n : sizes)
        runs.push_back(runAt(n));

    // A block shorter than the probe's interval is not told apart from none: in a ratio, a
    // median under it counts as the interval.
    const auto ratio = [](double big, double small) {
        return QString::number(std::max(big, ProbeMs) / std::max(small, ProbeMs), 'f', 2);
    };
    QTextStream out(stdout);
    out << "| action |";
    for (int n : sizes)
        out << " " << n << ": median ms | " << n << ": worst ms |";
    if (sizes.size() > 1)
        out << " median " << sizes.back() << " / " << sizes.front() << " |";
    out << " until saved at " << sizes.back() << ", worst ms |";
    for (int n : sizes)
        out << " " << n << ": the window's own work in the block, median ms |";
    if (sizes.size() > 1)
        out << " own work " << sizes.back() << " / " << sizes.front() << " |";
    out << "\n|---|";
    for (size_t i = 0; i < sizes.size() * 3 + (sizes.size() > 1 ? 2 : 0) + 1; ++i)
        out << "---|";
    out << "\n";
    for (size_t r = 0; r < runs.front().size(); ++r) {
        const Row& first = runs.front()[r];
        const Row& last = runs.back()[r];
        out << "| " << first.name << " |";
        for (const auto& run : runs)
            out << " " << QString::number(run[r].rounds.Median(), 'f', 2) << " | "
                << QString::number(run[r].rounds.Worst(), 'f', 2) << " |";
        if (sizes.size() > 1)
            out << " " << ratio(last.rounds.Median(), first.rounds.Median()) << " |";
        out << " " << (last.settles ? QString::number(last.rounds.Settle(), 'f', 0) : "-") << " |";
        for (const auto& run : runs)
            out << " " << QString::number(run[r].rounds.MedianOwn(), 'f', 2) << " |";
        if (sizes.size() > 1)
            out << " " << ratio(last.rounds.MedianOwn(), first.rounds.MedianOwn()) << " |";
        out << "\n";
    }
    return 0;
}
