#pragma once

#include "settings/pages.h"

#include <QMetaType>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <optional>

class TIniFile;

// The settings beside the phrases, each declared once: a member here and a row in
// ForEachSetting. Reading, writing, comparing, merging and syncing loop over the table; a new
// setting adds those two lines and the control that shows it (app/settings.cpp).
template <template <class> class Slot> struct TSettingValues {
    Slot<bool> stayOnTop{};
    Slot<QStringList> colorLines{}; // the custom colours, one line each
    Slot<int32_t> colorDef{};
    // Whether a copy also pastes into the window the user came from.
    Slot<bool> pasteAfterCopy{};
    // The keys that bring the window forward from anywhere in the session, as Qt names them
    // ("Ctrl+Alt+Y"); empty for none.
    Slot<QString> shortcut{};

    bool operator==(const TSettingValues&) const = default;
};

// When a save writes a setting's key.
enum class TKeyWritten {
    Always,
    // Only once the value differs from its default, or the file has the key: a file that never
    // had the setting changed keeps no key for it.
    OnceChanged,
};

template <class T> struct TSettingRow {
    const char16_t* key; // for lines: the prefix of key1, key2, ...
    T byDefault;
    TKeyWritten written = TKeyWritten::Always;
    int lines = 0; // lines only: how many keys; the setting is given when the first is not empty
};

// The table. `f` is called for each setting, in the file's order, with its row and that
// setting's member of each of `values`.
template <class F, class... Values> void ForEachSetting(F&& f, Values&&... values)
{
    f(TSettingRow<bool>{u"StayOnTop", false}, values.stayOnTop...);
    f(TSettingRow<QStringList>{u"Color", {}, TKeyWritten::Always, 16}, values.colorLines...);
    f(TSettingRow<int32_t>{u"ColorDef", 0}, values.colorDef...);
    f(TSettingRow<bool>{u"PasteAfterCopy", false, TKeyWritten::OnceChanged},
      values.pasteAfterCopy...);
    f(TSettingRow<QString>{u"Shortcut", {}, TKeyWritten::OnceChanged}, values.shortcut...);
}

template <class T> using Given = std::optional<T>;
template <class T> using Plain = T;

// One version of what the settings file says (the window's place aside). A value the file does
// not give, or gives in a form that fails its read, is empty: the window keeps its own. The
// window's own state is the same with every value given.
struct LoadedSettings : TSettingValues<Given> {
    PhrasePages pages;

    // The pages through SamePhraseList: a comparison of two versions of 100,000 phrases each
    // happens on the window's thread.
    bool operator==(const LoadedSettings& other) const;
};
Q_DECLARE_METATYPE(LoadedSettings)

// Everything a settings save writes. Lists are implicitly shared, so taking this snapshot copies
// no phrase.
struct StoredSettings : TSettingValues<Plain> {
    QRect outer; // the window's outer geometry
    // Whether the window's place and size go into the file: a save that does not come from the
    // user's own move, resize or change leaves the file's figures as they are (and writes only
    // those the file lacks).
    bool writeGeometry = true;
    PhrasePages pages;

    // Every setting at its default.
    StoredSettings();
    // The window's state: a value `loaded` lacks is its default.
    StoredSettings(QRect outer, bool writeGeometry, const LoadedSettings& loaded);

    LoadedSettings Contents() const;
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
