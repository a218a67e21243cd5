#pragma once

#include "settings/settingsdata.h"

#include <vector>

// Merging instead of dropping: when the settings file has changed outside while the window holds
// changes that are not on disk, the user's changes since the base (the version last read or
// written) are applied again to the file's new version.
//
// Phrases have no identity but their text, and a page may hold the same text several times.
// Each side is matched against the base: a phrase of the same text is the same phrase (kept in
// order, or moved); what is left in the same gap between kept phrases was edited in place;
// the rest was added or deleted. Then, on the file's version ("theirs"):
// - a phrase the user added goes after the phrase it follows in the window where that one is
//   still there (at the top when it leads the window's list), else at the end of the page; the
//   same text added on both sides is kept once;
// - a phrase the user deleted is deleted where the file still has it unchanged;
// - a phrase the user edited is changed where the file still has its old text; where the file
//   no longer has it (removed or changed on the other side), the new text is added as above;
// - a phrase the user moved goes after the phrase it follows in the window, where both are
//   still there;
// - the file's own changes stay as they are.
QStringList MergePhrases(const QStringList& base, const QStringList& mine,
                         const QStringList& theirs);

// Where each phrase of `before` stands in `after`, by the rule above (kept, moved, or edited in
// its place); -1 where it is gone. What the window's undo steps follow when a merge changes a
// page under them, so that the merge and the undo mean the same phrase.
std::vector<int> SamePhrases(const QStringList& before, const QStringList& after);

// The whole settings: both pages as above; stay-on-top, the colour and the custom colours are the
// user's where the user changed them since the base, else the file's.
LoadedSettings MergeSettings(const LoadedSettings& base, const LoadedSettings& mine,
                             const LoadedSettings& theirs);

// A copy of the settings whose base is unknown (a sync engine's conflict copy): every phrase of
// the copy that the file lacks is added after the same neighbour, or at the end, and nothing is
// deleted; the copy's stay-on-top, colour and custom colours are taken only where the file has
// none. Uniting the same copy twice changes nothing the second time.
LoadedSettings UniteSettings(const LoadedSettings& file, const LoadedSettings& copy);
