// How the settings load and save, a page switch and a double-click copy grow with the number of
// phrases: the cost per phrase should stay flat from 1,000 to 100,000 phrases per page. The save
// is also set beside the floor of writing the same bytes with one write, flush and rename.
#include "app/main.h"
#include "bench/benchprogram.h"
#include "phrases/input.h"
#include "phrases/listbox.h"
#include "settings/inifile.h"
#include "settings/location.h"
#include "settings/store.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {
// Median wall time of `work` in milliseconds, over enough runs to fill about `budgetMs`.
double medianMs(const std::function<void()>& work, double budgetMs = 600)
{
    std::vector<double> times;
    QElapsedTimer total;
    total.start();
    while (times.size() < 3 || (total.elapsed() < budgetMs && times.size() < 200)) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QStringList phrases(int count, const QString& page)
{
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("%1 お疲れさまです phrase %2").arg(page).arg(i);
    return list;
}

// The process's peak resident memory (KiB) since the last ResetPeak().
long PeakKiB()
{
    return ProcStatusKiB("VmHWM");
}

void ResetPeak()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5"); // the peak starts again from what is resident now
}

// What malloc holds for the program, in KiB (its arena and its mapped blocks).
long HeapKiB()
{
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

// Runs the event loop until `done` holds.
void waitFor(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60000) {
            std::fprintf(stderr, "bench_scaling: the window never showed the outside version\n");
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

void rawWrite(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.flush();
    ::fsync(file.handle());
    file.commit();
}
} // namespace

int main(int argc, char* argv[])
{
    TBenchProgram program(argc, argv);

    QTextStream out(stdout);
    // --million: a row of 1,000,000 phrases per page too.
    std::vector<int> sizes = {1000, 10000, 100000};
    if (QCoreApplication::arguments().contains(QStringLiteral("--million")))
        sizes.push_back(1000000);
    const auto settle = [] {
        // What the window lets go of in slices, and the store's own work, are done.
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    // Memory: the peak after the load, and after 12 versions written by another program, each
    // with every phrase changed, read back and shown; then over 12 more, each renamed in as soon
    // as the one before was read.
    out << "| phrases per page | peak RSS after the load MiB | after 12 outside changes MiB | "
           "ratio | malloc after the load MiB | after 12 outside changes MiB | ratio | "
           "peak RSS over 12 more back to back MiB | ratio to the load's |\n"
           "|---|---|---|---|---|---|---|---|---|\n";
    for (int n : sizes) {
        const QString path = SettingsFilePath();
        {
            QSaveFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(BenchSettingsFile(n, QStringLiteral("start")));
            file.commit();
        }
        // The other program's versions are written before the window starts: their making is
        // that program's memory, not the window's.
        std::vector<QString> versions;
        for (int round = 0; round < 24; ++round) {
            versions.push_back(path + QStringLiteral(".other%1").arg(round));
            QFile file(versions.back());
            file.open(QIODevice::WriteOnly);
            file.write(BenchSettingsFile(n, QStringLiteral("outside %1").arg(round)));
        }
        settle();
        ResetPeak();
        auto form = std::make_unique<TMainForm>();
        form->show();
        int reloads = 0;
        QObject::connect(form->Store(), &TSettingsStore::changedOnDisk, form.get(),
                         [&] { ++reloads; });
        settle();
        const long peakLoad = PeakKiB(), heapLoad = HeapKiB();
        // Each version shown, and what it set off done, before the next comes (a sync tool's
        // versions come seconds apart).
        for (int round = 0; round < 12; ++round) {
            const QString shown = QStringLiteral("outside %1 ").arg(round);
            ::rename(QFile::encodeName(versions[round]).constData(),
                     QFile::encodeName(path).constData());
            waitFor([&] {
                return form->ListBox->Count() > 0 && form->ListBox->At(0).startsWith(shown);
            });
            settle();
        }
        const long peakAfter = PeakKiB(), heapAfter = HeapKiB();
        // Then 12 back to back: each renamed in as soon as the store has read the one before.
        ResetPeak();
        for (int round = 12; round < 24; ++round) {
            const int before = reloads;
            ::rename(QFile::encodeName(versions[round]).constData(),
                     QFile::encodeName(path).constData());
            waitFor([&] { return reloads > before; });
        }
        settle();
        const long peakBurst = PeakKiB();
        out << "| " << n << " | " << QString::number(peakLoad / 1024.0, 'f', 1) << " | "
            << QString::number(peakAfter / 1024.0, 'f', 1) << " | "
            << QString::number(double(peakAfter) / double(peakLoad), 'f', 2) << " | "
            << QString::number(heapLoad / 1024.0, 'f', 1) << " | "
            << QString::number(heapAfter / 1024.0, 'f', 1) << " | "
            << QString::number(double(heapAfter) / double(heapLoad), 'f', 2) << " | "
            << QString::number(peakBurst / 1024.0, 'f', 1) << " | "
            << QString::number(double(peakBurst) / double(peakLoad), 'f', 2) << " |\n";
        out.flush();
        form.reset();
    }
    out << "\n";

    out << "| phrases per page | load ms | load ns/phrase | per phrase vs 1,000 | save ms | "
           "save ns/phrase | per phrase vs 1,000 | one write+fsync+rename ms | save / that floor | "
           "page switch us | double-click copy us |\n";
    out << "|---|---|---|---|---|---|---|---|---|---|---|\n";
    double loadPerPhrase1000 = 0, savePerPhrase1000 = 0;
    for (int n : sizes) {
        const QString path = SettingsFilePath();
        QFile::remove(path);
        {
            TMainForm form;
            form.ListBox->Assign(phrases(n, QStringLiteral("one")));
            form.ListBox2->Assign(phrases(n, QStringLiteral("two")));
            form.FormClose();
        }
        TMainForm form;
        TInputForm input(&form);
        form.show();
        const double phrasesTotal = 2.0 * n;

        const double load = medianMs([&] { form.FormCreate(); });
        // A save that finds the file as it would write it skips the write: change one phrase.
        bool flip = false;
        const double save = medianMs([&] {
            form.ListBox->Replace(0, (flip = !flip) ? QStringLiteral("a") : QStringLiteral("b"));
            form.FormClose();
        });
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const double floor = medianMs([&] { rawWrite(path + QStringLiteral(".raw"), bytes); });
        // Each switch includes the list's layout and repaint that follow it.
        const double pageSwitch = medianMs([&] {
                                      form.Page2Click();
                                      QCoreApplication::processEvents();
                                      form.Page1Click();
                                      QCoreApplication::processEvents();
                                  }) /
                                  2;
        form.ListBox->selectionModel()->select(form.ListBox->model()->index(n - 1, 0),
                                               QItemSelectionModel::ClearAndSelect);
        const double copy = medianMs([&] { form.ListBoxDblClick(); }, 200);

        const double loadPerPhrase = load * 1e6 / phrasesTotal;
        const double savePerPhrase = save * 1e6 / phrasesTotal;
        if (n == 1000) {
            loadPerPhrase1000 = loadPerPhrase;
            savePerPhrase1000 = savePerPhrase;
        }
        out << "| " << n << " | " << QString::number(load, 'f', 2) << " | "
            << QString::number(loadPerPhrase, 'f', 0) << " | "
            << QString::number(loadPerPhrase / loadPerPhrase1000, 'f', 2) << " | "
            << QString::number(save, 'f', 2) << " | " << QString::number(savePerPhrase, 'f', 0)
            << " | " << QString::number(savePerPhrase / savePerPhrase1000, 'f', 2) << " | "
            << QString::number(floor, 'f', 2) << " | " << QString::number(save / floor, 'f', 2)
            << " | " << QString::number(pageSwitch * 1000, 'f', 1) << " | "
            << QString::number(copy * 1000, 'f', 1) << " |\n";
        out.flush();
    }

    // The extended-use button with 50 MB of text on the clipboard.
    {
        TMainForm form;
        TInputForm input(&form);
        form.EnsureDecorationPanel();
        form.CheckI->setChecked(true);
        const QString big(50 * 1024 * 1024, u'x');
        const double wrap = medianMs(
            [&] {
                QGuiApplication::clipboard()->setText(big);
                form.SpeedButton8Click();
            },
            3000);
        const bool exact = QGuiApplication::clipboard()->text() ==
                           QStringLiteral("<I>") + big + QStringLiteral("</I>");
        out << "\nExtended use with 50 MB of text on the clipboard: "
            << QString::number(wrap, 'f', 1) << " ms per press (clipboard set and read "
            << "in-process; result " << (exact ? "exact" : "WRONG") << ").\n";
    }
    return 0;
}
