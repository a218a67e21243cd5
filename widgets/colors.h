#pragma once

#include <QColor>

#include <cstdint>

class QPalette;

// Colour values as the platform keeps them: a plain colour is 0x00BBGGRR; a value with the top
// bit set names an entry of the system colour table.
inline bool IsSystemColor(int32_t value)
{
    return value < 0;
}

// A plain colour value and the Qt colour it stands for.
int32_t ColorValueFromQColor(const QColor& color);
QColor QColorFromPlainValue(int32_t value);

// What a colour value looks like on this desktop: a plain colour as it is, a system colour as
// the palette's nearest role (black for an index the table does not have).
QColor DisplayColor(int32_t value, const QPalette& palette);
