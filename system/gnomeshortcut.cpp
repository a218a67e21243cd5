/*
 * Registers one of GNOME's custom shortcuts by running the gsettings tool, so GNOME itself listens
 * for the keys and starts the program. Set reads the list of custom entries, asks holderOf whether
 * another shortcut has the keys, writes the entry's values and then lists its path. What the tool
 * prints is GVariant text: StringsIn takes the strings out of it, while quoted and listText write
 * it.
 */
#include "system/gnomeshortcut.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {
const QString MediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString Custom =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") +
    QLatin1String(GnomeShortcut::Path);
// Where GNOME keeps the keys of its own shortcuts.
const char* const Schemas[] = {"org.gnome.desktop.wm.keybindings", "org.gnome.mutter.keybindings",
                               "org.gnome.mutter.wayland.keybindings",
                               "org.gnome.shell.keybindings",
                               "org.gnome.settings-daemon.plugins.media-keys"};

struct Run {
    bool ok = false;
    QString out;
};

// Blocks the caller while the tool runs, waiting up to 10 seconds. Where it cannot start, crashes
// or takes too long, the default Run comes back: ok false, no output. No shell is involved, so
// values need GVariant quoting only.
Run gsettings(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode() == 0, QString::fromUtf8(process.readAllStandardOutput())};
}

// A string as GVariant text writes it.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == u'\'' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'\'';
}

QString listText(const QStringList& strings)
{
    QStringList parts;
    for (const QString& s : strings)
        parts << quoted(s);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

// The modifiers and key of an accelerator, in one form.
QString normalised(const QString& accelerator)
{
    static const QRegularExpression modifier(QStringLiteral("<([^>]*)>"));
    QSet<QString> mods;
    QString rest = accelerator;
    QRegularExpressionMatch match;
    // Modifiers are taken off the front only; what is left is the key. The set drops repeats and
    // the sort evens out their order: <Primary><Alt>T and <Mod1><Control>t both give
    // alt+control+t.
    while ((match = modifier.match(rest)).hasMatch() && match.capturedStart() == 0) {
        QString m = match.captured(1).toLower();
        if (m == u"primary" || m == u"ctrl" || m == u"control")
            m = QStringLiteral("control");
        else if (m == u"mod1")
            m = QStringLiteral("alt");
        else if (m == u"mod4")
            m = QStringLiteral("super");
        mods.insert(m);
        rest = rest.mid(match.capturedLength());
    }
    QStringList sorted(mods.begin(), mods.end());
    sorted.sort();
    return sorted.join(u'+') + u'+' + rest.toLower();
}

// The name of GNOME's shortcut that has `accelerator`, other than ours; empty for none.
QString holderOf(const QString& accelerator)
{
    for (const char* schema : Schemas) {
        const Run listed = gsettings({QStringLiteral("list-recursively"), QLatin1String(schema)});
        for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u' ');
            if (fields.size() < 3)
                continue;
            // The value may hold spaces itself, so it is everything from the third field on: in
            // "org.gnome.desktop.wm.keybindings close ['<Alt>F4']" the name is close and the value
            // the bracketed list.
            const QString value = line.section(u' ', 2);
            for (const QString& held : GnomeShortcut::StringsIn(value))
                if (GnomeShortcut::SameAccelerator(held, accelerator))
                    return fields[1];
        }
    }
    const Run list =
        gsettings({QStringLiteral("get"), MediaKeys, QStringLiteral("custom-keybindings")});
    for (const QString& path : GnomeShortcut::StringsIn(list.out)) {
        // Our own entry is no rival: without this, choosing the same keys again would be refused.
        if (path == QLatin1String(GnomeShortcut::Path))
            continue;
        const QString schema =
            QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") +
            path;
        const QStringList binding = GnomeShortcut::StringsIn(
            gsettings({QStringLiteral("get"), schema, QStringLiteral("binding")}).out);
        if (!binding.isEmpty() && GnomeShortcut::SameAccelerator(binding.first(), accelerator)) {
            const QStringList name = GnomeShortcut::StringsIn(
                gsettings({QStringLiteral("get"), schema, QStringLiteral("name")}).out);
            return name.isEmpty() ? path : name.first();
        }
    }
    return {};
}
} // namespace

// Keeps only what stands between quotes, so brackets, commas and a type prefix fall away: @as []
// gives an empty list. A string ends at the kind of quote that opened it, and a backslash takes
// the next character as it is.
QStringList GnomeShortcut::StringsIn(const QString& variantText)
{
    QStringList strings;
    QString current;
    QChar quote;
    bool escaped = false;
    for (const QChar c : variantText) {
        if (quote.isNull()) {
            if (c == u'\'' || c == u'"') {
                quote = c;
                current.clear();
            }
        } else if (escaped) {
            current += c;
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == quote) {
            strings << current;
            quote = QChar();
        } else {
            current += c;
        }
    }
    return strings;
}

bool GnomeShortcut::SameAccelerator(const QString& a, const QString& b)
{
    return !a.isEmpty() && normalised(a) == normalised(b);
}

QString GnomeShortcut::Command(const QString& program)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(program).hasMatch())
        return program;
    // A single quote cannot stand inside single quotes, so each one closes them, adds an escaped
    // quote and opens them again: /opt/it's/x becomes '/opt/it'\''s/x'.
    QString out = QStringLiteral("'");
    for (const QChar c : program)
        out += c == u'\'' ? QStringLiteral("'\\''") : QString(c);
    return out + u'\'';
}

QString GnomeShortcut::Set(const std::optional<TKeyCombo>& combo, const QString& program)
{
    const QString failed = QStringLiteral("GNOME のキーボード設定に書き込めません");
    const Run list =
        gsettings({QStringLiteral("get"), MediaKeys, QStringLiteral("custom-keybindings")});
    // Going on with an unread list would take it for empty, and the write below would drop the
    // user's other shortcuts.
    if (!list.ok)
        return failed;
    QStringList paths = StringsIn(list.out);
    const QString ours = QLatin1String(Path);
    if (!combo) {
        // The path leaves the list before the values are reset, so GNOME does not have a listed
        // entry without a command. A list that lacks our path is not rewritten.
        if (paths.removeAll(ours) &&
            !gsettings({QStringLiteral("set"), MediaKeys, QStringLiteral("custom-keybindings"),
                        listText(paths)})
                 .ok)
            return failed;
        for (const char* key : {"name", "command", "binding"})
            gsettings({QStringLiteral("reset"), Custom, QLatin1String(key)});
        return {};
    }
    const QString accelerator = combo->GnomeAccelerator();
    if (const QString holder = holderOf(accelerator); !holder.isEmpty())
        return QStringLiteral("%1 はほかのショートカット (%2) が使っています")
            .arg(combo->Shown(), holder);
    const std::pair<const char*, QString> values[] = {{"name", QStringLiteral("Tolvaren")},
                                                      {"command", Command(program)},
                                                      {"binding", accelerator}};
    // Values come before the path is listed, so a new entry is complete when GNOME first sees it.
    // The command is quoted on two levels: by Command for the command line, by quoted for
    // GVariant.
    for (const auto& [key, value] : values)
        if (!gsettings({QStringLiteral("set"), Custom, QLatin1String(key), quoted(value)}).ok)
            return failed;
    if (!paths.contains(ours)) {
        paths << ours;
        if (!gsettings({QStringLiteral("set"), MediaKeys, QStringLiteral("custom-keybindings"),
                        listText(paths)})
                 .ok)
            return failed;
    }
    return {};
}
