#include "settings/IniFile.h"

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

// Calls visit(line) for each line that starts before stopAt, until visit returns
// false. Returns false when the file could not be read.
template <typename Visit> bool scanLines(QFile &file, qint64 stopAt, Visit visit)
{
    qint64 pos = 0;
    while (pos < stopAt && !file.atEnd()) {
        Line line;
        line.start = pos;
        QByteArray piece = file.readLine(PieceSize);
        if (piece.isEmpty())
            return file.error() == QFileDevice::NoError;
        pos += piece.size();
        line.head = piece;
        bool complete = piece.endsWith('\n');
        bool crBeforeLf = piece.endsWith("\r\n");
        while (!complete && !file.atEnd()) {
            const bool lastEndedWithCr = piece.endsWith('\r');
            piece = file.readLine(PieceSize);
            if (piece.isEmpty()) {
                if (file.error() != QFileDevice::NoError)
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
    return file.error() == QFileDevice::NoError;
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
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Only the first section of a name counts, and its first entry of a key.
    QHash<QString, bool> sectionsSeen;
    QString current;
    bool inFirstOfName = false;
    scanLines(file, MaxReadBytes, [&](const Line &line) {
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

    QString oneLine = value;
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray valueBytes = oneLine.toUtf8();

    QFile old(m_path);
    const bool exists = QFileInfo::exists(m_path);
    if (exists && !old.open(QIODevice::ReadOnly))
        return fail(); // an unreadable file would lose its other lines

    // First pass: where the new text goes. Either the value of the key's line
    // is replaced, or a line is inserted after the last entry of the section,
    // or the section is appended at the end.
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
                    while (valueStart < line.head.size() &&
                           (line.head.at(valueStart) == ' ' || line.head.at(valueStart) == '\t'))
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
            return fail();
        if (!sectionFound)
            size = old.size();
    }
    if (lineBreak.isEmpty())
        lineBreak = defaultLineBreak();

    qint64 cutFrom = 0;
    qint64 cutTo = 0;
    QByteArray text;
    if (replaceFrom >= 0) {
        cutFrom = replaceFrom;
        cutTo = replaceTo;
        text = valueBytes;
    } else if (sectionFound) {
        cutFrom = cutTo = insertAt;
        if (insertNeedsBreak)
            text += lineBreak;
        text += key.toUtf8() + '=' + valueBytes + lineBreak;
    } else {
        cutFrom = cutTo = size;
        if (size > 0 && !endsWithBreak)
            text += lineBreak;
        text += '[' + section.toUtf8() + ']' + lineBreak + key.toUtf8() + '=' + valueBytes + lineBreak;
    }

    // Second pass: the new file, written beside the old one and renamed over it.
    QSaveFile out(m_path);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return fail();
    bool ok = true;
    if (exists)
        ok = copyRange(old, out, 0, cutFrom);
    ok = ok && out.write(text) == text.size();
    if (exists)
        ok = ok && copyRange(old, out, cutTo, -1);
    if (!ok || writeShouldFail(section, key)) {
        out.cancelWriting(); // the temporary file goes, the old file stays
        return fail();
    }
    old.close();
    if (!out.commit())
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
