#pragma once

#include "settings/settingsdata.h"
#include "settings/settingsfile.h"

#include <optional>

// What the window holds of the settings file: the version it last read or wrote (the base) and
// which generation of the file that is. An outside version never drops what the window holds
// that is not on disk: the user's changes since the base are applied to it again.
class TSettingsSync {
public:
    void Reset(const LoadedSettings& base, quint64 generation);
    const LoadedSettings& Base() const { return m_base; }
    quint64 Generation() const { return m_generation; }

    struct Outcome {
        LoadedSettings show; // what the window shows from now on
        bool save = false;   // it holds a change of the user's that the file lacks
    };
    // A version of the file found outside. Empty when the window already holds it or a newer one.
    std::optional<Outcome> Incorporate(const LoadedSettings& mine, const TSettingsVersion& theirs);
    // A conflict copy: its changes (or, with no base known, what the window lacks of it) go onto
    // what the window holds.
    Outcome IncorporateCopy(const LoadedSettings& mine, const TConflictCopy& copy) const;
    // The file holds `written` now.
    void Saved(const TSettingsVersion& written);

private:
    LoadedSettings m_base;
    quint64 m_generation = 0;
};
