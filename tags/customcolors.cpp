/*
 * Converts between the custom-colour cells and their text lines. Reading and writing find a cell's
 * line through the same search, so both use the first match, and later duplicates and unrelated
 * lines stay as they are.
 */
#include "tags/customcolors.h"

#include "system/intconv.h"

QString CustomCellName(int cell)
{
    // Cell 0 gives "ColorA", cell 15 "ColorP".
    return QStringLiteral("Color") + QChar(u'A' + cell);
}

namespace {
// The index of the first line that names the cell, or -1.
qsizetype findCellLine(const QStringList& lines, const QString& name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
} // namespace

CustomCells ReadCustomCells(const QStringList& lines)
{
    CustomCells cells;
    for (int cell = 0; cell < CustomCellCount; ++cell) {
        cells[cell] = UnsetCellValue;
        const qsizetype at = findCellLine(lines, CustomCellName(cell));
        if (at < 0)
            continue;
        const QString& line = lines.at(at);
        const QString value = line.mid(line.indexOf(u'=') + 1);
        if (value.isEmpty())
            continue;
        // The text is stored without the "$" that is put in front for the conversion.
        cells[cell] = StrToInt32(QString(u'$' + value), false).value_or(UnsetCellValue);
    }
    return cells;
}

void WriteCustomCells(QStringList& lines, const CustomCells& cells)
{
    for (int cell = 0; cell < CustomCellCount; ++cell) {
        const QString name = CustomCellName(cell);
        // The cast to unsigned makes the unset value -1 come out as FFFFFFFF.
        const QString line = name + u'=' + HexDigits(uint32_t(cells[cell]), 6);
        const qsizetype at = findCellLine(lines, name);
        if (at < 0)
            lines.append(line);
        else
            lines[at] = line;
    }
}
