#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <list>
#include <optional>

namespace vestrel {

// The lines of an INI file in memory: read once, edited, written once. Bytes
// that no edit touches come out as they went in, line breaks included.
// Look-ups follow the reader's rule: only the first section of a name counts,
// and in it the first entry of a key; names are compared ignoring case.
class IniDocument
{
public:
    // A leading byte-order mark is set aside and kept.
    explicit IniDocument(QByteArrayView bytes = {});
    IniDocument(const IniDocument &) = delete; // the index points into the lines
    IniDocument &operator=(const IniDocument &) = delete;

    // The value with blanks around it removed; nullopt when missing.
    std::optional<QString> value(const QString &section, const QString &key) const;

    // Replaces the value of the key's line, or adds the key after the last
    // entry of the section, or adds the section at the end. Line breaks in the
    // value become blanks. A replaced value takes the place of the old one
    // and its leading blanks; only a "key = value" line keeps its blanks
    // after "=", and only for a value without leading blanks of its own.
    void set(const QString &section, const QString &key, const QString &value);

    QByteArray bytes() const;

private:
    struct Line
    {
        QByteArray text;      // without its line break
        QByteArray lineBreak; // "\n", "\r\n", or empty on a last line without one
    };
    using LineIt = std::list<Line>::iterator;
    struct Section
    {
        LineIt last;                 // its last entry, or its header: new keys go after it
        QHash<QString, LineIt> keys; // by case-folded name: the first line of each
    };

    static std::list<Line> split(QByteArrayView bytes);
    QByteArray lineBreak() const;
    LineIt insert(LineIt before, const QByteArray &text);
    void reindex();

    bool m_byteOrderMark = false;
    std::list<Line> m_lines;
    QHash<QString, Section> m_sections; // by case-folded name: the first of each
};

} // namespace vestrel
