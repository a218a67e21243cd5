#include "settings/location.h"

#include "system/durablefolder.h"

#include <QDir>
#include <QHash>
#include <QMutex>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {
// The folder's bytes as the environment gives them: a name in another encoding (EUC-JP, say)
// is no UTF-8, and QString would turn it into U+FFFD, another folder altogether.
QByteArray configBase()
{
    QByteArray base = qgetenv("XDG_CONFIG_HOME");
    if (!base.isEmpty() && base.startsWith('/'))
        return base;
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) {
        if (const passwd* user = ::getpwuid(::getuid()))
            home = user->pw_dir;
    }
    return (home.isEmpty() ? QByteArray("/") : home) + "/.config";
}

// A folder whose name QString cannot hold, made where it is missing (with the name the user
// gave) and held open for the program's life: /proc/self/fd names it to every file call, and
// the rest of the path below it is UTF-8. Empty where it cannot be made or opened.
QString heldFolder(const QByteArray& folder)
{
    static QMutex lock;
    static QHash<QByteArray, int> held;
    QMutexLocker locker(&lock);
    int fd = held.value(folder, -1);
    if (fd < 0) {
        if (!MakeFolderDurably(folder))
            return {};
        fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return {};
        held.insert(folder, fd);
    }
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}
} // namespace

QString SettingsFilePath()
{
    const QString below = QStringLiteral("/tolvaren/") + QString::fromUtf16(SettingsFileName);
    const QByteArray base = configBase();
    if (QByteArrayView(base).isValidUtf8()) {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty() || !QDir::isAbsolutePath(config))
            config = QDir::homePath() + QStringLiteral("/.config");
        return config + below;
    }
    // Up to the last folder whose name is not UTF-8; the names after it are.
    qsizetype end = base.size();
    qsizetype start = base.lastIndexOf('/', end - 1) + 1;
    while (QByteArrayView(base).sliced(start, end - start).isValidUtf8()) {
        end = start - 1;
        start = base.lastIndexOf('/', end - 1) + 1;
    }
    const QString folder = heldFolder(base.left(end));
    // Unreachable: a path no file call can make, so that nothing is written under another name.
    if (folder.isEmpty())
        return QStringLiteral("/proc/self/fd/unreachable") + below;
    return folder + QString::fromUtf8(base.mid(end)) + below;
}
