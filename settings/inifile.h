#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

// An INI file read once and written back whole. Reading finds sections and keys in any letter
// case, drops blanks around key and value and one pair of matching quotes; a missing file,
// section or key gives the default. Writing changes only the lines of the keys it writes: a new
// key goes after the last key of its section, a new section at the end of the file, new lines
// end in CR LF, and every other line stays as it was. Of several sections or keys of one name
// only the first is read and written.
//
// The file is UTF-8 (a byte-order mark is kept). A file that starts with a UTF-16 byte-order
// mark (either byte order) is read as UTF-16; in one that is not valid UTF-8, each line that is
// not is read as Shift-JIS, the encoding of settings written on a Japanese Windows system, and a
// line that is neither keeps its bytes, and so does its value wherever the same text is written
// again; all are written back as UTF-8. ToBytes() gives what is to go on disk.
//
// The text is kept as the file's bytes with an index of its lines and keys, so reading or
// writing a key costs the same whatever the size of the file.
class TIniFile {
public:
    explicit TIniFile(QString path);
    // validUtf8: the caller knows the bytes are valid UTF-8 (this program's own output, which has
    // no line kept as undecodable bytes), which spares checking them.
    TIniFile(QString path, const QByteArray& contents, bool validUtf8 = false);

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // The values of the keys prefix1 .. prefixN of a section, in order, as ReadString gives each
    // (a null string for a missing key, or none at all where skipMissing): one pass that builds
    // no key text, for pages of many phrases.
    QStringList ReadNumbered(const QString& section, const QString& prefix, int count,
                             bool skipMissing) const;
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    bool HasSection(const QString& section) const;
    bool HasKey(const QString& section, const QString& key) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);
    // Removes the section's keys that are `prefix` followed by a number above `count` (written
    // without leading zeros, as the program writes them): the phrases a shrunk list left behind.
    void RemoveNumberedKeysAbove(const QString& section, const QString& prefix, qint64 count);

    // The file's bytes, as they are to go on disk (the settings file writes them durably).
    QByteArray ToBytes() const;

    // The highest N of the section's keys `prefix`N (N written without leading zeros), 0 if none.
    qint64 HighestNumberedKey(const QString& section, const QString& prefix) const;

    int LineCount() const { return m_physicalLines; }
    bool ReadAsShiftJis() const { return m_shiftJis; }
    // Whether some line was neither UTF-8 nor Shift-JIS: its text reads with replacement
    // characters (its bytes stay in the file until the line is written).
    bool HasUndecodableLines() const { return m_undecodable; }
    bool ReadAsUtf16() const { return m_utf16; }
    const QString& Path() const { return m_path; }

private:
    // The value on a key's line, as ReadString gives it.
    QString valueAt(int line, const QString& def) const;
    struct Line {
        qsizetype start = 0; // in m_data, or in m_owned[owned]
        qsizetype length = 0;
        int32_t owned = -1;
        uint8_t eol = 0;      // EolKind
        int32_t section = -1; // for a key line in a section that is read: that section
        bool indexed = false; // the first key of its name in its section
        bool removed = false;
        bool raw = false; // kept as the file's bytes: neither UTF-8 nor Shift-JIS
    };
    struct Section {
        int header = -1;  // its "[...]" line; for a section added here, its first added line
        int lastKey = -1; // its last key line: new keys go after it
        bool added = false;
        std::vector<int> addedLines;
    };
    struct Slot {
        uint32_t hash = 0;
        int32_t line = -1;    // -1: empty
        int32_t section = -1; // -1: the slot names a section, else the key's section
    };

    void parse(QByteArray bytes, bool validUtf8);
    QByteArrayView text(const Line& line) const;
    int findSection(QByteArrayView name) const;
    int findKey(int section, QByteArrayView key) const;
    void insertSlot(uint32_t hash, int line, int section);
    bool insertKeyIfNew(int section, QByteArrayView key, int line);
    bool insertKeyIfNew(int section, QByteArrayView key, int line, uint32_t hash);
    int addLine(QByteArray text);
    int sectionFor(const QString& name, bool create);
    void writeRaw(const QString& section, const QString& key, QByteArrayView value);
    // The file's own bytes for a value whose text was read from an undecodable line; null if
    // it is no such text.
    QByteArray rawBytesOf(QByteArrayView value) const;

    QString m_path;
    QByteArray m_data;
    std::vector<QByteArray> m_owned;
    std::vector<Line> m_lines;
    std::vector<Section> m_sections;
    std::vector<Slot> m_slots;
    size_t m_slotCount = 0;
    int m_originalLines = 0; // entries of m_lines read from the file
    int m_physicalLines = 0;
    // Undecodable values: their text as read (with replacement characters) -> their bytes.
    QHash<QString, QByteArray> m_rawValues;
    QByteArray m_rawScratch;
    bool m_bom = false;
    bool m_shiftJis = false;
    bool m_undecodable = false;
    bool m_utf16 = false;
    bool m_changed = false;
    // The last section asked for, to spare a lookup per key in a long run of writes.
    mutable QString m_lastSectionName;
    mutable int m_lastSection = -1;
    // The line of the last key found: the next one is likely asked for next.
    mutable int m_lastFound = -1;
    // Reused for the UTF-8 of keys and values.
    mutable QByteArray m_keyBuffer;
    QByteArray m_valueBuffer;
};
