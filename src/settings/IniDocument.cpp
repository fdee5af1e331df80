/*
 * Splits the bytes of an INI file into a list of lines and indexes the sections and keys that
 * count by iterators into that list. value() answers from the index; set() edits a line in place
 * or inserts new ones, then extends the index or has reindex() rebuild it. Inserting into a
 * std::list leaves existing iterators valid, so the index survives an edit. bytes() joins each
 * line with its own break again, which keeps untouched lines as they were.
 */
#include "settings/IniDocument.h"

#include <iterator>

namespace vestrel {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

enum class LineKind { Other, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    QString name; // section or key name, blanks removed
};

// Blank lines, lines starting with ";" and lines without "=" come back as Other. Blanks before ";"
// or "[" do not matter, as both are looked for after trimming.
ParsedLine parseLine(const QByteArray &text)
{
    ParsedLine parsed;
    const QString trimmed = QString::fromUtf8(text).trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';'))
        return parsed;
    if (trimmed.startsWith(u'[')) {
        qsizetype close = trimmed.indexOf(u']');
        // A header without "]" runs to the end of the line: "[Options" names the section Options.
        if (close < 0)
            close = trimmed.size();
        parsed.kind = LineKind::Section;
        parsed.name = trimmed.mid(1, close - 1).trimmed();
        return parsed;
    }
    // The first "=" ends the name, so "a=b=c" is the key a with the value "b=c". Searching raw
    // bytes works because no byte of a multi-byte UTF-8 character equals "=".
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = QString::fromUtf8(QByteArrayView(text).first(equals)).trimmed();
    return parsed;
}

bool parsesAs(const QByteArray &text, LineKind kind, const QString &foldedName)
{
    const ParsedLine parsed = parseLine(text);
    return parsed.kind == kind && parsed.name.toCaseFolded() == foldedName;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Line break for new lines of a file that has none yet.
QByteArray defaultLineBreak()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

} // namespace

IniDocument::IniDocument(QByteArrayView bytes) : m_lines(split(bytes))
{
    if (!m_lines.empty() && m_lines.front().text.startsWith(Bom)) {
        m_byteOrderMark = true;
        m_lines.front().text.remove(0, Bom.size());
    }
    reindex();
}

std::list<IniDocument::Line> IniDocument::split(QByteArrayView bytes)
{
    std::list<Line> lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        Line line;
        const qsizetype feed = bytes.indexOf('\n', pos);
        if (feed < 0) {
            line.text = bytes.sliced(pos).toByteArray();
            pos = bytes.size();
        } else {
            // feed > pos keeps the look-back inside this line and away from index -1 at the start.
            // A CR without an LF after it stays in the text.
            const bool crLf = feed > pos && bytes.at(feed - 1) == '\r';
            line.text = bytes.sliced(pos, feed - pos - (crLf ? 1 : 0)).toByteArray();
            line.lineBreak = crLf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
            pos = feed + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void IniDocument::reindex()
{
    m_sections.clear();
    Section *current = nullptr; // stays valid: sections are added only at headers
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
        const ParsedLine parsed = parseLine(it->text);
        if (parsed.kind == LineKind::Section) {
            const QString name = parsed.name.toCaseFolded();
            // Stays null under a repeated header, so the keys below it are ignored until a section
            // with a new name begins. Keys above the first header are skipped in the same way.
            current = nullptr;
            if (!m_sections.contains(name)) {
                current = &m_sections[name];
                current->last = it;
            }
        } else if (parsed.kind == LineKind::Key && current) {
            const QString name = parsed.name.toCaseFolded();
            if (!current->keys.contains(name))
                current->keys.insert(name, it);
            // Moves on for a repeated key too, but not for comments or blank lines. A new key thus
            // lands directly below the last entry, above the blank lines that separate it from the
            // next section.
            current->last = it;
        }
    }
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    const auto s = m_sections.constFind(section.toCaseFolded());
    if (s == m_sections.constEnd())
        return std::nullopt;
    const auto k = s->keys.constFind(key.toCaseFolded());
    if (k == s->keys.constEnd())
        return std::nullopt;
    const QByteArray &text = (*k)->text;
    // Lines enter the index only as keys, so an "=" is always found here.
    return QString::fromUtf8(QByteArrayView(text).sliced(text.indexOf('=') + 1)).trimmed();
}

// New lines take the first break found in the file, so a file with CR LF throughout stays that
// way.
QByteArray IniDocument::lineBreak() const
{
    for (const Line &line : m_lines) {
        if (!line.lineBreak.isEmpty())
            return line.lineBreak;
    }
    return defaultLineBreak();
}

// Returns the first inserted line. splice() moves the nodes without copying them, so first remains
// valid inside m_lines. The text must not be empty, or first would be the end of the temporary
// list; both callers pass at least an "=".
IniDocument::LineIt IniDocument::insert(LineIt before, const QByteArray &text)
{
    std::list<Line> lines = split(text);
    const LineIt first = lines.begin();
    m_lines.splice(before, lines);
    return first;
}

void IniDocument::set(const QString &section, const QString &key, const QString &value)
{
    QString oneLine = value;
    // Each character is replaced by itself, so a CR LF becomes two blanks.
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray valueBytes = oneLine.toUtf8();
    const QString sectionName = section.toCaseFolded();
    const QString keyName = key.toCaseFolded();
    const QByteArray newLineBreak = lineBreak();

    const auto s = m_sections.find(sectionName);
    if (s != m_sections.end()) {
        const auto k = s->keys.constFind(keyName);
        if (k != s->keys.constEnd()) {
            // The key's spelling stays. In a "key = value" line the blanks
            // after "=" are the line's own and stay unless the value brings
            // its own; in "key=value" they began the old value and go with it.
            QByteArray &text = (*k)->text;
            const qsizetype equals = text.indexOf('=');
            qsizetype from = equals + 1;
            const bool spaced = equals > 0 && isBlank(text.at(equals - 1));
            // Setting "new" turns "key = old" into "key = new", but "key= old" into "key=new",
            // because only a blank before "=" marks the spaced form.
            if (spaced && (valueBytes.isEmpty() || !isBlank(valueBytes.front()))) {
                while (from < text.size() && isBlank(text.at(from)))
                    ++from;
            }
            // Only the bytes after "=" change. The name stays the same, so the index needs no
            // update.
            text.truncate(from);
            text += valueBytes;
            return;
        }
        const LineIt after = s->last;
        // The section may end the file without a line break; the new key would otherwise be glued
        // to that line.
        if (after->lineBreak.isEmpty())
            after->lineBreak = newLineBreak;
        const LineIt following = std::next(after);
        const LineIt added = insert(following, key.toUtf8() + '=' + valueBytes + newLineBreak);
        // A key that reads back as itself on a line of its own extends the
        // index; any other text may change what the lines mean.
        if (std::next(added) == following && parsesAs(added->text, LineKind::Key, keyName)) {
            s->keys.insert(keyName, added);
            s->last = added;
        } else {
            // A key "a=b" comes here, for instance: its line "a=b=value" reads back as the key a.
            // A key holding a line break does too, since it makes more than one line.
            reindex();
        }
        return;
    }

    if (!m_lines.empty() && m_lines.back().lineBreak.isEmpty())
        m_lines.back().lineBreak = newLineBreak;
    // Header and entry go in as one text that split() cuts apart. The index is extended directly
    // only if exactly these two lines came out and both read back under the names asked for.
    const LineIt header = insert(m_lines.end(), '[' + section.toUtf8() + ']' + newLineBreak + key.toUtf8() + '=' +
                                                    valueBytes + newLineBreak);
    const LineIt entry = std::next(header);
    if (entry != m_lines.end() && std::next(entry) == m_lines.end() &&
        parsesAs(header->text, LineKind::Section, sectionName) && parsesAs(entry->text, LineKind::Key, keyName)) {
        Section &added = m_sections[sectionName];
        added.keys.insert(keyName, entry);
        added.last = entry;
    } else {
        reindex();
    }
}

QByteArray IniDocument::bytes() const
{
    qsizetype size = m_byteOrderMark ? Bom.size() : 0;
    for (const Line &line : m_lines)
        size += line.text.size() + line.lineBreak.size();
    QByteArray out;
    out.reserve(size);
    if (m_byteOrderMark)
        out += Bom;
    for (const Line &line : m_lines) {
        out += line.text;
        out += line.lineBreak;
    }
    return out;
}

} // namespace vestrel
