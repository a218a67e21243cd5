#pragma once

#include <QString>
#include <QStringView>

// The text up to, not including, its first line break (CR or LF): what a one-line field keeps
// of a pasted text, and all of a value that fits on one line of a settings file.
inline QStringView FirstLine(QStringView text)
{
    qsizetype n = 0;
    while (n < text.size() && text[n] != u'\r' && text[n] != u'\n')
        ++n;
    return text.first(n);
}
