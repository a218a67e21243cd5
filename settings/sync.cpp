#include "settings/sync.h"

#include "settings/merge.h"

namespace {
// A file that gives no value leaves the window's own.
LoadedSettings filledFrom(LoadedSettings file, const LoadedSettings& window)
{
    if (!file.stayOnTop)
        file.stayOnTop = window.stayOnTop;
    if (!file.colorLines)
        file.colorLines = window.colorLines;
    if (!file.colorDef)
        file.colorDef = window.colorDef;
    return file;
}
} // namespace

void TSettingsSync::Reset(const LoadedSettings& base, quint64 generation)
{
    m_base = base;
    m_generation = generation;
}

std::optional<TSettingsSync::Outcome> TSettingsSync::Incorporate(const LoadedSettings& mine,
                                                                 const TSettingsVersion& theirs)
{
    if (theirs.generation <= m_generation)
        return std::nullopt;
    Outcome outcome;
    if (mine == m_base) {
        outcome.show = filledFrom(theirs.settings, mine);
    } else {
        outcome.show = filledFrom(MergeSettings(m_base, mine, theirs.settings), mine);
        outcome.save = outcome.show != filledFrom(theirs.settings, outcome.show);
    }
    m_base = filledFrom(theirs.settings, outcome.show);
    m_generation = theirs.generation;
    return outcome;
}

TSettingsSync::Outcome TSettingsSync::IncorporateCopy(const LoadedSettings& mine,
                                                      const TConflictCopy& copy) const
{
    Outcome outcome;
    if (copy.base)
        outcome.show = filledFrom(MergeSettings(*copy.base, copy.settings, mine), mine);
    else
        outcome.show = filledFrom(UniteSettings(mine, copy.settings), mine);
    // The copy's scalars: a base tells whether the copy changed them; without one, the copy
    // gives only what the file lacked.
    if (!copy.base) {
        if (copy.settings.stayOnTop)
            outcome.show.stayOnTop = copy.settings.stayOnTop;
        if (copy.settings.colorLines)
            outcome.show.colorLines = copy.settings.colorLines;
        if (copy.settings.colorDef)
            outcome.show.colorDef = copy.settings.colorDef;
    }
    outcome.save = outcome.show != mine;
    return outcome;
}

void TSettingsSync::Saved(const TSettingsVersion& written)
{
    if (written.generation == m_generation)
        m_base = written.settings;
}
