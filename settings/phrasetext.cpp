#include "settings/phrasetext.h"

#include "settings/lineencoding.h"

#include <QStringDecoder>

#include <vector>

namespace {
bool controlCharacter(QChar c)
{
    return (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c.unicode() == 0x7F;
}

QString decode(const QByteArray& bytes, bool* text)
{
    *text = true;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The mark read, a second one is the first phrase's own character.
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE,
                               QStringConverter::Flag::ConvertInitialBom);
        QString out = decoder(QByteArrayView(bytes).sliced(2));
        *text = !decoder.hasError();
        return out;
    }
    // A NUL byte is no part of any text in these encodings; a file with one is not text
    // (UTF-16 without its mark included, which would otherwise pass as ASCII with gaps).
    if (bytes.contains('\0')) {
        *text = false;
        return {};
    }
    QByteArrayView utf8(bytes);
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    // As above: the decoding below would drop a second mark too.
    const QString keptMark = utf8.startsWith("\xEF\xBB\xBF") ? QString(QChar(0xFEFF)) : QString();
    if (!keptMark.isEmpty())
        utf8 = utf8.sliced(3);
    if (utf8.isValidUtf8())
        return keptMark + DecodeValidUtf8(utf8);
    std::vector<qsizetype> raw;
    bool shiftJis = false;
    const QByteArray decoded = DecodeByLine(utf8.toByteArray(), &raw, &shiftJis);
    if (!raw.empty()) {
        *text = false;
        return {};
    }
    return keptMark + DecodeValidUtf8(decoded);
}
} // namespace

TPhraseText ReadPhraseText(const QByteArray& bytes)
{
    TPhraseText result;
    bool text = false;
    const QString all = decode(bytes, &text);
    if (!text) {
        result.problem = TPhraseText::NotText;
        return result;
    }
    const qsizetype n = all.size();
    qsizetype start = 0;
    int line = 1;
    while (start < n) {
        qsizetype end = start;
        while (end < n && all[end] != u'\n' && all[end] != u'\r') {
            if (controlCharacter(all[end])) {
                result = {TPhraseText::NotText, line, {}};
                return result;
            }
            ++end;
        }
        if (end - start > PhraseTextLineLimit) {
            result = {TPhraseText::LineTooLong, line, {}};
            return result;
        }
        if (end > start)
            result.phrases.append(all.sliced(start, end - start));
        // CR LF is one line end; CR alone and LF alone are one each.
        if (end < n && all[end] == u'\r' && end + 1 < n && all[end + 1] == u'\n')
            ++end;
        start = end + 1;
        ++line;
    }
    return result;
}

QByteArray WritePhraseText(const QStringList& phrases)
{
    QByteArray out;
    if (!phrases.isEmpty() && phrases.first().startsWith(QChar(0xFEFF)))
        out.append("\xEF\xBB\xBF");
    for (const QString& phrase : phrases) {
        AppendUtf8(out, phrase);
        out.append('\n');
    }
    return out;
}
