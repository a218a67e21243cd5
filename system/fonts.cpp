#include "system/fonts.h"

#include <QFontDatabase>
#include <QSet>

#include <fontconfig/fontconfig.h>

namespace {
const QSet<QString>& installed()
{
    static const QSet<QString> families = [] {
        QSet<QString> set;
        for (const QString& family : QFontDatabase::families())
            set.insert(family.toCaseFolded());
        return set;
    }();
    return families;
}

QFont fontOf(const QStringList& families, int pixelSize)
{
    QFont font;
    // The best installed family alone: further families in the font would have Qt look up
    // every fallback face for each size before the first paint; a missing glyph still falls
    // back through fontconfig when it is drawn.
    if (!families.isEmpty())
        font.setFamily(families.first());
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
} // namespace

QStringList InstalledFamilies(const QStringList& wanted)
{
    QStringList present;
    for (const QString& family : wanted)
        if (installed().contains(family.toCaseFolded()))
            present << family;
    return present;
}

QFont GothicFont(int pixelSize)
{
    static const QStringList families =
        InstalledFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                           QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                           QStringLiteral("IPAGothic"), QStringLiteral("VL PGothic")});
    return fontOf(families, pixelSize);
}

QFont SymbolFont(int pixelSize)
{
    static const QStringList families =
        InstalledFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                           QStringLiteral("DejaVu Sans")});
    return fontOf(families, pixelSize);
}

TFontWarmUp::TFontWarmUp()
{
    m_work.Start([] { FcInit(); });
}
