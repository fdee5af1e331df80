#include "settings/IniFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

QMutex failureMutex;
IniFile::WriteFailure writeFailure;

bool writeShouldFail(const QString &section, const QString &key)
{
    QMutexLocker lock(&failureMutex);
    return writeFailure && writeFailure(section, key);
}

// Lines are read in pieces of this size; only a line's first piece is parsed,
// so a giant line costs no more memory than a short one.
constexpr qint64 PieceSize = 64 * 1024;

const QByteArray Bom("\xEF\xBB\xBF");

// One line of the file as byte offsets, with the start of its text.
struct Line
{
    qint64 start = 0;      // first byte
    qint64 contentEnd = 0; // after the text, before the line break
    qint64 end = 0;        // after the line break (== contentEnd on a last line without one)
    QByteArray head;       // the text, or its first PieceSize bytes, without a byte-order mark
    qint64 headOffset = 0; // bytes of the line before head (a byte-order mark)
    bool hasBreak() const { return end != contentEnd; }
};

bool readOk(const QFileDevice &file)
{
    return file.error() == QFileDevice::NoError;
}

bool readOk(const QBuffer &)
{
    return true;
}

// Calls visit(line) for each line that starts before stopAt, until visit returns
// false. Returns false when the file could not be read.
template <typename Device, typename Visit> bool scanLines(Device &file, qint64 stopAt, Visit visit)
{
    qint64 pos = 0;
    while (pos < stopAt && !file.atEnd()) {
        Line line;
        line.start = pos;
        QByteArray piece = file.readLine(PieceSize);
        if (piece.isEmpty())
            return readOk(file);
        pos += piece.size();
        line.head = piece;
        bool complete = piece.endsWith('\n');
        bool crBeforeLf = piece.endsWith("\r\n");
        while (!complete && !file.atEnd()) {
            const bool lastEndedWithCr = piece.endsWith('\r');
            piece = file.readLine(PieceSize);
            if (piece.isEmpty()) {
                if (!readOk(file))
                    return false;
                break;
            }
            pos += piece.size();
            complete = piece.endsWith('\n');
            crBeforeLf = piece.endsWith("\r\n") || (piece == "\n" && lastEndedWithCr);
        }
        line.end = pos;
        line.contentEnd = pos - (complete ? 1 : 0) - (crBeforeLf ? 1 : 0);
        if (line.head.size() > line.contentEnd - line.start)
            line.head.truncate(line.contentEnd - line.start);
        if (line.start == 0 && line.head.startsWith(Bom)) {
            line.head.remove(0, Bom.size());
            line.headOffset = Bom.size();
        }
        if (!visit(line))
            return true;
    }
    return readOk(file);
}

enum class LineKind { Other, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    QString name;          // section or key name, blanks removed
    QString value;         // a key's value, blanks removed
    qsizetype equals = -1; // byte offset of a key line's '=' within Line::head
};

ParsedLine parseLine(const QByteArray &head)
{
    ParsedLine parsed;
    const QString text = QString::fromUtf8(head).trimmed();
    if (text.isEmpty() || text.startsWith(u';'))
        return parsed;
    if (text.startsWith(u'[')) {
        qsizetype close = text.indexOf(u']');
        if (close < 0)
            close = text.size();
        parsed.kind = LineKind::Section;
        parsed.name = text.mid(1, close - 1).trimmed();
        return parsed;
    }
    const qsizetype equals = head.indexOf('=');
    if (equals < 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.equals = equals;
    parsed.name = QString::fromUtf8(head.left(equals)).trimmed();
    parsed.value = QString::fromUtf8(head.mid(equals + 1)).trimmed();
    return parsed;
}

QString fold(const QString &name)
{
    return name.toCaseFolded();
}

QString lookupKey(const QString &section, const QString &key)
{
    return fold(section) + QChar(0) + fold(key);
}

// Line break for new lines: the file's own, or the platform's for a new file.
QByteArray defaultLineBreak()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

// Copies bytes [from, to) of source to target; to < 0 copies to the end.
bool copyRange(QFile &source, QSaveFile &target, qint64 from, qint64 to)
{
    if (!source.seek(from))
        return false;
    qint64 left = to < 0 ? std::numeric_limits<qint64>::max() : to - from;
    while (left > 0) {
        const QByteArray chunk = source.read(std::min(left, PieceSize));
        if (chunk.isEmpty())
            return to < 0 && source.error() == QFileDevice::NoError;
        if (target.write(chunk) != chunk.size())
            return false;
        left -= chunk.size();
    }
    return true;
}

// Bytes [from, to) of the old file give way to text.
struct Edit
{
    qint64 from = 0;
    qint64 to = 0;
    QByteArray text;
};

QByteArray oneLineUtf8(const QString &value)
{
    QString oneLine = value;
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    return oneLine.toUtf8();
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Where one write puts its text: either the value of the key's line is
// replaced, or a line is inserted after the last entry of the section, or the
// section is appended at the end. False when the file could not be read.
template <typename Device>
bool planWrite(Device &old, bool exists, const QString &section, const QString &key, const QByteArray &valueBytes,
               Edit &edit)
{
    const QString wantedSection = fold(section);
    const QString wantedKey = fold(key);
    QByteArray lineBreak;
    bool inSection = false;
    bool sectionFound = false;
    qint64 replaceFrom = -1;
    qint64 replaceTo = -1;
    qint64 insertAt = -1;
    bool insertNeedsBreak = false;
    qint64 size = 0;
    bool endsWithBreak = true;
    if (exists) {
        const bool read = scanLines(old, std::numeric_limits<qint64>::max(), [&](const Line &line) {
            if (lineBreak.isEmpty() && line.hasBreak())
                lineBreak = line.end - line.contentEnd == 2 ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
            size = line.end;
            endsWithBreak = line.hasBreak();
            const ParsedLine parsed = parseLine(line.head);
            if (parsed.kind == LineKind::Section) {
                if (inSection)
                    return false; // the end of the section: nothing after it matters
                if (!sectionFound && fold(parsed.name) == wantedSection) {
                    inSection = sectionFound = true;
                    insertAt = line.end;
                    insertNeedsBreak = !line.hasBreak();
                }
            } else if (parsed.kind == LineKind::Key && inSection) {
                if (fold(parsed.name) == wantedKey) {
                    // Keep the line up to its old value: the key's spelling and the blanks.
                    qsizetype valueStart = parsed.equals + 1;
                    while (valueStart < line.head.size() && isBlank(line.head.at(valueStart)))
                        ++valueStart;
                    replaceFrom = line.start + line.headOffset + valueStart;
                    replaceTo = line.contentEnd;
                    return false;
                }
                insertAt = line.end;
                insertNeedsBreak = !line.hasBreak();
            }
            return true;
        });
        if (!read)
            return false;
        if (!sectionFound)
            size = old.size();
    }
    if (lineBreak.isEmpty())
        lineBreak = defaultLineBreak();

    edit = Edit();
    if (replaceFrom >= 0) {
        edit.from = replaceFrom;
        edit.to = replaceTo;
        edit.text = valueBytes;
    } else if (sectionFound) {
        edit.from = edit.to = insertAt;
        if (insertNeedsBreak)
            edit.text += lineBreak;
        edit.text += key.toUtf8() + '=' + valueBytes + lineBreak;
    } else {
        edit.from = edit.to = size;
        if (size > 0 && !endsWithBreak)
            edit.text += lineBreak;
        edit.text += '[' + section.toUtf8() + ']' + lineBreak + key.toUtf8() + '=' + valueBytes + lineBreak;
    }
    return true;
}

// Names, values and line heads shorter than this stay well inside the first
// piece of a line, where the parser looks.
constexpr qsizetype PlainLength = 16 * 1024;

// Whether a line written for a section or key reads back as that name: then
// a batch knows where each of its writes goes without doing them one by one.
bool readsBackAs(const QByteArray &line, LineKind kind, const QString &name)
{
    if (line.size() >= PlainLength || line.contains('\n'))
        return false;
    const ParsedLine parsed = parseLine(line);
    return parsed.kind == kind && fold(parsed.name) == fold(name);
}

enum class BatchPlan { Planned, ReadError, Replay };

// The edits that writing entries one by one into section would add up to, from
// one reading of the file. Replay when a name or value is out of the ordinary
// (a key that would not read back as itself, a very long line): the writes are
// then done one by one in memory.
template <typename Device>
BatchPlan planBatch(Device &old, bool exists, const QString &section, const QList<std::pair<QString, QString>> &entries,
                    QList<Edit> &edits)
{
    // A line of the section that the batch writes to.
    struct Slot
    {
        qint64 from = -1;      // a line of the file: where its value starts
        qint64 to = -1;        // and where its text ends
        QByteArray key;        // a new line: the key as first written
        qsizetype kept = 0;    // bytes of the line before the value
        QByteArray keptBlanks; // blanks that began earlier values: a rewrite starts after them
        QByteArray value;
        bool written = false;
    };
    QList<Slot> targets;
    QHash<QString, qsizetype> slotOf; // by case-folded key: the first line of that key

    const QString wantedSection = fold(section);
    QByteArray lineBreak;
    bool inSection = false;
    bool sectionFound = false;
    qint64 insertAt = -1;
    bool insertNeedsBreak = false;
    bool endsWithBreak = true;
    if (exists) {
        const bool read = scanLines(old, std::numeric_limits<qint64>::max(), [&](const Line &line) {
            if (lineBreak.isEmpty() && line.hasBreak())
                lineBreak = line.end - line.contentEnd == 2 ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
            endsWithBreak = line.hasBreak();
            const ParsedLine parsed = parseLine(line.head);
            if (parsed.kind == LineKind::Section) {
                if (inSection)
                    return false;
                if (!sectionFound && fold(parsed.name) == wantedSection) {
                    inSection = sectionFound = true;
                    insertAt = line.end;
                    insertNeedsBreak = !line.hasBreak();
                }
            } else if (parsed.kind == LineKind::Key && inSection) {
                const QString name = fold(parsed.name);
                if (!slotOf.contains(name)) {
                    qsizetype valueStart = parsed.equals + 1;
                    while (valueStart < line.head.size() && isBlank(line.head.at(valueStart)))
                        ++valueStart;
                    Slot slot;
                    slot.from = line.start + line.headOffset + valueStart;
                    slot.to = line.contentEnd;
                    slot.kept = slot.from - line.start;
                    slotOf.insert(name, targets.size());
                    targets.append(std::move(slot));
                }
                insertAt = line.end;
                insertNeedsBreak = !line.hasBreak();
            }
            return true;
        });
        if (!read)
            return BatchPlan::ReadError;
    }
    if (lineBreak.isEmpty())
        lineBreak = defaultLineBreak();
    const QByteArray header = '[' + section.toUtf8() + ']';
    if (!sectionFound && !readsBackAs(header, LineKind::Section, section))
        return BatchPlan::Replay;

    const qsizetype fileSlots = targets.size();
    for (const auto &[key, value] : entries) {
        const QByteArray keyBytes = key.toUtf8();
        const QByteArray valueBytes = oneLineUtf8(value);
        if (!readsBackAs(keyBytes + '=', LineKind::Key, key) || valueBytes.size() >= PlainLength)
            return BatchPlan::Replay;
        const QString name = fold(key);
        const auto found = slotOf.constFind(name);
        if (found == slotOf.constEnd()) {
            Slot slot;
            slot.key = keyBytes;
            slot.kept = keyBytes.size() + 1;
            slot.value = valueBytes;
            slot.written = true;
            slotOf.insert(name, targets.size());
            targets.append(std::move(slot));
            continue;
        }
        Slot &slot = targets[*found];
        if (slot.written) {
            // A rewrite keeps the blanks that the value written before began with.
            if (slot.kept + slot.value.size() >= 2 * PlainLength)
                return BatchPlan::Replay;
            qsizetype blanks = 0;
            while (blanks < slot.value.size() && isBlank(slot.value.at(blanks)))
                ++blanks;
            slot.keptBlanks += slot.value.left(blanks);
            slot.kept += blanks;
        }
        slot.value = valueBytes;
        slot.written = true;
    }

    for (qsizetype i = 0; i < fileSlots; ++i) {
        const Slot &slot = targets.at(i);
        if (slot.written)
            edits.append(Edit{slot.from, slot.to, slot.keptBlanks + slot.value});
    }
    QByteArray added;
    for (qsizetype i = fileSlots; i < targets.size(); ++i) {
        const Slot &slot = targets.at(i);
        added += slot.key + '=' + slot.keptBlanks + slot.value + lineBreak;
    }
    if (sectionFound) {
        if (!added.isEmpty())
            edits.append(Edit{insertAt, insertAt, (insertNeedsBreak ? lineBreak : QByteArray()) + added});
    } else {
        const qint64 size = exists ? old.size() : 0;
        const QByteArray breakFirst = size > 0 && !endsWithBreak ? lineBreak : QByteArray();
        edits.append(Edit{size, size, breakFirst + header + lineBreak + added});
    }
    return BatchPlan::Planned;
}

// Writes the old file with edits (in file order, not overlapping) applied
// beside it and renames that over it; on failure the old file stays.
bool replaceFile(const QString &path, QFile &old, bool exists, const QList<Edit> &edits, bool failing)
{
    QSaveFile out(path);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    bool ok = true;
    qint64 pos = 0;
    for (const Edit &edit : edits) {
        if (exists)
            ok = ok && copyRange(old, out, pos, edit.from);
        ok = ok && out.write(edit.text) == edit.text.size();
        pos = edit.to;
    }
    if (exists)
        ok = ok && copyRange(old, out, pos, -1);
    if (!ok || failing) {
        out.cancelWriting(); // the temporary file goes, the old file stays
        return false;
    }
    old.close();
    return out.commit();
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path) {}

void IniFile::setWriteFailureForTesting(WriteFailure failure)
{
    QMutexLocker lock(&failureMutex);
    writeFailure = std::move(failure);
}

void IniFile::load() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_values.clear();

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileBytes)
        return;
    // Only the first section of a name counts, and its first entry of a key.
    QHash<QString, bool> sectionsSeen;
    QString current;
    bool inFirstOfName = false;
    scanLines(file, std::numeric_limits<qint64>::max(), [&](const Line &line) {
        const ParsedLine parsed = parseLine(line.head);
        if (parsed.kind == LineKind::Section) {
            current = fold(parsed.name);
            inFirstOfName = !sectionsSeen.contains(current);
            sectionsSeen.insert(current, true);
        } else if (parsed.kind == LineKind::Key && inFirstOfName) {
            const QString k = current + QChar(0) + fold(parsed.name);
            if (!m_values.contains(k))
                m_values.insert(k, parsed.value);
        }
        return true;
    });
}

const QString *IniFile::find(const QString &section, const QString &key) const
{
    load();
    const auto it = m_values.constFind(lookupKey(section, key));
    return it == m_values.constEnd() ? nullptr : &it.value();
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const QString *value = find(section, key);
    if (!value)
        return def;
    qsizetype length = std::min(value->size(), MaxTextLength);
    // Never keep half of a character that needs two UTF-16 units.
    if (length < value->size() && length > 0 && value->at(length - 1).isHighSurrogate())
        --length;
    return value->left(length);
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const QString *value = find(section, key);
    if (!value)
        return def;
    return parseIniInteger(*value).value_or(def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? u"1"_s : u"0"_s);
}

bool IniFile::fail()
{
    m_error = unableToWriteText(m_path);
    return false;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    m_error.clear();
    m_loaded = false;

    QFile old(m_path);
    const bool exists = QFileInfo::exists(m_path);
    // An unreadable or oversized file would lose what was not read.
    if (exists && (!old.open(QIODevice::ReadOnly) || old.size() > MaxFileBytes))
        return fail();
    Edit edit;
    if (!planWrite(old, exists, section, key, oneLineUtf8(value), edit))
        return fail();
    if (!replaceFile(m_path, old, exists, {edit}, writeShouldFail(section, key)))
        return fail();
    return true;
}

bool IniFile::writeStrings(const QString &section, const QList<std::pair<QString, QString>> &entries)
{
    m_error.clear();
    m_loaded = false;
    if (entries.isEmpty())
        return true;

    QFile old(m_path);
    const bool exists = QFileInfo::exists(m_path);
    if (exists && (!old.open(QIODevice::ReadOnly) || old.size() > MaxFileBytes))
        return fail();
    QList<Edit> edits;
    const BatchPlan plan = planBatch(old, exists, section, entries, edits);
    if (plan == BatchPlan::ReadError)
        return fail();
    if (plan == BatchPlan::Replay) {
        QByteArray bytes;
        if (exists) {
            if (!old.seek(0))
                return fail();
            bytes = old.readAll();
            if (old.error() != QFileDevice::NoError)
                return fail();
        }
        bool present = exists;
        for (const auto &[key, value] : entries) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            Edit edit;
            if (!planWrite(buffer, present, section, key, oneLineUtf8(value), edit))
                return fail();
            buffer.close();
            bytes.replace(edit.from, edit.to - edit.from, edit.text);
            present = true;
        }
        edits = {Edit{0, exists ? old.size() : 0, bytes}};
    }
    const bool failing = std::any_of(entries.cbegin(), entries.cend(),
                                     [&](const auto &entry) { return writeShouldFail(section, entry.first); });
    if (!replaceFile(m_path, old, exists, edits, failing))
        return fail();
    return true;
}

std::optional<int> parseIniInteger(QStringView text)
{
    if (text.size() >= 3 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X')) {
        quint64 value = 0;
        for (const QChar c : text.mid(2)) {
            const int digit = c >= u'0' && c <= u'9'   ? c.unicode() - u'0'
                              : c >= u'a' && c <= u'f' ? c.unicode() - u'a' + 10
                              : c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                                                       : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + quint64(digit);
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        return static_cast<int>(static_cast<quint32>(value));
    }
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.at(0) == u'+' || text.at(0) == u'-')) {
        negative = text.at(0) == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    const qint64 limit = negative ? qint64(std::numeric_limits<int>::max()) + 1 : std::numeric_limits<int>::max();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

QString unableToWriteText(const QString &path)
{
    return u"Unable to write to %1"_s.arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

} // namespace vestrel
