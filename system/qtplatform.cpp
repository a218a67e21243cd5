/*
 * Picks the Qt platform from the environment and command line: a choice already made there wins,
 * and X11 comes first only where a Wayland session also has DISPLAY set.
 */
#include "system/qtplatform.h"

QByteArray ChooseQtPlatform(const QProcessEnvironment& environment, const QStringList& arguments)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    if (PlatformArgument(arguments))
        return {};
    const bool wayland = environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland" ||
                         !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    if (wayland && !environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return QByteArrayLiteral("xcb;wayland");
    return {};
}

std::optional<QString> PlatformArgument(const QStringList& arguments)
{
    std::optional<QString> named;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The value is consumed with its option; a trailing -platform without one gives an empty
        // string, not nullopt, so ChooseQtPlatform still counts it as named.
        if (argument == u"-platform" || argument == u"--platform")
            named = i + 1 < arguments.size() ? arguments[++i] : QString();
        else if (argument.startsWith(u"-platform=") || argument.startsWith(u"--platform="))
            named = argument.section(u'=', 1);
    }
    return named;
}
