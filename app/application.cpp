#include "app/application.h"

#include "app/main.h"
#include "app/signals.h"
#include "settings/location.h"
#include "settings/store.h"
#include "system/fonts.h"
#include "system/heap.h"
#include "system/inputmethod.h"
#include "system/qtplatform.h"
#include "system/singleinstance.h"
#include "system/translations.h"
#include "widgets/errors.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>
#include <qpa/qplatformintegrationfactory_p.h>

#include <cstdio>
#include <optional>

namespace {
// Reads the command line without a display; an exit code when the program ends here.
std::optional<int> handleCommandLine(int argc, char* argv[])
{
    if (argc <= 1)
        return std::nullopt;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // Qt's own options, single dash and all, as every Qt program takes them (-platform wayland).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringLiteral("platform"),
                                        QStringLiteral("Qt's platform plugin (xcb, wayland)."),
                                        QStringLiteral("name")));
    parser.setApplicationDescription(
        QStringLiteral("Puts saved phrases and HTML decoration tags on the clipboard.\n"
                       "A second start brings the running window forward."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "tolvaren: %s\nTry 'tolvaren --help' for the options.\n",
                     qUtf8Printable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("tolvaren %s\n", TOLVAREN_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr,
                     "tolvaren: unexpected argument '%s'\n"
                     "Try 'tolvaren --help' for the options.\n",
                     qUtf8Printable(parser.positionalArguments().first()));
        return 2;
    }
    return std::nullopt;
}

// A platform the user named (-platform, or QT_QPA_PLATFORM with its fallbacks) of which Qt has
// no plugin: Qt would abort on it with a page of text. Empty when one of those named is there,
// or none was named.
std::optional<QString> missingQtPlatform(const QStringList& arguments)
{
    const std::optional<QString> argument = PlatformArgument(arguments);
    const QString named = argument ? *argument : qEnvironmentVariable("QT_QPA_PLATFORM");
    if (named.isEmpty())
        return std::nullopt;
    QStringList keys =
        QPlatformIntegrationFactory::keys(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"));
    keys.sort();
    for (const QString& each : named.split(u';', Qt::SkipEmptyParts))
        if (keys.contains(each.section(u':', 0, 0), Qt::CaseInsensitive)) // "xcb:options"
            return std::nullopt;
    return QStringLiteral("tolvaren: no Qt platform plugin '%1' (this system has %2)")
        .arg(named, keys.join(QStringLiteral(", ")));
}

// The desktop's token that lets a started program take the focus, if it gave one.
QByteArray activationToken()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const QByteArray token = qgetenv(name); !token.isEmpty())
            return token;
    return {};
}

} // namespace

int RunProgram(int argc, char* argv[], const std::function<void(TMainForm&)>& started)
{
    UseOneHeap();
    QCoreApplication::setApplicationName(QString::fromUtf16(ApplicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVAREN_VERSION));
    if (const auto code = handleCommandLine(argc, argv))
        return *code;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const auto missing = missingQtPlatform(arguments)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*missing));
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("tolvaren: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "run it from a desktop session.\n",
                   stderr);
        return 1;
    }

    // Through Xwayland where a Wayland session offers it, unless the user chose otherwise.
    if (const QByteArray platform =
            ChooseQtPlatform(QProcessEnvironment::systemEnvironment(), arguments);
        !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    // Japanese typing where the session names no input module for Qt.
    TInputMethodPick inputMethod(QProcessEnvironment::systemEnvironment(), arguments);

    // Qt keeps its dialogs' shared state (the colour dialog's custom colours) in the user's
    // QtProject.conf, shared by every Qt program. Everything of ours lives in our own file:
    // point Qt's user settings at a folder that can never exist, so nothing is read or written.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStringLiteral("/dev/null/tolvaren"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStringLiteral("/dev/null/tolvaren"));

    // Beside the display's connection, which takes as long: the font configuration and the
    // settings file are read on threads of their own.
    TFontWarmUp fonts;
    PreloadSettings(SettingsFilePath());
    // Before Qt's X11 connection, which takes DESKTOP_STARTUP_ID out of the environment.
    const QByteArray token = activationToken();
    inputMethod.Apply();
    QApplication app(argc, argv);
    LoadQtTranslations(app);
    QApplication::setDesktopFileName(QStringLiteral("org.tolvaren.Tolvaren"));
    TShutdownSaving shutdownSaving;

    TSingleInstance instance(SettingsFilePath());
    switch (instance.Start(token)) {
    case TSingleInstance::Outcome::HandedOver: return 0;
    case TSingleInstance::Outcome::Failed:
        std::fprintf(stderr, "tolvaren: %s\n", qUtf8Printable(instance.Error()));
        return 1;
    case TSingleInstance::Outcome::First: break;
    }

    fonts.Wait();
    TMainForm mainForm; // the input dialog is made when first opened
    shutdownSaving.SetForm(&mainForm);
    // A signal while the window was being made: saved already, and the event loop, which a
    // quit before it runs would not end, is not started at all.
    if (mainForm.Quitting())
        return 0;
    QObject::connect(&instance, &TSingleInstance::activationRequested, &mainForm,
                     [&mainForm](const QByteArray& token) { mainForm.ComeForward(token); });
    if (started)
        started(mainForm);
    mainForm.show();
    return app.exec();
}
