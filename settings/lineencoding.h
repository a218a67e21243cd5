#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

// The settings file's text encodings: UTF-8 in and out, and the reading of a file that is not
// UTF-8 throughout, one line at a time.

// Text in its own size, from bytes known to be valid UTF-8.
QString DecodeValidUtf8(QByteArrayView bytes);
// Appends the UTF-8 of `text` to `out`, which is reused from call to call.
void AppendUtf8(QByteArray& out, QStringView text);
// The bytes of a file that is not UTF-8 throughout as UTF-8, a line at a time; `raw` gets where
// the lines that are neither UTF-8 nor Shift-JIS (kept as their bytes) start, and
// `shiftJisFound` is set where a line was read as Shift-JIS.
QByteArray DecodeByLine(const QByteArray& bytes, std::vector<qsizetype>* raw, bool* shiftJisFound);
