#pragma once

#include "settings/settingsdata.h"
#include "settings/settingsfile.h"

#include <array>
#include <optional>
#include <vector>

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
        // Where asked for (TMergeQueue::FollowPages): for each page that changed, where each
        // phrase the window held stands in `show` (SamePhrases); empty for a page that did not.
        std::optional<std::array<std::vector<int>, PageCount>> samePhrases;
    };
    // What the window shows after a version of the file found outside: the version itself when
    // the window holds nothing beyond `base`, else the version with the user's changes since
    // `base`. Needs no window: may run on another thread.
    static Outcome Merge(const LoadedSettings& base, const LoadedSettings& mine,
                         const LoadedSettings& theirs);
    // Merge() for a window known to hold nothing beyond the base: the version itself.
    static Outcome Unchanged(const LoadedSettings& mine, const LoadedSettings& theirs);
    // A conflict copy: its changes (or, with no base known, what the window lacks of it) go onto
    // what the window holds. Needs no window either.
    static Outcome MergeCopy(const LoadedSettings& mine, const TConflictCopy& copy);

    // Whether the version is newer than the one the window holds.
    bool Newer(const TSettingsVersion& version) const { return version.generation > m_generation; }
    // The window shows `outcome`, made from `theirs`: that version is the base from now on.
    void Took(const TSettingsVersion& theirs, const Outcome& outcome);
    // Merge() and Took() in one; empty when the version is not newer.
    std::optional<Outcome> Incorporate(const LoadedSettings& mine, const TSettingsVersion& theirs);
    // The file holds `written` now.
    void Saved(const TSettingsVersion& written);

private:
    LoadedSettings m_base;
    quint64 m_generation = 0;
};
