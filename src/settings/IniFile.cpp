/*
 * Reads and writes single settings by way of IniDocument. Look-ups parse the file once and then
 * answer from m_document; write() drops that copy, reads the file afresh, applies the entries and
 * hands the result to writeFileAtomically(). A change made to the file from elsewhere is therefore
 * seen by look-ups only after this object's next write(). Numbers and booleans are stored as text,
 * which parseIniInteger() turns back.
 */
#include "settings/IniFile.h"

#include "common/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

QMutex failureMutex;
IniFile::WriteFailure writeFailure;

// The callback runs while failureMutex is held. It must not write through an IniFile or set a new
// callback itself, or it would wait for its own lock.
bool writeShouldFail(const QString &section, const QString &key)
{
    QMutexLocker lock(&failureMutex);
    return writeFailure && writeFailure(section, key);
}

// Whole files are read in pieces of this size.
constexpr qint64 PieceSize = 1024 * 1024;

// The file's bytes, empty for a missing file; nullopt when it cannot be read
// whole (a folder, a read error, more than MaxFileBytes).
std::optional<QByteArray> readWhole(const QString &path)
{
    // A missing file is an empty one and no error, so the first write can create it.
    if (!QFileInfo::exists(path))
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > IniFile::MaxFileBytes)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(file.size());
    for (;;) {
        const QByteArray piece = file.read(PieceSize);
        if (piece.isEmpty())
            break;
        bytes += piece;
        if (bytes.size() > IniFile::MaxFileBytes) // a file that grew, or a device without end
            return std::nullopt;
    }
    // read() returns nothing both at the end and on an error; only error() tells the two apart.
    // Without this check a write could put a cut-off file in place of the full one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path) {}

void IniFile::setWriteFailureForTesting(WriteFailure failure)
{
    QMutexLocker lock(&failureMutex);
    writeFailure = std::move(failure);
}

// An unreadable file is cached as empty as well and not tried again until write() drops the
// document. The reference returned is good only until then.
const IniDocument &IniFile::document() const
{
    if (!m_document) {
        // What cannot be read reads as an empty file: every value its default.
        const std::optional<QByteArray> bytes = readWhole(m_path);
        m_document = std::make_shared<const IniDocument>(bytes.value_or(QByteArray()));
    }
    return *m_document;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const std::optional<QString> value = document().value(section, key);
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
    const std::optional<QString> value = document().value(section, key);
    if (!value)
        return def;
    return parseIniInteger(*value).value_or(def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Text that is no integer, such as "true", gives def.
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
    return write(section, {{key, value}});
}

bool IniFile::writeStrings(const QString &section, const QList<std::pair<QString, QString>> &entries)
{
    // Nothing to store counts as success and leaves the file alone; write() would rewrite it, or
    // create a missing one.
    if (entries.isEmpty()) {
        m_error.clear();
        return true;
    }
    return write(section, entries);
}

bool IniFile::write(const QString &section, const QList<std::pair<QString, QString>> &entries)
{
    m_error.clear();
    // Dropped before anything can fail, so look-ups after a failed write read the disk again.
    m_document.reset();

    // A file not read whole would lose what was not read.
    const std::optional<QByteArray> old = readWhole(m_path);
    if (!old)
        return fail();
    IniDocument edited(*old);
    // Entries are applied in order, so the last one wins when a key occurs twice.
    for (const auto &[key, value] : entries)
        edited.set(section, key, value);
    const QByteArray bytes = edited.bytes();

    // A chosen failure stops the write before it replaces the file, as a full disk would.
    const bool failing = std::any_of(entries.cbegin(), entries.cend(),
                                     [&](const auto &entry) { return writeShouldFail(section, entry.first); });
    // A result of writeFileAtomically() that tests true means failure. The chosen failure is asked
    // first, so the file is not touched in that case.
    if (failing || writeFileAtomically(m_path, bytes))
        return fail();
    return true;
}

std::optional<int> parseIniInteger(QStringView text)
{
    // "0x" alone is too short for this branch and fails below at the x. So does "-0x1", because a
    // sign is accepted only before decimal digits.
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
            // Checked after each digit, so value never exceeds 32 bits before the next
            // multiplication and cannot overflow its 64 bits, however many digits follow.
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
    // Refuses empty text and a lone sign, which the loop below would let through as 0.
    if (i == text.size())
        return std::nullopt;
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    // Checking the limit at each digit also keeps long digit strings from overflowing value.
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
    // absoluteFilePath() completes a relative path from the current folder and does not need the
    // file to exist.
    return u"Unable to write to %1"_s.arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

} // namespace vestrel
