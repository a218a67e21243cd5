/*
 * Turns the settings file's bytes into settings and back, each call through a TIniFile of its own,
 * so the two directions share no state.
 */
#include "settings/codec.h"

#include "settings/inifile.h"

TDecodedSettings DecodeSettings(const QString& path, const QByteArray& bytes,
                                MissingPhrases missing)
{
    const TIniFile ini(path, bytes);
    TDecodedSettings decoded;
    decoded.settings = ReadLoadedSettings(ini, missing);
    // Filled by position: the order must stay that of TStoredPlace's members.
    decoded.place = {ReadStoredInteger(ini, QStringLiteral("MainFormLeft")),
                     ReadStoredInteger(ini, QStringLiteral("MainFormTop")),
                     ReadStoredInteger(ini, QStringLiteral("MainFormWidth")),
                     ReadStoredInteger(ini, QStringLiteral("MainFormHeight"))};
    decoded.hasSection = HasSettingsSection(ini);
    decoded.undecodable = ini.HasUndecodableLines();
    return decoded;
}

TEncodedSettings EncodeSettings(const QString& path, const QByteArray& current,
                                const StoredSettings& settings, const StoredSettings* previous,
                                bool currentValidUtf8)
{
    TIniFile ini(path, current, currentValidUtf8);
    WriteSettings(ini, settings, previous);
    // The flag comes from parsing `current`, not from the writes: one undecodable line there gives
    // false even if it was replaced.
    return {ini.ToBytes(), !ini.HasUndecodableLines()};
}
