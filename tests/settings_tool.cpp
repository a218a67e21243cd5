// A separate process that writes the settings file, so tests can run a save as another user
// or kill one part way.
//   settings_tool save PATH KEY VALUE   one save; on failure prints the error and exits 3
//   settings_tool churn PATH COUNT      saves COUNT phrases of "a" then of "b", over and over
#include "platform/error.h"
#include "settings/inifile.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == u"save") {
        TIniFile ini(args[2]);
        ini.WriteString(QStringLiteral("Tolvaren"), args[3], args[4]);
        try {
            ini.UpdateFile();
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
            ini.UpdateFile();
            std::printf("saved %u\n", round); // tests kill it only after a save is whole
            std::fflush(stdout);
        }
    }
    std::fputs("usage: settings_tool save PATH KEY VALUE | churn PATH COUNT\n", stderr);
    return 2;
}
