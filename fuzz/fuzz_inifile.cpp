// Any bytes as a settings file: reading never fails, and a written key reads back as written
// while the other keys keep their values.
#include "settings/inifile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TIniFile ini(QStringLiteral("mirvake.ini"), bytes);
    const QString section = QStringLiteral("Tolvaren");
    const int32_t count = ini.ReadInteger(section, QStringLiteral("NameCount"), 0);
    const QString first = ini.ReadString(section, QStringLiteral("Name1"), QStringLiteral("?"));
    ini.ReadInteger(section, QStringLiteral("StayOnTop"), 0);

    const QString phrase = QStringLiteral("  お疲れ \"さま\" ");
    ini.WriteString(section, QStringLiteral("Name2"), u'"' + phrase + u'"');
    const TIniFile again(QStringLiteral("mirvake.ini"), ini.ToBytes());
    if (again.ReadString(section, QStringLiteral("Name2"), {}) != phrase)
        std::abort();
    if (again.ReadInteger(section, QStringLiteral("NameCount"), 0) != count)
        std::abort();
    // A value read back from a file we wrote is what was read before (it was valid UTF-8 or
    // has now been converted to it).
    if (!ini.ReadAsShiftJis() &&
        again.ReadString(section, QStringLiteral("Name1"), QStringLiteral("?")) != first)
        std::abort();
    return 0;
}
