#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

// The whole number a text spells: leading spaces, then either an optional sign and decimal
// digits (-2147483648..2147483647) or "$" and hexadecimal digits (any 32-bit pattern, taken
// as signed), and nothing after. With accept0x, a leading "0x" or "0X" counts as "$".
std::optional<int32_t> StrToInt32(QStringView text, bool accept0x);

// Upper-case hexadecimal of the value taken as unsigned, at least `digits` digits.
QString HexDigits(uint32_t value, int digits);
