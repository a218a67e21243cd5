// Any text through the integer conversion: a number it accepts prints back to itself.
#include "system/intconv.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool accept0x : {false, true}) {
        const auto value = StrToInt32(text, accept0x);
        if (!value)
            continue;
        if (StrToInt32(QString::number(*value), accept0x) != value)
            std::abort();
        if (StrToInt32(u'$' + HexDigits(uint32_t(*value), 1), accept0x) != value)
            std::abort();
    }
    return 0;
}
