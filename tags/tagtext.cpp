#include "tags/tagtext.h"

#include "tags/colortext.h"

QString ComposeTag(const TagSettings& s, const QString& text, const QString& face)
{
    QString open, close;
    if (s.size || s.color) {
        open = QStringLiteral("<FONT");
        if (s.size)
            open += QStringLiteral(" SIZE=") + QString::number(s.sizeValue);
        if (s.color)
            open += QStringLiteral(" COLOR=#") + IntToColorText(s.colorValue);
        if (!face.isEmpty())
            open += QStringLiteral(" FACE=\"") + face + u'"';
        open += u'>';
        close = QStringLiteral("</FONT>");
    }
    if (face.isEmpty()) {
        const struct {
            bool on;
            const char* tag;
        } styles[] = {{s.bold, "B"}, {s.italic, "I"}, {s.underline, "U"}, {s.strikeOut, "S"}};
        for (const auto& style : styles) {
            if (!style.on)
                continue;
            open += QStringLiteral("<%1>").arg(QLatin1String(style.tag));
            close.prepend(QStringLiteral("</%1>").arg(QLatin1String(style.tag)));
        }
    }
    return open + text + close;
}
