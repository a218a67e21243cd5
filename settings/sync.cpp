#include "settings/sync.h"

#include "settings/merge.h"

#include "phrases/release.h"

#include <utility>

namespace {
// A file that gives no value leaves the window's own.
LoadedSettings filledFrom(LoadedSettings file, const LoadedSettings& window)
{
    ForEachSetting(
        [](const auto&, auto& value, const auto& own) {
            if (!value)
                value = own;
        },
        file, window);
    return file;
}

// The base is swapped on the window's thread; the pages it held may be the last reference to
// 100,000 strings, which are freed a slice at a time.
void replace(LoadedSettings& base, LoadedSettings next)
{
    LoadedSettings old = std::exchange(base, std::move(next));
    for (QStringList& page : old.pages)
        ReleaseInSlices(std::move(page));
}
} // namespace

void TSettingsSync::Reset(const LoadedSettings& base, quint64 generation)
{
    replace(m_base, base);
    m_generation = generation;
}

TSettingsSync::Outcome TSettingsSync::Merge(const LoadedSettings& base, const LoadedSettings& mine,
                                            const LoadedSettings& theirs)
{
    if (mine == base)
        return Unchanged(mine, theirs);
    Outcome outcome;
    outcome.show = filledFrom(MergeSettings(base, mine, theirs), mine);
    outcome.save = outcome.show != filledFrom(theirs, outcome.show);
    return outcome;
}

TSettingsSync::Outcome TSettingsSync::Unchanged(const LoadedSettings& mine,
                                                const LoadedSettings& theirs)
{
    Outcome outcome;
    outcome.show = filledFrom(theirs, mine);
    return outcome;
}

void TSettingsSync::Took(const TSettingsVersion& theirs, const Outcome& outcome)
{
    replace(m_base, filledFrom(theirs.settings, outcome.show));
    m_generation = theirs.generation;
}

std::optional<TSettingsSync::Outcome> TSettingsSync::Incorporate(const LoadedSettings& mine,
                                                                 const TSettingsVersion& theirs)
{
    if (!Newer(theirs))
        return std::nullopt;
    const Outcome outcome = Merge(m_base, mine, theirs.settings);
    Took(theirs, outcome);
    return outcome;
}

TSettingsSync::Outcome TSettingsSync::MergeCopy(const LoadedSettings& mine,
                                                const TConflictCopy& copy)
{
    Outcome outcome;
    // With its base known, the copy's own changes are applied (its deletes and edits included).
    // Either way, whatever the copy holds that the window lacks is added: the version that beat
    // the copy need never have seen it, so its absence there is no delete.
    LoadedSettings united = mine;
    if (copy.base)
        united = filledFrom(MergeSettings(*copy.base, copy.settings, mine), mine);
    LoadedSettings phrases = copy.settings;
    ForEachSetting([](const auto&, auto& value) { value.reset(); }, phrases);
    outcome.show = filledFrom(UniteSettings(united, phrases), mine);
    // The copy's scalars: a base tells whether the copy changed them; without one, the copy
    // gives only what the file lacked.
    if (!copy.base) {
        ForEachSetting(
            [](const auto&, auto& value, const auto& copied) {
                if (copied)
                    value = copied;
            },
            outcome.show, copy.settings);
    }
    outcome.save = outcome.show != mine;
    return outcome;
}

void TSettingsSync::Saved(const TSettingsVersion& written)
{
    if (written.generation == m_generation)
        replace(m_base, written.settings);
}
