// The settings load when the main window is created and the settings save when it closes.
#include "app/main.h"

#include "platform/colordialog.h"
#include "platform/errors.h"
#include "platform/intconv.h"
#include "platform/listbox.h"
#include "platform/memo.h"
#include "settings/inifile.h"
#include "settings/location.h"
#include "tags/colorpanel.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <optional>

namespace {
const QString Section = QString::fromUtf16(SettingsSection);

std::optional<int32_t> readStoredInteger(const TIniFile& ini, const QString& key)
{
    return StrToInt32(ini.ReadString(Section, key, QString()), true);
}

// A count read from the file, bounded by what the file could hold: a damaged count must not
// make the load append billions of empty phrases.
int boundedCount(const TIniFile& ini, const QString& key)
{
    const int32_t count = ini.ReadInteger(Section, key, 0);
    return std::min<int32_t>(count, ini.LineCount());
}

// prefix followed by n, built in a buffer reused for one prefix.
const QString& numberedKey(QString& buffer, const QString& prefix, qsizetype n)
{
    if (buffer.isEmpty()) {
        buffer.reserve(prefix.size() + 20);
        buffer.append(prefix);
    }
    buffer.truncate(prefix.size());
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    buffer.append(QLatin1StringView(p, end - p));
    return buffer;
}

QStringList readPhrases(const TIniFile& ini, int count, const QString& prefix)
{
    QStringList phrases;
    if (count > 0)
        phrases.reserve(count);
    QString key;
    for (int i = 1; i <= count; ++i)
        phrases.append(ini.ReadString(Section, numberedKey(key, prefix, i), QString()));
    return phrases;
}

void writePhrases(TIniFile& ini, const QString& countKey, const QString& prefix,
                  const QStringList& phrases)
{
    ini.WriteInteger(Section, countKey, int32_t(phrases.size()));
    QString key, value;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        value.clear();
        value.append(u'"').append(phrases.at(i)).append(u'"');
        ini.WriteString(Section, numberedKey(key, prefix, i + 1), value);
    }
}
} // namespace

void TMainForm::FormCreate()
{
    const TIniFile ini(SettingsFilePath());

    const QRect frame = storedGeometry();
    const auto left = readStoredInteger(ini, QStringLiteral("MainFormLeft"));
    const auto top = readStoredInteger(ini, QStringLiteral("MainFormTop"));
    const auto width = readStoredInteger(ini, QStringLiteral("MainFormWidth"));
    const auto height = readStoredInteger(ini, QStringLiteral("MainFormHeight"));
    applyLoadedGeometry(QRect(left.value_or(frame.left()), top.value_or(frame.top()),
                              width.value_or(frame.width()), height.value_or(frame.height())),
                        width.has_value() && height.has_value());

    ListBox1->Assign(
        readPhrases(ini, boundedCount(ini, QStringLiteral("NameCount")), QStringLiteral("Name")));
    ListBox2->Assign(readPhrases(ini, boundedCount(ini, QStringLiteral("NameCount2")),
                                 QStringLiteral("Name2-")));

    CheckBox1->setChecked(
        ini.ReadBool(Section, QStringLiteral("StayOnTop"), CheckBox1->isChecked()));

    if (!ini.ReadString(Section, QStringLiteral("Color1"), QString()).isEmpty()) {
        for (int i = 1; i <= 16; ++i)
            ColorBuffer->Lines.append(
                ini.ReadString(Section, QStringLiteral("Color") + QString::number(i), QString()));
        ColorDialog->CustomColors = ColorBuffer->Lines;
    }

    PanelColor->SetColor(ini.ReadInteger(Section, QStringLiteral("ColorDef"), PanelColor->Color()));

    ListBox->Assign(*ListBox1);
    PanelColor->SetCaption(IntToColor(PanelColor->Color()));
    ColorDialog->Color = PanelColor->Color();
}

void TMainForm::FormClose()
{
    savePage();
    ColorBuffer->Lines = ColorDialog->CustomColors;

    const QString path = SettingsFilePath();
    // Two copies closing at once must not interleave their read and write of the file. A lock
    // that cannot be had (an unwritable folder) does not stop the save: the replace is atomic
    // anyway, and a save that cannot write reports it below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    lock.tryLock(10000);

    TIniFile ini(path);
    const QRect frame = storedGeometry();
    ini.WriteInteger(Section, QStringLiteral("MainFormLeft"), frame.left());
    ini.WriteInteger(Section, QStringLiteral("MainFormTop"), frame.top());
    ini.WriteInteger(Section, QStringLiteral("MainFormWidth"), frame.width());
    ini.WriteInteger(Section, QStringLiteral("MainFormHeight"), frame.height());
    writePhrases(ini, QStringLiteral("NameCount"), QStringLiteral("Name"), ListBox1->Items());
    writePhrases(ini, QStringLiteral("NameCount2"), QStringLiteral("Name2-"), ListBox2->Items());
    ini.WriteBool(Section, QStringLiteral("StayOnTop"), CheckBox1->isChecked());
    for (int i = 0; i < 16; ++i)
        ini.WriteString(Section, QStringLiteral("Color") + QString::number(i + 1),
                        u'"' + ColorBuffer->Line(i) + u'"');
    ini.WriteInteger(Section, QStringLiteral("ColorDef"), PanelColor->Color());
    ini.UpdateFile();
}
