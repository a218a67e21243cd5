#include "settings/store.h"

#include "platform/intconv.h"
#include "settings/inifile.h"
#include "settings/location.h"

namespace {
const QString Section = QString::fromUtf16(SettingsSection);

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

int ReadPhraseCount(const TIniFile& ini, const QString& countKey)
{
    const int32_t count = ini.ReadInteger(Section, countKey, 0);
    return std::min<int32_t>(count, ini.LineCount());
}

QStringList ReadPhrases(const TIniFile& ini, int count, const QString& prefix)
{
    QStringList phrases;
    if (count > 0)
        phrases.reserve(count);
    QString key;
    for (int i = 1; i <= count; ++i)
        phrases.append(ini.ReadString(Section, numberedKey(key, prefix, i), QString()));
    return phrases;
}

void WriteSettings(TIniFile& ini, const StoredSettings& s)
{
    ini.WriteInteger(Section, QStringLiteral("MainFormLeft"), s.outer.left());
    ini.WriteInteger(Section, QStringLiteral("MainFormTop"), s.outer.top());
    ini.WriteInteger(Section, QStringLiteral("MainFormWidth"), s.outer.width());
    ini.WriteInteger(Section, QStringLiteral("MainFormHeight"), s.outer.height());
    writePhrases(ini, QStringLiteral("NameCount"), QStringLiteral("Name"), s.page1);
    writePhrases(ini, QStringLiteral("NameCount2"), QStringLiteral("Name2-"), s.page2);
    ini.WriteBool(Section, QStringLiteral("StayOnTop"), s.stayOnTop);
    for (int i = 0; i < 16; ++i) {
        const QString line = i < s.colorLines.size() ? s.colorLines.at(i) : QString();
        ini.WriteString(Section, QStringLiteral("Color") + QString::number(i + 1),
                        u'"' + line + u'"');
    }
    ini.WriteInteger(Section, QStringLiteral("ColorDef"), s.colorDef);
}
