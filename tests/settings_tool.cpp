// A separate process that writes the settings file, so tests can run a save as another user
// or kill one part way.
//   settings_tool save PATH KEY VALUE   one save; on failure prints the error and exits 3
//   settings_tool churn PATH COUNT      saves COUNT phrases of "a" then of "b", over and over
//   settings_tool change PATH PHRASE [NEXT]
//                                       as the program: loads, adds PHRASE to page 1 and saves
//                                       (with the fault layer armed, when it is preloaded);
//                                       then, as the next change, adds NEXT and saves again;
//                                       prints "calls N" (file calls of the first save) and
//                                       exits 3 when the last save failed; merges what it
//                                       finds changed, and the conflict copies, as the program
//   settings_tool show PATH             as a start of the program: loads, takes in the
//                                       conflict copies, prints page 1's phrases, one a line
#include "settings/inifile.h"
#include "settings/merge.h"
#include "settings/settingsfile.h"
#include "system/durablefile.h"
#include "system/error.h"

#include <QCoreApplication>

#include <cstdio>
#include <dlfcn.h>

namespace {
// The fault layer's switches, where it is preloaded.
int armFaults()
{
    using Arm = int (*)();
    const auto arm = reinterpret_cast<Arm>(dlsym(RTLD_DEFAULT, "tolvaren_fault_arm"));
    return arm ? arm() : -1;
}

long disarmFaults()
{
    using Disarm = long (*)();
    const auto disarm = reinterpret_cast<Disarm>(dlsym(RTLD_DEFAULT, "tolvaren_fault_disarm"));
    return disarm ? disarm() : -1;
}

void mark(const char* text)
{
    using Mark = void (*)(const char*);
    if (const auto f = reinterpret_cast<Mark>(dlsym(RTLD_DEFAULT, "tolvaren_fault_mark")))
        f(text);
}

// What the window holds after taking in the conflict copies found beside the file.
LoadedSettings takeCopies(TSettingsFile& file, LoadedSettings mine,
                          QList<QPair<QString, QByteArray>>* merged)
{
    for (const TConflictCopy& copy : file.Check().copies) {
        mine = copy.base ? MergeSettings(*copy.base, copy.settings, mine)
                         : UniteSettings(mine, copy.settings);
        if (merged)
            merged->append({copy.path, copy.fingerprint});
    }
    return mine;
}

// Saves `mine`, made from `base`; a version found outside is merged in first, as the window does.
TSettingsFile::Outcome save(TSettingsFile& file, LoadedSettings& mine, LoadedSettings& base,
                            const QList<QPair<QString, QByteArray>>& copies = {})
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const StoredSettings stored(QRect(10, 10, 200, 150), true, mine);
        const auto result = file.Save(TSaveRequest{stored, file.Generation(), copies});
        if (result.outcome != TSettingsFile::Outcome::Stale) {
            if (result.outcome == TSettingsFile::Outcome::Written ||
                result.outcome == TSettingsFile::Outcome::Unchanged) {
                base = mine;
                mark("save done");
            }
            return result.outcome;
        }
        mine = MergeSettings(base, mine, result.outside.settings);
        base = result.outside.settings;
    }
    return TSettingsFile::Outcome::Failed;
}

int change(const QString& path, const QString& phrase, const QString& next)
{
    TDiskFiles disk;
    TSettingsFile file(path, disk);
    LoadedSettings base = file.Load().settings;
    file.Loaded(base);
    file.Settle();
    QList<QPair<QString, QByteArray>> copies;
    LoadedSettings mine = takeCopies(file, base, &copies);
    mine.pages[0].append(phrase);
    armFaults();
    TSettingsFile::Outcome outcome = save(file, mine, base, copies);
    std::printf("calls %ld\n", disarmFaults());
    std::fflush(stdout);
    if (!next.isEmpty()) {
        mine.pages[0].append(next);
        outcome = save(file, mine, base);
    }
    return outcome == TSettingsFile::Outcome::Written ? 0 : 3;
}

int show(const QString& path)
{
    TDiskFiles disk;
    TSettingsFile file(path, disk);
    const LoadedSettings loaded = file.Load().settings;
    if (file.Unreadable()) {
        std::fprintf(stderr, "unreadable\n");
        return 3;
    }
    file.Loaded(loaded);
    file.Settle();
    const LoadedSettings shown = takeCopies(file, loaded, nullptr);
    for (const QString& phrase : shown.pages[0])
        std::printf("%s\n", phrase.toUtf8().constData());
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == u"save") {
        TIniFile ini(args[2]);
        ini.WriteString(QStringLiteral("Tolvaren"), args[3], args[4]);
        try {
            ReplaceFileDurably(ini.Path(), ini.ToBytes());
        } catch (const TError& error) {
            std::fprintf(stderr, "%s\n", error.Message().toUtf8().constData());
            return 3;
        }
        return 0;
    }
    if (args.size() == 4 && args[1] == u"churn") {
        const int count = args[3].toInt();
        for (unsigned round = 0;; ++round) {
            const QString phrase = round % 2 ? QStringLiteral("b") : QStringLiteral("a");
            TIniFile ini(args[2]);
            ini.WriteInteger(QStringLiteral("Tolvaren"), QStringLiteral("NameCount"), count);
            for (int i = 1; i <= count; ++i)
                ini.WriteString(QStringLiteral("Tolvaren"), QStringLiteral("Name%1").arg(i),
                                phrase.repeated(40));
            ReplaceFileDurably(ini.Path(), ini.ToBytes());
            std::printf("saved %u\n", round); // tests kill it only after a save is whole
            std::fflush(stdout);
        }
    }
    if ((args.size() == 4 || args.size() == 5) && args[1] == u"change")
        return change(args[2], args[3], args.value(4));
    if (args.size() == 3 && args[1] == u"show")
        return show(args[2]);
    std::fputs("usage: settings_tool save PATH KEY VALUE | churn PATH COUNT | change PATH PHRASE "
               "[NEXT] | show PATH\n",
               stderr);
    return 2;
}
