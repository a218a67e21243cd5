#include "settings/inifile.h"

#include "platform/errors.h"
#include "platform/intconv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <unistd.h>

namespace {
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString fold(QStringView name) { return name.toString().toCaseFolded(); }

enum class LineKind { Blank, Comment, Section, Key };

LineKind classify(QStringView line)
{
    const QStringView t = trimmed(line);
    if (t.isEmpty())
        return LineKind::Blank;
    if (t[0] == u'[')
        return LineKind::Section;
    if (t[0] == u';')
        return LineKind::Comment;
    return LineKind::Key;
}

QStringView sectionName(QStringView line)
{
    QStringView t = trimmed(line).mid(1);
    const qsizetype close = t.indexOf(u']');
    return trimmed(close < 0 ? t : t.left(close));
}

QStringView keyName(QStringView line)
{
    const qsizetype eq = line.indexOf(u'=');
    return trimmed(eq < 0 ? line : line.left(eq));
}

// The raw value after "=", blanks dropped; null when the line has no "=".
QStringView rawValue(QStringView line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return {};
    const QStringView value = trimmed(line.mid(eq + 1));
    return value.isNull() ? QStringView(u"") : value;
}

QString oneLine(const QString& value)
{
    qsizetype i = 0;
    while (i < value.size() && value[i] != u'\r' && value[i] != u'\n')
        ++i;
    return i == value.size() ? value : value.left(i);
}

const QString CrLf = QStringLiteral("\r\n");
} // namespace

QString DecodeShiftJis(const QByteArray& bytes)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd == iconv_t(-1))
        return QString::fromLatin1(bytes);
    QString out;
    out.reserve(bytes.size());
    std::vector<char> buffer(64 * 1024);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(reinterpret_cast<const QChar*>(buffer.data()),
                   qsizetype((buffer.size() - outLeft) / 2));
        if (rc == size_t(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: keep going after one replacement character.
            out.append(QChar(QChar::ReplacementCharacter));
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

TIniFile::TIniFile(QString path) : m_path(std::move(path))
{
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly))
        parse(file.readAll());
}

TIniFile::TIniFile(QString path, const QByteArray& contents) : m_path(std::move(path))
{
    parse(contents);
}

void TIniFile::parse(const QByteArray& contents)
{
    QByteArrayView bytes(contents);
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        bytes = bytes.sliced(3);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        m_shiftJis = true;
        text = DecodeShiftJis(bytes.toByteArray());
    }

    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        Line line{text.mid(start, end - start), {}};
        if (end < n) {
            const bool crlf = text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n';
            line.eol = crlf ? CrLf : QString(text[end]);
            end += crlf ? 2 : 1;
        }
        m_lines.push_back(std::move(line));
        start = end;
    }

    Section* current = nullptr;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const QString& lineText = m_lines[i].text;
        switch (classify(lineText)) {
        case LineKind::Section: {
            const QString folded = fold(sectionName(lineText));
            if (m_sectionIndex.contains(folded)) {
                current = nullptr; // a later section of the same name is neither read nor written
            } else {
                m_sectionIndex.insert(folded, int(m_sections.size()));
                m_sections.push_back(Section{sectionName(lineText).toString(), i, -1, {}, {}});
                current = &m_sections.back();
            }
            break;
        }
        case LineKind::Key:
            if (current) {
                current->lastKey = i;
                const QString key = fold(keyName(lineText));
                if (!current->keys.contains(key)) // the first key of a name wins
                    current->keys.insert(key, i);
            }
            break;
        case LineKind::Blank:
        case LineKind::Comment:
            break;
        }
    }
}

const TIniFile::Section* TIniFile::findSection(const QString& section) const
{
    const auto it = m_sectionIndex.constFind(fold(section));
    return it == m_sectionIndex.cend() ? nullptr : &m_sections[size_t(*it)];
}

const TIniFile::Line* TIniFile::findKey(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    if (!s)
        return nullptr;
    const auto it = s->keys.constFind(fold(key));
    if (it == s->keys.cend())
        return nullptr;
    return *it >= 0 ? &m_lines[size_t(*it)] : &s->added[size_t(-1 - *it)];
}

TIniFile::Line& TIniFile::lineAt(Section& section, int ref)
{
    return ref >= 0 ? m_lines[size_t(ref)] : section.added[size_t(-1 - ref)];
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const Line* line = findKey(section, key);
    if (!line)
        return def;
    const QStringView value = rawValue(line->text);
    if (value.isNull())
        return def;
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\''))
        return value.mid(1, value.size() - 2).toString();
    return value.toString();
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const
{
    return StrToInt32(ReadString(section, key, QString()), true).value_or(def);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString v = oneLine(value);
    const QString folded = fold(section);
    auto it = m_sectionIndex.find(folded);
    if (it == m_sectionIndex.end()) {
        it = m_sectionIndex.insert(folded, int(m_sections.size()));
        m_sections.push_back(Section{section, -1, -1, {}, {}});
        m_sections.back().added.push_back(Line{u'[' + section + u']', CrLf});
    }
    Section& s = m_sections[size_t(*it)];
    const QString foldedKey = fold(key);
    if (const auto k = s.keys.constFind(foldedKey); k != s.keys.cend()) {
        Line& line = lineAt(s, *k);
        if (rawValue(line.text) != v)
            line.text = keyName(line.text).toString() + u'=' + v;
        return;
    }
    s.added.push_back(Line{key + u'=' + v, CrLf});
    s.keys.insert(foldedKey, -int(s.added.size()));
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray TIniFile::ToBytes() const
{
    // Where each existing section's new keys go: after its last key, else after its header.
    QHash<int, const Section*> insertAfter;
    for (const Section& s : m_sections) {
        if (s.header >= 0 && !s.added.empty())
            insertAfter.insert(s.lastKey >= 0 ? s.lastKey : s.header, &s);
    }
    QString out;
    auto emitAdded = [&out](const Section& s) {
        for (const Line& line : s.added)
            out += line.text + line.eol;
    };
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const Line& line = m_lines[size_t(i)];
        out += line.text;
        out += line.eol;
        if (const Section* s = insertAfter.value(i)) {
            if (line.eol.isEmpty())
                out += CrLf;
            emitAdded(*s);
        }
    }
    bool needsBreak = !m_lines.empty() && m_lines.back().eol.isEmpty() &&
                      !insertAfter.contains(int(m_lines.size()) - 1);
    for (const Section& s : m_sections) {
        if (s.header >= 0)
            continue;
        if (needsBreak) {
            out += CrLf;
            needsBreak = false;
        }
        emitAdded(s);
    }
    QByteArray bytes = m_bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += out.toUtf8();
    return bytes;
}

void TIniFile::UpdateFile() const
{
    const QString failed =
        QStringLiteral("%1 に書き込めません").arg(QFileInfo(m_path).fileName());
    // Replace the target of a symbolic link, not the link.
    QString target = m_path;
    for (int depth = 0; depth < 40 && QFileInfo(target).isSymLink(); ++depth)
        target = QFileInfo(target).symLinkTarget();

    const QByteArray bytes = ToBytes();
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw TError(failed);
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw TError(failed);
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        throw TError(failed);
    }
    if (!file.commit())
        throw TError(failed);
}
