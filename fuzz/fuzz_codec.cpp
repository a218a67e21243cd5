// Any bytes as a settings file: what a save writes from what was read reads back as the same
// settings, whatever the file's encodings, line ends and keys.
#include "settings/codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "settings read back differ: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = QStringLiteral("mirvake.ini");
    const TDecodedSettings first = DecodeSettings(path, bytes);

    // The save the close makes of what the window took from the file.
    const StoredSettings saved(QRect(), false, first.settings);
    const TEncodedSettings encoded = EncodeSettings(path, bytes, saved);
    const TDecodedSettings second = DecodeSettings(path, encoded.bytes);

    if (second.settings.pages != first.settings.pages)
        fail("pages");
    if (second.settings.stayOnTop != saved.stayOnTop)
        fail("stay on top");
    if (second.settings.colorDef != saved.colorDef)
        fail("colour");
    if (second.settings.pasteAfterCopy.value_or(false) != saved.pasteAfterCopy) // missing: off
        fail("paste after copy");
    if (first.settings.colorLines && second.settings.colorLines != first.settings.colorLines)
        fail("custom colours");
    const auto& [l1, t1, w1, h1] = first.place;
    const auto& [l2, t2, w2, h2] = second.place;
    if ((l1 && l1 != l2) || (t1 && t1 != t2) || (w1 && w1 != w2) || (h1 && h1 != h2))
        fail("the window's place");
    if (!second.hasSection)
        fail("the section");
    return 0;
}
