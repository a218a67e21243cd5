#include "settings/lineencoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <iconv.h>
#include <optional>

namespace {
// Decodes Shift-JIS (CP932) strictly: empty when any byte fails.
class TShiftJisDecoder {
public:
    TShiftJisDecoder() : m_cd(iconv_open("UTF-16LE", "CP932")) {}
    ~TShiftJisDecoder()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    TShiftJisDecoder(const TShiftJisDecoder&) = delete;
    TShiftJisDecoder& operator=(const TShiftJisDecoder&) = delete;

    std::optional<QString> Decode(QByteArrayView bytes)
    {
        if (m_cd == iconv_t(-1))
            return std::nullopt;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        QString out(bytes.size(), Qt::Uninitialized); // one UTF-16 unit per byte at most
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = size_t(bytes.size());
        char* outPtr = reinterpret_cast<char*>(out.data());
        size_t outLeft = size_t(out.size()) * 2;
        if (iconv(m_cd, &in, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0)
            return std::nullopt;
        out.truncate(qsizetype((size_t(out.size()) * 2 - outLeft) / 2));
        return out;
    }

private:
    iconv_t m_cd;
};

// A line of valid UTF-8 whose characters all lie below U+0800: it may also be Shift-JIS, its
// bytes half-width katakana and kanji ("ﾃｽ" is the UTF-8 of "ý"). Japanese in UTF-8 takes three
// bytes a character.
bool twoByteUtf8Only(QByteArrayView line)
{
    bool high = false;
    for (char c : line) {
        if (uint8_t(c) >= 0xE0)
            return false;
        high = high || uint8_t(c) >= 0x80;
    }
    return high;
}

bool asciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a two-byte character of the line stands against an ASCII letter, as in "café": a word
// of a Latin script, where the Shift-JIS reading would put half-width katakana inside an English
// word ("cafﾃｩ").
bool letterBesideTwoByte(QByteArrayView line)
{
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        if (uint8_t(line[i]) < 0xC2)
            continue;
        if ((i > 0 && asciiLetter(line[i - 1])) ||
            (i + 2 < line.size() && asciiLetter(line[i + 2])))
            return true;
        ++i;
    }
    return false;
}
} // namespace

// Text in its own size. QString::fromUtf8 makes room for one UTF-16 unit per byte and keeps
// it: a Japanese phrase, three bytes a character, would hold three times the memory it needs
// for as long as it is kept. Only for bytes known to be valid UTF-8, where the count is exact.
QString DecodeValidUtf8(QByteArrayView bytes)
{
    Q_ASSERT(bytes.isValidUtf8());
    qsizetype units = 0;
    for (const char c : bytes) {
        const auto b = uchar(c);
        units += (b & 0xC0) != 0x80; // each character's first byte
        units += b >= 0xF0;          // and a surrogate pair's second unit
    }
    if (units == bytes.size())
        return QString::fromUtf8(bytes); // ASCII: already in its size
    if (bytes.startsWith("\xEF\xBB\xBF"))
        --units; // a leading byte-order mark is dropped, as fromUtf8 drops it
    QString text(units, Qt::Uninitialized);
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QChar* const begin = text.data();
    text.truncate(decode.appendToBuffer(begin, bytes) - begin);
    return text;
}

// Appends the UTF-8 of `text` to `out`, which is reused from call to call.
void AppendUtf8(QByteArray& out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size() * 3);
    char* end = QStringEncoder(QStringConverter::Utf8).appendToBuffer(out.data() + at, text);
    out.resize(end - out.constData());
}

// A file that is not UTF-8 throughout, line by line: a line of valid UTF-8 stays as it is (a
// file saved in UTF-8 with one stray byte elsewhere keeps its Japanese), a line that decodes as
// Shift-JIS becomes UTF-8, and any other line keeps its bytes; `raw` gets where those start.
// A line that reads both ways (valid two-byte UTF-8 that is also Shift-JIS) goes by the file:
// Shift-JIS only where more lines can be read as Shift-JIS alone than as UTF-8 alone, so that a
// Shift-JIS file keeps its half-width katakana and a UTF-8 file with one Shift-JIS line keeps
// its "café" and "Дом". A line of UTF-8 alone has a character of three bytes or more, fails as
// Shift-JIS, or has a two-byte character inside an ASCII word.
// Line ends are ASCII in both encodings: no Shift-JIS character holds a CR or LF byte.
QByteArray DecodeByLine(const QByteArray& bytes, std::vector<qsizetype>* raw, bool* shiftJisFound)
{
    TShiftJisDecoder shiftJis;
    const qsizetype n = bytes.size();
    const auto eachLine = [&](auto&& take) {
        qsizetype start = 0;
        while (start < n) {
            qsizetype end = start;
            while (end < n && bytes[end] != '\n' && bytes[end] != '\r')
                ++end;
            qsizetype next = end;
            while (next < n && (bytes[next] == '\n' || bytes[next] == '\r'))
                ++next;
            take(QByteArrayView(bytes).sliced(start, end - start),
                 QByteArrayView(bytes).sliced(end, next - end));
            start = next;
        }
    };
    qsizetype shiftJisOnly = 0, utf8Only = 0;
    eachLine([&](QByteArrayView line, QByteArrayView) {
        if (!line.isValidUtf8()) {
            shiftJisOnly += bool(shiftJis.Decode(line));
        } else if (twoByteUtf8Only(line)) {
            utf8Only += letterBesideTwoByte(line) || !shiftJis.Decode(line);
        } else {
            utf8Only += std::any_of(line.begin(), line.end(), [](char c) { return c & 0x80; });
        }
    });
    const bool ambiguousAsShiftJis = shiftJisOnly > utf8Only;
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 2);
    eachLine([&](QByteArrayView line, QByteArrayView eol) {
        const bool utf8 = line.isValidUtf8();
        std::optional<QString> text;
        if (!utf8 || (ambiguousAsShiftJis && twoByteUtf8Only(line)))
            text = shiftJis.Decode(line);
        if (text) {
            out.append(text->toUtf8());
            *shiftJisFound = true;
        } else if (utf8) {
            out.append(line);
        } else {
            raw->push_back(out.size());
            out.append(line);
        }
        out.append(eol);
    });
    return out;
}
