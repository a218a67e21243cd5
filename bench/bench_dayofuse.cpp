// Resident memory over a day's use at a large page: after the load, then after saves, undos, find
// keys and versions written by another program, each as a ratio to what the load left. Memory
// the window has let go of must go back to the system, not stay with the allocator.
#include "app/main.h"
#include "bench/benchprogram.h"
#include "phrases/input.h"
#include "phrases/listbox.h"
#include "settings/location.h"
#include "settings/store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QTextStream>
#include <QUndoStack>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {
void waitFor(const char* what, const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 120000) {
            std::fprintf(stderr, "bench_dayofuse: %s never came\n", what);
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// What the window lets go of in slices, and the store's own work, are done, and the program has
// been idle for a moment, as between a user's actions.
void settle()
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
} // namespace

int main(int argc, char* argv[])
{
    TBenchProgram program(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int perPage = args.size() > 1 ? args.at(1).toInt() : 100000;

    const QString path = SettingsFilePath();
    {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(BenchSettingsFile(perPage, QStringLiteral("start")));
        file.commit();
    }
    // The other program's versions are written before the window starts: their making is that
    // program's memory, not the window's.
    constexpr int Versions = 5;
    std::vector<QString> versions;
    for (int round = 0; round < Versions; ++round) {
        versions.push_back(path + QStringLiteral(".other%1").arg(round));
        QFile file(versions.back());
        file.open(QIODevice::WriteOnly);
        file.write(BenchSettingsFile(perPage, QStringLiteral("outside %1").arg(round)));
    }

    TMainForm form;
    TInputForm input(&form);
    form.show();
    int saves = 0, found = 0;
    QObject::connect(form.Store(), &TSettingsStore::saved, &form, [&] { ++saves; });
    QObject::connect(form.ListBox, &TListBox::FindDone, &form, [&] { ++found; });
    settle();
    const long load = ProcStatusKiB("VmRSS");

    struct Step {
        QString name;
        long kib;
    };
    std::vector<Step> steps;
    const auto saved = [&](const std::function<void()>& change) {
        const int before = saves;
        change();
        waitFor("the save", [&] { return saves > before; });
    };
    for (int i = 0; i < 5; ++i)
        saved([&] { form.ListBox->Replace(perPage / 2, QStringLiteral("edited %1").arg(i)); });
    settle();
    steps.push_back({QStringLiteral("5 phrases edited, each saved"), ProcStatusKiB("VmRSS")});

    for (int i = 0; i < 3; ++i)
        saved([&] {
            form.ListBox->selectionModel()->select(
                form.ListBox->model()->index(form.ListBox->Count() - 1, 0),
                QItemSelectionModel::ClearAndSelect);
            form.ListBoxDragDrop(form.ListBox, QPoint(5, 3));
        });
    for (int i = 0; i < 3; ++i)
        saved([&] { form.UndoStack()->undo(); });
    settle();
    steps.push_back({QStringLiteral("3 drags of the last phrase to the top, and 3 undos, each "
                                    "saved"),
                     ProcStatusKiB("VmRSS")});

    form.OpenFind();
    for (const QString& text : {QStringLiteral("p"), QStringLiteral("ph"), QStringLiteral("phr")}) {
        const int before = found;
        form.FindEdit->setText(text);
        waitFor("the find", [&] { return found > before; });
    }
    form.CloseFind();
    settle();
    steps.push_back({QStringLiteral("3 find keys, then Escape"), ProcStatusKiB("VmRSS")});

    for (int round = 0; round < Versions; ++round) {
        const QString shown = QStringLiteral("outside %1 ").arg(round);
        ::rename(QFile::encodeName(versions[round]).constData(),
                 QFile::encodeName(path).constData());
        waitFor("the outside version",
                [&] { return form.ListBox->Count() > 0 && form.ListBox->At(0).startsWith(shown); });
        settle();
    }
    steps.push_back(
        {QStringLiteral("5 versions written by another program"), ProcStatusKiB("VmRSS")});

    QTextStream out(stdout);
    out << "| after, at " << perPage << " phrases per page | resident MiB | ratio to the load |\n"
        << "|---|---|---|\n"
        << "| the load | " << QString::number(load / 1024.0, 'f', 1) << " | 1.00 |\n";
    for (const Step& step : steps)
        out << "| " << step.name << " | " << QString::number(step.kib / 1024.0, 'f', 1) << " | "
            << QString::number(double(step.kib) / double(load), 'f', 2) << " |\n";
    return 0;
}
