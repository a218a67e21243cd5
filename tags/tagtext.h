#pragma once

#include <QString>

#include <cstdint>

// What the decoration panel's controls say when a tag is composed.
struct TagSettings {
    bool size = false;  // the size box
    int sizeValue = 3;  // the spin edit's value
    bool color = false; // the colour box
    int32_t colorValue = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

// The text wrapped in the tags the settings ask for: a FONT tag (SIZE, COLOR, FACE in that
// order) when the size or colour box is ticked, then B, I, U, S only when no face is given.
QString ComposeTag(const TagSettings& settings, const QString& text, const QString& face);

// What the six symbol buttons put on the clipboard, and the face their tag names.
struct SymbolButton {
    char16_t character;
    const char16_t* face;
};
inline constexpr SymbolButton SymbolButtons[6] = {
    {u'\u00A9', u"Helvetica,Arial"}, // copyright sign
    {u'\u2122', u"Symbol"},          // trade mark sign
    {u'\u2663', u"Symbol"},          // black club suit
    {u'\u2666', u"Symbol"},          // black diamond suit
    {u'\u2665', u"Symbol"},          // black heart suit
    {u'\u2660', u"Symbol"},          // black spade suit
};
