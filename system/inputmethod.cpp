/*
 * Decides, before Qt starts, which input module to name in QT_IM_MODULE, from the environment, the
 * plugins on disk and the session bus. TInputMethodPick's constructor does the cheap tests first:
 * the platform, variables already set, installed plugins. The slow part, finding a running daemon
 * through ibus's address file and a bus query, goes to m_work, which leaves its result in
 * m_module. Apply() waits for that work before it reads m_module, so the two never touch it at
 * once. A lookup that fails counts as an input method not found, and an empty result leaves the
 * environment alone.
 */
#include "system/inputmethod.h"

#include "system/qtplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <dbus/dbus.h>

#include <cerrno>
#include <csignal>
#include <memory>

namespace {
constexpr int BusTimeoutMs = 500;

// The argument wins over the variable. Of a list like "xcb;wayland" the first entry is kept, and
// of "wayland:option" the part before the colon, so the result can be compared with a bare plugin
// name. Empty when neither names a platform.
QByteArray requestedPlatform(const QProcessEnvironment& environment, const QStringList& arguments)
{
    const QString platform =
        PlatformArgument(arguments).value_or(environment.value(QStringLiteral("QT_QPA_PLATFORM")));
    return platform.section(u';', 0, 0).section(u':', 0, 0).trimmed().toLatin1();
}

// Signal 0 delivers nothing and just tests that the process exists; EPERM means it does but
// belongs to another user. The number must be above zero because kill() takes 0 and negative
// values as process groups. Text that is no number counts as dead.
bool daemonAlive(const QByteArray& pid)
{
    bool ok = false;
    const int number = pid.trimmed().toInt(&ok);
    return ok && number > 0 && (::kill(number, 0) == 0 || errno == EPERM);
}

// ibus-daemon writes its address to ~/.config/ibus/bus/<machine>-<host>-<display number>.
bool ibusAddressFileLive(const QProcessEnvironment& environment)
{
    const QString display = environment.value(QStringLiteral("DISPLAY"));
    const qsizetype colon = display.indexOf(u':');
    if (colon < 0)
        return false;
    // ":0.0" gives host "unix" and number "0"; "localhost:10.0" gives "localhost" and "10". The
    // screen after the dot is not part of the file's name.
    const QString host = colon > 0 ? display.left(colon) : QStringLiteral("unix");
    const QString number = display.mid(colon + 1).section(u'.', 0, 0);
    QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (config.isEmpty())
        config = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
    std::unique_ptr<char, decltype(&dbus_free)> machine(dbus_try_get_local_machine_id(nullptr),
                                                        dbus_free);
    if (!machine)
        return false;
    QFile file(config + QStringLiteral("/ibus/bus/") + QString::fromLatin1(machine.get()) + u'-' +
               host + u'-' + number);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool address = false;
    bool alive = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096);
        // The prefix has 13 characters and the line keeps its newline, so a size of 14 is an
        // address left empty.
        if (line.startsWith("IBUS_ADDRESS=") && line.size() > 14)
            address = true;
        else if (line.startsWith("IBUS_DAEMON_PID="))
            alive = daemonAlive(line.mid(16));
    }
    // Both are needed: a file left behind by a daemon that has died still holds an address.
    return address && alive;
}

QByteArray sessionBusAddress(const QProcessEnvironment& environment)
{
    if (const QString address = environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        !address.isEmpty())
        return address.toUtf8();
    // The per-user bus that systemd and dbus-broker put in the runtime folder.
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())
        return "unix:path=" + QFile::encodeName(runtime + QStringLiteral("/bus"));
    return {};
}

using Connection = std::unique_ptr<DBusConnection, void (*)(DBusConnection*)>;
using Message = std::unique_ptr<DBusMessage, decltype(&dbus_message_unref)>;

Message busCall(const char* method)
{
    return Message(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method),
                   dbus_message_unref);
}

// The names on the bus, in one round trip: Hello (which the bus wants first) goes without
// waiting for its answer; libdbus's own registration waits up to 25 seconds for it.
QList<QByteArray> busNames(DBusConnection* connection)
{
    const Message hello = busCall("Hello");
    const Message list = busCall("ListNames");
    if (!hello || !list || !dbus_connection_send(connection, hello.get(), nullptr))
        return {};
    DBusError error;
    dbus_error_init(&error);
    // A null reply stands for any failure, the timeout included, so the error's text is dropped
    // unread.
    const Message reply(
        dbus_connection_send_with_reply_and_block(connection, list.get(), BusTimeoutMs, &error),
        dbus_message_unref);
    dbus_error_free(&error);
    QList<QByteArray> names;
    DBusMessageIter all;
    DBusMessageIter each;
    if (!reply || !dbus_message_iter_init(reply.get(), &all) ||
        dbus_message_iter_get_arg_type(&all) != DBUS_TYPE_ARRAY)
        return {};
    dbus_message_iter_recurse(&all, &each);
    while (dbus_message_iter_get_arg_type(&each) == DBUS_TYPE_STRING) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&each, &name);
        // Unique names such as ":1.42" are handed out by the bus and do not tell which program is
        // behind them, so they are left out.
        if (name && name[0] != ':')
            names << QByteArray(name);
        dbus_message_iter_next(&each);
    }
    return names;
}
} // namespace

bool RunsOnX11(const QProcessEnvironment& environment, const QStringList& arguments)
{
    // An explicit platform settles it: "xcb" is Qt's X11 plugin, and another name means no X11
    // even where DISPLAY is set.
    if (const QByteArray platform = requestedPlatform(environment, arguments); !platform.isEmpty())
        return platform == "xcb";
    // Qt's own choice: Wayland in a Wayland session, else X11.
    return !environment.value(QStringLiteral("DISPLAY")).isEmpty() &&
           environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() &&
           environment.value(QStringLiteral("XDG_SESSION_TYPE")) != u"wayland";
}

QByteArray ChooseInputMethod(const QProcessEnvironment& environment, bool x11,
                             const TInputMethods& running, const TInputMethods& installed)
{
    if (!x11 || !environment.value(QStringLiteral("QT_IM_MODULE")).isEmpty() ||
        !environment.value(QStringLiteral("QT_IM_MODULES")).isEmpty())
        return {};
    // A daemon without its plugin, or a plugin without its daemon, is no candidate. With both
    // methods usable, XMODIFIERS "@im=ibus" gives "ibus"; without it the result is "fcitx".
    const bool fcitx5 = running.fcitx5 && installed.fcitx5;
    const bool ibus = running.ibus && installed.ibus;
    if (ibus && (!fcitx5 || environment.value(QStringLiteral("XMODIFIERS")) == u"@im=ibus"))
        return QByteArrayLiteral("ibus");
    if (fcitx5)
        return QByteArrayLiteral("fcitx");
    return {};
}

TInputMethods RunningInputMethods(const QProcessEnvironment& environment)
{
    TInputMethods running;
    // A set IBUS_ADDRESS is taken as it stands and spares reading the file. This result stays when
    // the bus cannot be asked.
    running.ibus = !environment.value(QStringLiteral("IBUS_ADDRESS")).isEmpty() ||
                   ibusAddressFileLive(environment);
    const QByteArray address = sessionBusAddress(environment);
    if (address.isEmpty())
        return running;
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not registered with the bus, hence the Hello in busNames(), and
    // libdbus requires it to be closed before its last reference goes.
    Connection connection(dbus_connection_open_private(address.constData(), &error),
                          [](DBusConnection* c) {
                              dbus_connection_close(c);
                              dbus_connection_unref(c);
                          });
    dbus_error_free(&error);
    if (!connection)
        return running;
    // A lost bus must not end the program, which is libdbus's default for a bus connection.
    dbus_connection_set_exit_on_disconnect(connection.get(), false);
    const QList<QByteArray> names = busNames(connection.get());
    running.fcitx5 = names.contains("org.fcitx.Fcitx5");
    running.ibus = running.ibus || names.contains("org.freedesktop.IBus") ||
                   names.contains("org.freedesktop.portal.IBus");
    return running;
}

TInputMethods InstalledInputMethods(const QProcessEnvironment& environment)
{
    // Empty entries are skipped, or they would turn into a folder at the file system's root.
    QStringList folders = environment.value(QStringLiteral("QT_PLUGIN_PATH"))
                              .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    auto has = [&folders](const char* plugin) {
        for (const QString& folder : folders)
            if (QFileInfo::exists(folder + QStringLiteral("/platforminputcontexts/") +
                                  QLatin1String(plugin)))
                return true;
        return false;
    };
    TInputMethods installed;
    installed.fcitx5 = has("libfcitx5platforminputcontextplugin.so");
    installed.ibus = has("libibusplatforminputcontextplugin.so");
    return installed;
}

TInputMethodPick::TInputMethodPick(const QProcessEnvironment& environment,
                                   const QStringList& arguments)
{
    const bool x11 = RunsOnX11(environment, arguments);
    // Nothing to ask where the answer cannot change the choice.
    if (ChooseInputMethod(environment, x11, {true, true}, {true, true}).isEmpty())
        return;
    const TInputMethods installed = InstalledInputMethods(environment);
    if (!installed.fcitx5 && !installed.ibus)
        return;
    // The environment is captured by value because the caller's may be gone when the work runs.
    // The object itself is captured by address, so it must stay in place until the work ends.
    m_work.Start([this, environment, x11, installed] {
        m_module = ChooseInputMethod(environment, x11, RunningInputMethods(environment), installed);
    });
}

void TInputMethodPick::Apply()
{
    m_work.Wait();
    if (!m_module.isEmpty())
        qputenv("QT_IM_MODULE", m_module);
}
