#pragma once

#include <QRect>
#include <QStringList>

#include <cstdint>

class TIniFile;

// Everything a settings save writes, as the window holds it at the moment of the save. Lists
// are implicitly shared, so taking this snapshot copies no phrase.
struct StoredSettings {
    QRect outer; // the window's outer geometry
    QStringList page1;
    QStringList page2;
    bool stayOnTop = false;
    QStringList colorLines; // the custom-colour lines; missing lines are written empty
    int32_t colorDef = 0;
};

// The number a count key holds, bounded by the lines of the file: a damaged count must not make
// the load append billions of empty phrases.
int ReadPhraseCount(const TIniFile& ini, const QString& countKey);
// Phrases `prefix`1 to `prefix`count, a missing key giving the empty phrase.
QStringList ReadPhrases(const TIniFile& ini, int count, const QString& prefix);

// Writes every key of a save in the save's order.
void WriteSettings(TIniFile& ini, const StoredSettings& settings);
