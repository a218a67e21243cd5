#include "tags/colortext.h"

#include "system/intconv.h"

QString IntToColorText(int32_t value)
{
    const QString digits = HexDigits(uint32_t(value), 6);
    return digits.mid(4, 2) + digits.mid(2, 2) + digits.mid(0, 2);
}
