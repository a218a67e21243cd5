// Any custom-colour lines: the cells written back read as the cells that were read.
#include "tags/customcolors.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines = text.split(u'\n');
    const CustomCells cells = ReadCustomCells(lines);
    WriteCustomCells(lines, cells);
    if (ReadCustomCells(lines) != cells)
        std::abort();
    return 0;
}
