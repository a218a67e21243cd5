#pragma once

#include <QString>

#include <cstdint>

// The six-character colour text of a colour value: RRGGBB for a plain colour 0x00BBGGRR.
// Other values give six characters by the same digit swap (0x80000005 gives "000080").
QString IntToColorText(int32_t value);
