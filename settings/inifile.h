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
// The file is UTF-8 (a byte-order mark is kept); a file that is not valid UTF-8 is read as
// Shift-JIS, the encoding of settings written on a Japanese Windows system. Writes go to the
// file only through UpdateFile(), which replaces it atomically.
class TIniFile {
public:
    explicit TIniFile(QString path);
    TIniFile(QString path, const QByteArray& contents);

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // The file's text as UpdateFile() would write it.
    QByteArray ToBytes() const;
    // Replaces the file by ToBytes(): written whole to a temporary file beside it, flushed to
    // disk and renamed over it; a symbolic link stays a link and its target is replaced. On
    // failure the file is unchanged and TError "<name> に書き込めません" is raised.
    void UpdateFile() const;

    int LineCount() const { return int(m_lines.size()); }
    bool ReadAsShiftJis() const { return m_shiftJis; }
    const QString& Path() const { return m_path; }

private:
    struct Line {
        QString text;
        QString eol;
    };
    struct Section {
        QString name;
        int header = -1;      // line of its "[...]", -1 for a section this object added
        int lastKey = -1;     // its last key line; new keys go after it
        QHash<QString, int> keys; // folded key -> line (>= 0) or added line (-1 - index)
        std::vector<Line> added;
    };

    void parse(const QByteArray& contents);
    const Section* findSection(const QString& section) const;
    const Line* findKey(const QString& section, const QString& key) const;
    Line& lineAt(Section& section, int ref);

    QString m_path;
    std::vector<Line> m_lines;
    std::vector<Section> m_sections;
    QHash<QString, int> m_sectionIndex;
    bool m_bom = false;
    bool m_shiftJis = false;
};

// Decodes bytes that are not UTF-8 as Shift-JIS (CP932); undecodable bytes become U+FFFD.
QString DecodeShiftJis(const QByteArray& bytes);
