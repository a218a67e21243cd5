#include "settings/settingsdata.h"

#include "phrases/findphrase.h"
#include "settings/inifile.h"
#include "settings/location.h"
#include "system/background.h"
#include "system/intconv.h"

#include <algorithm>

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
                  const QStringList& phrases, const QStringList* previous)
{
    ini.WriteInteger(Section, countKey, int32_t(phrases.size()));
    QString key, value;
    const qsizetype kept = previous ? std::min(previous->size(), phrases.size()) : 0;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        GiveWayToTheWindow();
        if (i < kept && SamePhrase(phrases.at(i), previous->at(i)))
            continue;
        value.clear();
        value.append(u'"').append(phrases.at(i)).append(u'"');
        ini.WriteString(Section, numberedKey(key, prefix, i + 1), value);
    }
}

// The number a count key holds, bounded by the lines of the file or, where the numbering has
// gaps, by the highest phrase key present (the gaps read as empty phrases, in their places): a
// damaged count, or one far-off key, must not make the load append billions of empty phrases.
int readPhraseCount(const TIniFile& ini, const QString& countKey, const QString& prefix)
{
    const int32_t count = ini.ReadInteger(Section, countKey, 0);
    const qint64 lines = ini.LineCount();
    if (count <= lines)
        return count; // the keys are not looked through for a count the lines allow
    const qint64 bound =
        std::max(lines, std::min(ini.HighestNumberedKey(Section, prefix), lines + 65536));
    return int(std::min<qint64>(count, bound));
}

// Phrases `prefix`1 to `prefix`count, a missing key giving the empty phrase or, with
// MissingPhrases::Skipped, nothing.
QStringList readPhrases(const TIniFile& ini, int count, const QString& prefix,
                        MissingPhrases missing)
{
    return ini.ReadNumbered(Section, prefix, count, missing == MissingPhrases::Skipped);
}

std::optional<int32_t> readInteger(const TIniFile& ini, const QString& key)
{
    return StrToInt32(ini.ReadString(Section, key, QString()), true);
}

QString keyOf(const char16_t* key)
{
    return QString::fromUtf16(key);
}

// Each form of setting, read: empty where the file does not give it or its read fails.
void readSetting(const TIniFile& ini, const TSettingRow<bool>& row, std::optional<bool>& value)
{
    if (const auto flag = readInteger(ini, keyOf(row.key)))
        value = *flag != 0;
}

void readSetting(const TIniFile& ini, const TSettingRow<int32_t>& row,
                 std::optional<int32_t>& value)
{
    value = readInteger(ini, keyOf(row.key));
}

void readSetting(const TIniFile& ini, const TSettingRow<QStringList>& row,
                 std::optional<QStringList>& value)
{
    const QString prefix = keyOf(row.key);
    if (ini.ReadString(Section, prefix + u'1', QString()).isEmpty())
        return;
    QStringList lines;
    for (int i = 1; i <= row.lines; ++i)
        lines.append(ini.ReadString(Section, prefix + QString::number(i), QString()));
    value = lines;
}

void readSetting(const TIniFile& ini, const TSettingRow<QString>& row,
                 std::optional<QString>& value)
{
    if (ini.HasKey(Section, keyOf(row.key)))
        value = ini.ReadString(Section, keyOf(row.key), QString());
}

// And written.
void writeSetting(TIniFile& ini, const TSettingRow<bool>& row, bool value)
{
    ini.WriteBool(Section, keyOf(row.key), value);
}

void writeSetting(TIniFile& ini, const TSettingRow<int32_t>& row, int32_t value)
{
    ini.WriteInteger(Section, keyOf(row.key), value);
}

void writeSetting(TIniFile& ini, const TSettingRow<QStringList>& row, const QStringList& value)
{
    // Missing lines are written empty.
    for (int i = 0; i < row.lines; ++i) {
        const QString line = i < value.size() ? value.at(i) : QString();
        ini.WriteString(Section, keyOf(row.key) + QString::number(i + 1), u'"' + line + u'"');
    }
}

void writeSetting(TIniFile& ini, const TSettingRow<QString>& row, const QString& value)
{
    ini.WriteString(Section, keyOf(row.key), u'"' + value + u'"');
}

template <class T> bool keyWritten(const TIniFile& ini, const TSettingRow<T>& row, const T& value)
{
    return row.written == TKeyWritten::Always || value != row.byDefault ||
           ini.HasKey(Section, keyOf(row.key));
}
} // namespace

std::optional<int32_t> ReadStoredInteger(const TIniFile& ini, const QString& key)
{
    return readInteger(ini, key);
}

StoredSettings::StoredSettings()
{
    ForEachSetting([](const auto& row, auto& value) { value = row.byDefault; }, *this);
}

StoredSettings::StoredSettings(QRect outer, bool writeGeometry, const LoadedSettings& loaded)
    : outer(outer), writeGeometry(writeGeometry), pages(loaded.pages)
{
    ForEachSetting([](const auto& row, auto& value,
                      const auto& given) { value = given.value_or(row.byDefault); },
                   *this, loaded);
}

LoadedSettings StoredSettings::Contents() const
{
    LoadedSettings contents;
    contents.pages = pages;
    ForEachSetting([](const auto&, auto& given, const auto& value) { given = value; }, contents,
                   *this);
    return contents;
}

bool HasSettingsSection(const TIniFile& ini)
{
    return ini.HasSection(Section);
}

void WriteSettings(TIniFile& ini, const StoredSettings& s, const StoredSettings* previous)
{
    const std::pair<const char*, int> geometry[] = {{"MainFormLeft", s.outer.left()},
                                                    {"MainFormTop", s.outer.top()},
                                                    {"MainFormWidth", s.outer.width()},
                                                    {"MainFormHeight", s.outer.height()}};
    for (const auto& [key, value] : geometry) {
        const QString name = QString::fromLatin1(key);
        if (s.writeGeometry || !ini.HasKey(Section, name))
            ini.WriteInteger(Section, name, value);
    }
    for (int page = 0; page < PageCount; ++page)
        writePhrases(ini, PageKeysOf[page].count.toString(), PageKeysOf[page].prefix.toString(),
                     s.pages[page], previous ? &previous->pages[page] : nullptr);
    ForEachSetting(
        [&ini](const auto& row, const auto& value) {
            if (keyWritten(ini, row, value))
                writeSetting(ini, row, value);
        },
        s);
    // A deleted phrase leaves the disk: nothing reads keys above the count, but the text of
    // a deleted phrase must not stay behind in them.
    // The last save left none above its counts.
    for (int page = 0; page < PageCount; ++page)
        if (!previous || s.pages[page].size() < previous->pages[page].size())
            ini.RemoveNumberedKeysAbove(Section, PageKeysOf[page].prefix.toString(),
                                        s.pages[page].size());
}

LoadedSettings ReadLoadedSettings(const TIniFile& ini, MissingPhrases missing)
{
    LoadedSettings s;
    for (int page = 0; page < PageCount; ++page) {
        const QString count = PageKeysOf[page].count.toString();
        const QString prefix = PageKeysOf[page].prefix.toString();
        s.pages[page] = readPhrases(ini, readPhraseCount(ini, count, prefix), prefix, missing);
    }
    ForEachSetting([&ini](const auto& row, auto& value) { readSetting(ini, row, value); }, s);
    return s;
}

bool LoadedSettings::operator==(const LoadedSettings& other) const
{
    for (int page = 0; page < PageCount; ++page)
        if (!SamePhraseList(pages[page], other.pages[page]))
            return false;
    return TSettingValues<Given>::operator==(other);
}
