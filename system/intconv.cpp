/*
 * Converts between text and 32-bit integers. StrToInt32 rewrites a 0x prefix to "$", skips spaces,
 * then reads hexadecimal or decimal digits to the end of the text; a stray character, missing
 * digits or a value out of range gives nullopt. HexDigits goes the other way.
 */
#include "system/intconv.h"

#include <QString>

namespace {
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}
} // namespace

std::optional<int32_t> StrToInt32(QStringView text, bool accept0x)
{
    // Declared outside the block because text becomes a view into it.
    QString replaced;
    if (accept0x && text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        replaced = u'$' + text.mid(2).toString();
        text = replaced;
    }
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i == text.size())
        return std::nullopt;

    if (text[i] == u'$') {
        ++i;
        if (i == text.size())
            return std::nullopt;
        uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const int digit = hexValue(text[i]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + uint64_t(digit);
            // Checked after every digit, so the 64-bit value cannot overflow however long the text
            // is.
            if (value > 0xFFFFFFFFull)
                return std::nullopt;
        }
        // "$FFFFFFFF" comes out as -1.
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }

    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-') {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    // The negative side reaches one further, so "-2147483648" is read and "2147483648" is refused.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        value = value * 10 + (u - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

QString HexDigits(uint32_t value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}
