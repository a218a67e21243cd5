#pragma once

#include "settings/pages.h"

#include <QMetaType>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <optional>

class TIniFile;

// One version of what the settings file says (the window's place aside). A value the file does
// not give, or gives in a form that fails its read, is empty: the window keeps its own. The
// window's own state is the same with every value given.
struct LoadedSettings {
    PhrasePages pages;
    std::optional<bool> stayOnTop;
    std::optional<QStringList> colorLines; // only when Color1 is not empty
    std::optional<int32_t> colorDef;
    // Whether a copy also pastes into the window the user came from; a file without the key
    // means off.
    std::optional<bool> pasteAfterCopy;

    // The pages through SamePhraseList: a comparison of two versions of 100,000 phrases each
    // happens on the window's thread.
    bool operator==(const LoadedSettings& other) const;
};
Q_DECLARE_METATYPE(LoadedSettings)

// Everything a settings save writes. Lists are implicitly shared, so taking this snapshot copies
// no phrase.
struct StoredSettings {
    QRect outer; // the window's outer geometry
    // Whether the window's place and size go into the file: a save that does not come from the
    // user's own move, resize or change leaves the file's figures as they are (and writes only
    // those the file lacks).
    bool writeGeometry = true;
    PhrasePages pages;
    bool stayOnTop = false;
    QStringList colorLines; // the custom-colour lines; missing lines are written empty
    int32_t colorDef = 0;
    bool pasteAfterCopy = false;

    LoadedSettings Contents() const
    {
        return {pages, stayOnTop, colorLines, colorDef, pasteAfterCopy};
    }
};

// The integer a key of the program's section holds; empty when the key is missing or its value
// fails the integer conversion.
std::optional<int32_t> ReadStoredInteger(const TIniFile& ini, const QString& key);
// What a count beyond the phrase keys gives: empty phrases, as the program has always read its
// own file, or nothing, for a copy that only adds what it holds.
enum class MissingPhrases { Empty, Skipped };
LoadedSettings ReadLoadedSettings(const TIniFile& ini,
                                  MissingPhrases missing = MissingPhrases::Empty);
// Whether the file has the program's section at all.
bool HasSettingsSection(const TIniFile& ini);

// Writes every key of a save in the save's order, then removes the phrase keys that stand above
// the new counts. With `previous`, the settings the file was last written from by this program
// (and has held since), a phrase that stands where it stood then is not written again, and no
// key is looked for above a count that did not shrink: the outcome is the same.
void WriteSettings(TIniFile& ini, const StoredSettings& settings,
                   const StoredSettings* previous = nullptr);
