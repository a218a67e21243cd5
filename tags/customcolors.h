#pragma once

#include <QStringList>

#include <array>
#include <cstdint>

// The colour dialog's 16 custom-colour cells, lettered A to P, are kept as text lines
// "ColorA=..." to "ColorP=...", the value blue first (0x00BBGGRR) in hexadecimal.
inline constexpr int CustomCellCount = 16;
inline constexpr int32_t UnsetCellValue = -1;
using CustomCells = std::array<int32_t, CustomCellCount>;

QString CustomCellName(int cell);

// The cells the lines give: the first line whose name (before its first "=", any letter case)
// names the cell. A missing line, an empty value or a value that is no hexadecimal number
// leaves the cell unset.
CustomCells ReadCustomCells(const QStringList& lines);

// Rewrites each cell's line as "ColorX=" and at least six upper-case hex digits, or appends
// one for a cell that has none. An unset cell is written "FFFFFFFF".
void WriteCustomCells(QStringList& lines, const CustomCells& cells);
