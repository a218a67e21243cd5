#include "settings/inifile.h"

#include "settings/inisyntax.h"
#include "settings/lineencoding.h"
#include "system/background.h"
#include "system/error.h"
#include "system/intconv.h"
#include "system/textline.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

using namespace IniSyntax;

namespace {
enum EolKind : uint8_t { NoEol, Lf, Cr, CrLf };
const char* const EolText[] = {"", "\n", "\r", "\r\n"};
const int EolLength[] = {0, 1, 1, 2};

// How many bytes of `bytes` are `a`, and how many are `b`: eight at a time, in one pass, as the
// file may be large and this runs before the window's first paint.
std::pair<size_t, size_t> countBytes(const QByteArray& bytes, char a, char b)
{
    constexpr uint64_t ones = 0x0101010101010101ull, lows = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t patternA = ones * uint8_t(a), patternB = ones * uint8_t(b);
    // How many bytes of x are zero: a 1 in each such byte's lowest bit, summed by a multiply.
    const auto zeros = [](uint64_t x) {
        return size_t((((~(((x & lows) + lows) | x | lows)) >> 7) * ones) >> 56);
    };
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    size_t countA = 0, countB = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        countA += zeros(word ^ patternA);
        countB += zeros(word ^ patternB);
    }
    for (; i < n; ++i) {
        countA += p[i] == a;
        countB += p[i] == b;
    }
    return {countA, countB};
}

} // namespace

TIniFile::TIniFile(QString path) : m_path(std::move(path))
{
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly))
        parse(file.readAll(), false);
}

TIniFile::TIniFile(QString path, const QByteArray& contents, bool validUtf8)
    : m_path(std::move(path))
{
    parse(contents, validUtf8);
}

QByteArrayView TIniFile::text(const Line& line) const
{
    const QByteArray& store = line.owned < 0 ? m_data : m_owned[size_t(line.owned)];
    return QByteArrayView(store).sliced(line.start, line.length);
}

void TIniFile::insertSlot(uint32_t hash, int line, int section)
{
    if ((m_slotCount + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old(std::max<size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        m_slotCount = 0;
        for (const Slot& s : old)
            if (s.line >= 0)
                insertSlot(s.hash, s.line, s.section);
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].line >= 0)
        i = (i + 1) & mask;
    m_slots[i] = Slot{hash, line, section};
    ++m_slotCount;
}

int TIniFile::findSection(QByteArrayView name) const
{
    if (m_slots.empty())
        return -1;
    const uint32_t hash = nameHash(name, -1);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask; m_slots[i].line >= 0; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.section == -1 && s.hash == hash) {
            // A section slot stores the index of its section in `line`.
            const Section& sec = m_sections[size_t(s.line)];
            if (sameName(sectionName(text(m_lines[size_t(sec.header)])), name))
                return s.line;
        }
    }
    return -1;
}

bool TIniFile::insertKeyIfNew(int section, QByteArrayView key, int line)
{
    return insertKeyIfNew(section, key, line, nameHash(key, section));
}

bool TIniFile::insertKeyIfNew(int section, QByteArrayView key, int line, uint32_t hash)
{
    if (!m_slots.empty()) {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask; m_slots[i].line >= 0; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.section == section && s.hash == hash &&
                sameName(keyName(text(m_lines[size_t(s.line)])), key))
                return false;
        }
    }
    insertSlot(hash, line, section);
    return true;
}

int TIniFile::findKey(int section, QByteArrayView key) const
{
    // Keys are mostly asked for in the order they stand in the file: try the next line first.
    const size_t next = size_t(m_lastFound + 1);
    if (m_lastFound >= 0 && next < m_lines.size()) {
        const Line& line = m_lines[next];
        if (line.indexed && !line.removed && line.section == section &&
            sameName(keyName(text(line)), key)) {
            m_lastFound = int(next);
            return m_lastFound;
        }
    }
    if (m_slots.empty())
        return -1;
    const uint32_t hash = nameHash(key, section);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask; m_slots[i].line >= 0; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.section == section && s.hash == hash && !m_lines[size_t(s.line)].removed &&
            sameName(keyName(text(m_lines[size_t(s.line)])), key)) {
            m_lastFound = s.line;
            return s.line;
        }
    }
    return -1;
}

void TIniFile::parse(QByteArray bytes, bool validUtf8)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        bytes.remove(0, 3);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        m_utf16 = true;
        QStringDecoder decode(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                           : QStringConverter::Utf16BE);
        bytes = QString(decode(QByteArrayView(bytes).sliced(2))).toUtf8();
    }
    std::vector<qsizetype> rawLines; // where the lines kept as their bytes start
    if (!m_utf16 && !validUtf8 && !QByteArrayView(bytes).isValidUtf8())
        bytes = DecodeByLine(bytes, &rawLines, &m_shiftJis);
    m_undecodable = !rawLines.empty();
    m_data = std::move(bytes);

    // One pass: each line is classified as it is found. A run of lines that are never read or
    // written one by one (blank lines, comments, keys outside any section that is read) is kept
    // as one entry, so that memory goes with the keys, not with the line ends.
    const char* data = m_data.constData();
    const qsizetype n = m_data.size();
    // Room for as many keys as there are lines with "=" at most, sized once: growing the table
    // as the keys come would hash every key again at each doubling.
    // (A file whose lines end in CR alone gets a small table, which grows as its keys come.)
    const auto [equals, ends] = countBytes(m_data, '=', '\n');
    const size_t keys = std::min(equals, ends + 1) + 16;
    m_lines.reserve(keys);
    size_t capacity = 64;
    while (capacity < keys * 2 + 2)
        capacity *= 2;
    m_slots.resize(capacity);
    struct KeyLine {
        uint32_t hash;
        int line;
    };
    std::vector<KeyLine> keyLines;
    keyLines.reserve(keys);
    qsizetype start = 0;
    size_t nextRaw = 0;
    int current = -1; // the section being read; -1 before the first and in repeated ones
    bool inRun = false;
    while (start < n) {
        // The line ends at the first CR or LF.
        const char* lf =
            static_cast<const char*>(std::memchr(data + start, '\n', size_t(n - start)));
        const qsizetype lfAt = lf ? lf - data : n;
        const char* cr =
            static_cast<const char*>(std::memchr(data + start, '\r', size_t(lfAt - start)));
        qsizetype end = cr ? cr - data : lfAt;
        const QByteArrayView lineText(data + start, end - start);
        uint8_t eol = NoEol;
        const qsizetype textEnd = end;
        if (end < n) {
            if (data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') {
                eol = CrLf;
                end += 2;
            } else {
                eol = data[end] == '\r' ? Cr : Lf;
                end += 1;
            }
        }
        ++m_physicalLines;
        GiveWayToTheWindow();
        const Kind kind = classify(lineText);
        const bool passive =
            kind == Kind::Blank || kind == Kind::Comment || (kind == Kind::Key && current < 0);
        if (passive && inRun) {
            Line& run = m_lines.back();
            run.length = textEnd - run.start;
            run.eol = eol;
            start = end;
            continue;
        }
        inRun = passive;
        Line line{start, textEnd - start, -1, eol, -1, false};
        while (nextRaw < rawLines.size() && rawLines[nextRaw] < start)
            ++nextRaw;
        line.raw = nextRaw < rawLines.size() && rawLines[nextRaw] == start;
        m_lines.push_back(line);
        const int i = int(m_lines.size() - 1);
        if (kind == Kind::Section) {
            const QByteArrayView name = sectionName(lineText);
            if (findSection(name) >= 0) {
                current = -1; // a later section of the same name is neither read nor written
            } else {
                current = int(m_sections.size());
                m_sections.push_back(Section{i, -1, false, {}});
                insertSlot(nameHash(name, -1), current, -1);
            }
        } else if (kind == Kind::Key && current >= 0) {
            m_sections[size_t(current)].lastKey = i;
            m_lines[size_t(i)].section = current;
            keyLines.push_back({nameHash(keyName(lineText), current), i});
        }
        start = end;
    }
    m_originalLines = int(m_lines.size());

    // The keys go into the table in the file's order (the first of a name wins), the slot of
    // one a few keys ahead already asked of memory: one by one, each insert waited for it.
    constexpr size_t Ahead = 16;
    for (size_t k = 0; k < keyLines.size(); ++k) {
        if (k + Ahead < keyLines.size())
            __builtin_prefetch(&m_slots[keyLines[k + Ahead].hash & (m_slots.size() - 1)]);
        GiveWayToTheWindow();
        Line& key = m_lines[size_t(keyLines[k].line)];
        const QByteArrayView lineText = text(key);
        key.indexed =
            insertKeyIfNew(key.section, keyName(lineText), keyLines[k].line, keyLines[k].hash);
        if (key.raw && key.indexed) {
            // The bytes of an undecodable value go with its text, wherever it is written.
            const QByteArrayView value = rawValue(lineText);
            if (value.data())
                m_rawValues.insert(QString::fromUtf8(unquoted(value)),
                                   unquoted(value).toByteArray());
        }
    }
}

int TIniFile::sectionFor(const QString& name, bool create)
{
    if (m_lastSection >= 0 && name == m_lastSectionName)
        return m_lastSection;
    const QByteArray utf8 = name.toUtf8();
    int section = findSection(utf8);
    if (section < 0 && create) {
        section = int(m_sections.size());
        const int header = addLine('[' + utf8 + ']');
        m_sections.push_back(Section{header, -1, true, {header}});
        insertSlot(nameHash(utf8, -1), section, -1);
    }
    if (section >= 0) {
        m_lastSectionName = name;
        m_lastSection = section;
    }
    return section;
}

int TIniFile::addLine(QByteArray lineText)
{
    m_owned.push_back(std::move(lineText));
    m_lines.push_back(Line{0, m_owned.back().size(), int32_t(m_owned.size() - 1), CrLf, -1, false});
    return int(m_lines.size() - 1);
}

bool TIniFile::HasSection(const QString& section) const
{
    return const_cast<TIniFile*>(this)->sectionFor(section, false) >= 0;
}

bool TIniFile::HasKey(const QString& section, const QString& key) const
{
    const int s = const_cast<TIniFile*>(this)->sectionFor(section, false);
    if (s < 0)
        return false;
    m_keyBuffer.clear();
    AppendUtf8(m_keyBuffer, key);
    return findKey(s, m_keyBuffer) >= 0;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const int s = const_cast<TIniFile*>(this)->sectionFor(section, false);
    if (s < 0)
        return def;
    m_keyBuffer.clear();
    AppendUtf8(m_keyBuffer, key);
    const int line = findKey(s, m_keyBuffer);
    return line < 0 ? def : valueAt(line, def);
}

QString TIniFile::valueAt(int line, const QString& def) const
{
    QByteArrayView value = rawValue(text(m_lines[size_t(line)]));
    if (!value.data())
        return def;
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\''))
        value = value.sliced(1, value.size() - 2);
    return m_undecodable ? QString::fromUtf8(value) : DecodeValidUtf8(value);
}

QStringList TIniFile::ReadNumbered(const QString& section, const QString& prefix, int count,
                                   bool skipMissing) const
{
    QStringList values;
    if (count <= 0)
        return values;
    const int s = const_cast<TIniFile*>(this)->sectionFor(section, false);
    if (s < 0)
        return skipMissing ? values : QStringList(count);
    values.reserve(count);
    QByteArray key;
    AppendUtf8(key, prefix);
    const qsizetype stem = key.size();
    key.resize(stem + 12); // room for the digits of any int
    for (int i = 1; i <= count; ++i) {
        GiveWayToTheWindow();
        char digits[12];
        char* first = digits + sizeof digits;
        for (int n = i; n > 0; n /= 10)
            *--first = char('0' + n % 10);
        const qsizetype length = digits + sizeof digits - first;
        std::memcpy(key.data() + stem, first, size_t(length));
        const int line = findKey(s, QByteArrayView(key.constData(), stem + length));
        if (line >= 0)
            values.append(valueAt(line, QString()));
        else if (!skipMissing)
            values.append(QString());
    }
    return values;
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const
{
    return StrToInt32(ReadString(section, key, QString()), true).value_or(def);
}

void TIniFile::writeRaw(const QString& sectionName, const QString& key, QByteArrayView value)
{
    const int s = sectionFor(sectionName, true);
    m_keyBuffer.clear();
    AppendUtf8(m_keyBuffer, key);
    const QByteArrayView keyUtf8 = m_keyBuffer;
    const int line = findKey(s, keyUtf8);
    if (line >= 0) {
        Line& l = m_lines[size_t(line)];
        const QByteArrayView current = text(l);
        const QByteArrayView old = rawValue(current);
        if (old.data() && old == value)
            return;
        // A line kept as its bytes reads with replacement characters: the same text written
        // back keeps the bytes, which another editor may still read.
        if (l.raw && old.data() && QString::fromUtf8(old) == QString::fromUtf8(value))
            return;
        if (const QByteArray bytes = rawBytesOf(value); !bytes.isNull()) {
            if (old.data() && old == bytes)
                return;
            value = m_rawScratch = bytes;
        }
        // The line keeps the file's spelling of the key and its own line end.
        QByteArray replaced = keyName(current).toByteArray() + '=' + value.toByteArray();
        m_owned.push_back(std::move(replaced));
        l.owned = int32_t(m_owned.size() - 1);
        l.raw = false;
        l.start = 0;
        l.length = m_owned.back().size();
        m_changed = true;
        return;
    }
    if (const QByteArray bytes = rawBytesOf(value); !bytes.isNull())
        value = m_rawScratch = bytes;
    Section& section = m_sections[size_t(s)];
    const int added = addLine(keyUtf8.toByteArray() + '=' + value.toByteArray());
    m_lines[size_t(added)].section = s;
    m_lines[size_t(added)].indexed = true;
    section.addedLines.push_back(added);
    insertSlot(nameHash(keyUtf8, s), added, s);
    m_changed = true;
}

QByteArray TIniFile::rawBytesOf(QByteArrayView value) const
{
    // Only a text that read with replacement characters can stand for undecodable bytes.
    if (m_rawValues.empty() || !value.contains(QByteArrayView("\xEF\xBF\xBD")))
        return {};
    const QByteArrayView inner = unquoted(value);
    const auto it = m_rawValues.constFind(QString::fromUtf8(inner));
    if (it == m_rawValues.cend())
        return {};
    if (inner.size() == value.size())
        return *it;
    return value.front() + *it + value.back();
}

qint64 TIniFile::HighestNumberedKey(const QString& sectionName, const QString& prefix) const
{
    const int s = const_cast<TIniFile*>(this)->sectionFor(sectionName, false);
    if (s < 0)
        return 0;
    const QByteArray prefixUtf8 = prefix.toUtf8();
    qint64 highest = 0;
    for (const Line& line : m_lines) {
        if (line.section != s || line.removed || !line.indexed)
            continue;
        highest = std::max(highest, numberAfter(keyName(text(line)), prefixUtf8));
    }
    return highest;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    m_valueBuffer.clear();
    AppendUtf8(m_valueBuffer, FirstLine(value));
    writeRaw(section, key, m_valueBuffer);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value)
{
    writeRaw(section, key, QByteArray::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    writeRaw(section, key, value ? "1" : "0");
}

QByteArray TIniFile::ToBytes() const
{
    QByteArray out;
    if (m_bom)
        out = "\xEF\xBB\xBF";
    if (!m_changed)
        return out + m_data;

    // Where each existing section's new keys go: after its last key, else after its header.
    std::vector<int> insertAfter(size_t(m_originalLines), -1);
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const Section& sec = m_sections[s];
        if (!sec.added && !sec.addedLines.empty())
            insertAfter[size_t(sec.lastKey >= 0 ? sec.lastKey : sec.header)] = int(s);
    }
    out.reserve(m_data.size() + 64 * qsizetype(m_lines.size() - size_t(m_originalLines)) + 16);
    auto emitLine = [&](const Line& line, bool forceEol) {
        if (line.removed)
            return;
        out.append(text(line));
        const int eol = line.eol == NoEol && forceEol ? int(CrLf) : int(line.eol);
        out.append(EolText[eol], EolLength[eol]);
    };
    auto emitAdded = [&](const Section& sec) {
        for (int added : sec.addedLines)
            emitLine(m_lines[size_t(added)], true);
    };
    // The file's own lines that stay as they were are copied a run at a time, with the line
    // ends between them (a line's end follows its text in the file's bytes).
    qsizetype runStart = 0, runEnd = -1;
    const auto flush = [&] {
        if (runEnd > runStart)
            out.append(m_data.constData() + runStart, runEnd - runStart);
        runEnd = -1;
    };
    for (int i = 0; i < m_originalLines; ++i) {
        GiveWayToTheWindow();
        const Line& line = m_lines[size_t(i)];
        const int s = insertAfter[size_t(i)];
        if (!line.removed && line.owned < 0 && !(s >= 0 && line.eol == NoEol)) {
            const qsizetype end = line.start + line.length + EolLength[line.eol];
            if (runEnd != line.start) {
                flush();
                runStart = line.start;
            }
            runEnd = end;
        } else {
            flush();
            emitLine(line, s >= 0);
        }
        if (s >= 0) {
            flush();
            emitAdded(m_sections[size_t(s)]);
        }
    }
    flush();
    for (const Section& sec : m_sections) {
        if (!sec.added)
            continue;
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out.append("\r\n");
        emitAdded(sec);
    }
    return out;
}

void TIniFile::RemoveNumberedKeysAbove(const QString& sectionName, const QString& prefix,
                                       qint64 count)
{
    const int s = sectionFor(sectionName, false);
    if (s < 0)
        return;
    const QByteArray prefixUtf8 = prefix.toUtf8();
    for (Line& line : m_lines) {
        if (line.section != s || line.removed)
            continue;
        if (numberAfter(keyName(text(line)), prefixUtf8) > count) {
            line.removed = true;
            m_changed = true;
        }
    }
}
