#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Phrases as a plain text file, one a line: what the import reads and the export writes.

// The largest text file taken in, and the longest line: a phrase is pasted into a chat, and a
// file beyond these is not a list of phrases.
inline constexpr qint64 PhraseTextFileLimit = 16 * 1024 * 1024;
inline constexpr int PhraseTextLineLimit = 10000;

struct TPhraseText {
    enum Problem { None, NotText, LineTooLong };
    Problem problem = None;
    int line = 0; // the first line at fault (from 1)
    QStringList phrases;
};

// The phrases of a text file's bytes: each line that is not empty, exactly as written (blanks at
// either end kept), whatever its line end (LF, CR LF, CR). UTF-8 (with or without a byte-order
// mark), UTF-16 with its byte-order mark, and Shift-JIS, line by line as the settings file
// reads them. NUL bytes, control characters other than tab, and lines in neither encoding make
// it NotText; a line over PhraseTextLineLimit characters LineTooLong.
TPhraseText ReadPhraseText(const QByteArray& bytes);

// The phrases one a line in UTF-8, each line ending in LF. A first phrase that starts with a
// byte-order mark's character gets a byte-order mark before it, which the read drops, so that
// the character stays the phrase's.
QByteArray WritePhraseText(const QStringList& phrases);
