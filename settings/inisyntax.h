#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// The syntax of one line of an INI file, and its names as the file compares them: ASCII
// letters in either case are the same. Inline: the load runs these on every line.
namespace IniSyntax {
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

inline char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Case-insensitive (ASCII letters) hash and comparison of names.
inline uint32_t nameHash(QByteArrayView name, int32_t section)
{
    uint32_t h = 2166136261u ^ uint32_t(section);
    for (char c : name)
        h = (h ^ uint8_t(lower(c))) * 16777619u;
    // Spread the bits: the table uses the low ones.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

inline bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

enum class Kind { Blank, Comment, Section, Key };

inline Kind classify(QByteArrayView line)
{
    const QByteArrayView t = trimmed(line);
    if (t.isEmpty())
        return Kind::Blank;
    if (t[0] == '[')
        return Kind::Section;
    if (t[0] == ';')
        return Kind::Comment;
    return Kind::Key;
}

inline QByteArrayView sectionName(QByteArrayView line)
{
    const QByteArrayView t = trimmed(line).sliced(1);
    const qsizetype close = t.indexOf(']');
    return trimmed(close < 0 ? t : t.first(close));
}

inline QByteArrayView keyName(QByteArrayView line)
{
    const qsizetype eq = line.indexOf('=');
    return trimmed(eq < 0 ? line : line.first(eq));
}

// The value after "=", blanks dropped; a null view when the line has no "=".
inline QByteArrayView rawValue(QByteArrayView line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return {};
    const QByteArrayView value = trimmed(line.sliced(eq + 1));
    return value.data() ? value : QByteArrayView("", 0);
}

// N where `key` is `prefix`N, N written without leading zeros; -1 for any other key.
inline qint64 numberAfter(QByteArrayView key, const QByteArray& prefix)
{
    if (key.size() <= prefix.size() || !sameName(key.first(prefix.size()), prefix))
        return -1;
    const QByteArrayView digits = key.sliced(prefix.size());
    if (digits.front() == '0' || digits.size() > 18)
        return -1;
    qint64 number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The value as it is read, from its bytes: one pair of matching quotes dropped.
inline QByteArrayView unquoted(QByteArrayView value)
{
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\''))
        return value.sliced(1, value.size() - 2);
    return value;
}
} // namespace IniSyntax
