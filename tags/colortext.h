#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

class QPalette;

// The six-character colour text of a colour value: RRGGBB for a plain colour 0x00BBGGRR.
// Other values give six characters by the same digit swap (0x80000005 gives "000080").
QString IntToColorText(int32_t value);

// Whether the value names a system colour (top bit set) rather than a plain colour.
inline bool IsSystemColor(int32_t value)
{
    return value < 0;
}

// What a colour value looks like on this desktop: a plain colour as it is, a system colour
// (0x80000000 plus an index into the system colour table) as the palette's nearest role.
QColor DisplayColor(int32_t value, const QPalette& palette);
