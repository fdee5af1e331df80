/*
 * Finds the label and icon of an application from its APK on the phone, normally without copying
 * the whole file. fromPieces() reads the archive's end, then its directory, then the few entries
 * needed, and wraps those in a small local archive for aapt. Every such read goes through
 * readRanges(), which lets dd on the phone deliver whole blocks and cuts the wanted bytes out.
 * Only when that transport fails does read() fall back to pulled(), which copies the complete
 * file.
 */
#include "device/PhoneApk.h"

#include "catalogue/Badging.h"
#include "catalogue/IconCache.h"
#include "device/Devices.h"
#include "runner/ConsoleRunner.h"
#include "runner/TextBuffer.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Local headers may carry a longer extra field than the central ones (zipalign
// pads there); this much more is fetched with each record so that one read
// nearly always suffices.
constexpr qint64 RecordSlack = 256;
// The first look at the archive's end: enough for the end record and, in most
// APKs, the whole central directory.
constexpr qint64 FirstTail = 8 * ReadBlock;
// What adb pull may print about its work.
constexpr qint64 PullOutputBytes = 64 * 1024;
// Much longer than a ranged read needs, since a pull copies the whole file.
constexpr int PullTimeoutMs = 10 * 60 * 1000;

Command adbCommand(const QString &serial, const QStringList &args)
{
    const QStringList all = serialArgs(serial) + args;
    return Command{u"adb"_s, all, u"adb "_s + all.join(u' ')};
}

// Widens a range to whole blocks, cut at the file's end. With blocks of 100 bytes, offset 250 and
// length 100 in a file of 380 give offset 200 and length 180.
ByteRange blocksOf(const ByteRange &range, qint64 fileSize)
{
    const qint64 first = range.offset / ReadBlock;
    const qint64 end = std::min((range.end() + ReadBlock - 1) / ReadBlock * ReadBlock, fileSize);
    return {first * ReadBlock, end - first * ReadBlock};
}

// A range that starts beyond the end gets length 0, never a negative one.
ByteRange clipped(ByteRange range, qint64 fileSize)
{
    range.length = std::max<qint64>(0, std::min(range.end(), fileSize) - range.offset);
    return range;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// For a file whose content gives no name, for example one without a manifest or with a damaged
// directory.
PhoneAppInfo unreadable(const QString &reason)
{
    PhoneAppInfo info;
    info.outcome = PhoneAppInfo::Outcome::Unreadable;
    info.reason = reason;
    return info;
}

// For bytes that could not be fetched, which says nothing about the file itself.
PhoneAppInfo failed(const QString &reason)
{
    PhoneAppInfo info;
    info.outcome = PhoneAppInfo::Outcome::Failed;
    info.reason = reason;
    return info;
}

} // namespace

// Expects size, modification time and path, separated by single blanks. Only the first two blanks
// split, so "1234 1700000000 /data/a b.apk" keeps the blank in its path. Lines without two leading
// numbers are skipped, and a repeated path keeps its last entry.
QHash<QString, PhoneFileStat> parseStatLines(const QStringList &lines)
{
    QHash<QString, PhoneFileStat> stats;
    for (const QString &line : lines) {
        const qsizetype first = line.indexOf(u' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(u' ', first + 1);
        if (second < 0 || second + 1 >= line.size())
            continue;
        bool sizeOk = false;
        bool timeOk = false;
        const qint64 size = QStringView(line).first(first).toLongLong(&sizeOk);
        const qint64 mtime = QStringView(line).sliced(first + 1, second - first - 1).toLongLong(&timeOk);
        if (sizeOk && timeOk && size >= 0)
            stats.insert(line.sliced(second + 1), PhoneFileStat{size, mtime});
    }
    return stats;
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added and the text reopened: it's becomes 'it'\''s'.
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

// One call covers all paths. The complaint about a missing file goes to /dev/null, so that file is
// simply absent from the parsed result.
Command statCommand(const QString &serial, const QStringList &paths)
{
    QString script = u"stat -c '%s %Y %n'"_s;
    for (const QString &path : paths)
        script += u' ' + shellQuoted(path);
    script += u" 2>/dev/null"_s;
    return adbCommand(serial, {u"exec-out"_s, script});
}

// Rounds each range to blocks just as blocksOf() does, and splitRanges() depends on the two
// agreeing. No cut at the file's end is needed, since dd stops there. The reads run one after the
// other, so their output arrives joined in the order of the ranges; dd's own statistics are
// discarded to keep them out of the data.
Command rangesCommand(const QString &serial, const QString &path, const QList<ByteRange> &ranges)
{
    QStringList reads;
    for (const ByteRange &range : ranges) {
        const qint64 first = range.offset / ReadBlock;
        const qint64 count = (range.end() + ReadBlock - 1) / ReadBlock - first;
        reads << u"dd if=%1 bs=%2 skip=%3 count=%4 2>/dev/null"_s.arg(shellQuoted(path))
                     .arg(ReadBlock)
                     .arg(first)
                     .arg(count);
    }
    return adbCommand(serial, {u"exec-out"_s, reads.join(u"; "_s)});
}

Command pullCommand(const QString &serial, const QString &path, const QString &localPath)
{
    return adbCommand(serial, {u"pull"_s, path, localPath});
}

// Cuts the joined dd output back into the requested ranges. The output carries no markers, so
// positions follow from the block sizes alone and the total must match to the byte.
std::optional<QList<QByteArray>> splitRanges(const QByteArray &output, const QList<ByteRange> &ranges, qint64 fileSize)
{
    QList<QByteArray> pieces;
    qint64 at = 0;
    for (const ByteRange &range : ranges) {
        const ByteRange blocks = blocksOf(range, fileSize);
        if (range.end() > fileSize || output.size() - at < blocks.length)
            return std::nullopt;
        // Skips the bytes between block start and range start: for offset 250 in blocks of 100 the
        // piece begins 50 bytes into its blocks.
        pieces.append(output.sliced(at + range.offset - blocks.offset, range.length));
        at += blocks.length;
    }
    // Surplus bytes mean that the output is not what was asked for, so the pieces cut so far are
    // dropped too.
    if (at != output.size())
        return std::nullopt;
    return pieces;
}

PhoneApkReader::PhoneApkReader(const QString &serial, const QString &workDir, const QLocale &locale)
    : m_serial(serial), m_workDir(workDir), m_locale(locale)
{
}

// A result reached with the transport intact is final, even if it is Unreadable. A transport
// failure leads to a full pull, provided the file is within MaxPullBytes.
PhoneAppInfo PhoneApkReader::read(const QString &path, qint64 size)
{
    if (size <= 0)
        return unreadable(u"empty file"_s);
    bool transportFailed = false;
    PhoneAppInfo info = fromPieces(path, size, &transportFailed);
    if (!transportFailed)
        return info;
    if (size > MaxPullBytes)
        return failed(u"ranged reads failed and the file is too large to pull"_s);
    return pulled(path, size);
}

std::optional<QList<QByteArray>> PhoneApkReader::readRanges(const QString &path, qint64 size,
                                                            const QList<ByteRange> &ranges)
{
    qint64 expected = 0;
    for (const ByteRange &range : ranges)
        expected += blocksOf(range, size).length;
    const BytesResult result = RunForBytes(rangesCommand(m_serial, path, ranges), expected, PhoneCommandTimeoutMs);
    // Counted before the checks, so traffic of failed reads is included.
    m_bytesRead += result.out.size();
    if (!result.finished)
        return std::nullopt;
    // The exit code is not consulted; the exact length check decides whether the data is complete.
    return splitRanges(result.out, ranges, size);
}

// Sets transportFailed only when the phone's data did not arrive. Findings about the content leave
// it false, which keeps read() from pulling the file.
PhoneAppInfo PhoneApkReader::fromPieces(const QString &path, qint64 size, bool *transportFailed)
{
    *transportFailed = false;
    // The end record, and with luck the directory before it.
    qint64 tailLength = std::min(size, FirstTail);
    auto tail = readRanges(path, size, {{size - tailLength, tailLength}});
    if (!tail) {
        *transportFailed = true;
        return failed(u"the phone gave no data"_s);
    }
    auto directory = findCentralDirectory(tail->constFirst(), size);
    // Pointless when the first tail already covered the whole file or the full search distance.
    // The longer tail is read anew, and tailLength must follow it because the directory's position
    // in the tail is computed from it.
    if (!directory && tailLength < std::min(size, MaxEndSearch)) {
        // An archive comment can push the end record further back.
        tailLength = std::min(size, MaxEndSearch);
        tail = readRanges(path, size, {{size - tailLength, tailLength}});
        if (!tail) {
            *transportFailed = true;
            return failed(u"the phone gave no data"_s);
        }
        directory = findCentralDirectory(tail->constFirst(), size);
    }
    if (!directory)
        return unreadable(u"no ZIP archive"_s);

    QByteArray directoryBytes;
    const qint64 tailStart = size - tailLength;
    // Directory offsets count from the start of the file. With size 100000 and a tail of 30000, a
    // directory at 75000 starts at byte 5000 of the tail. One that starts before the tail is read
    // whole in a separate call.
    if (directory->range.offset >= tailStart) {
        directoryBytes = tail->constFirst().sliced(directory->range.offset - tailStart, directory->range.length);
    } else if (directory->range.length > MaxPieceBytes) {
        return unreadable(u"the archive's directory is too large"_s);
    } else {
        const auto read = readRanges(path, size, {directory->range});
        if (!read) {
            *transportFailed = true;
            return failed(u"the phone gave no data"_s);
        }
        directoryBytes = read->constFirst();
    }
    const auto entries = readCentralDirectory(directoryBytes, directory->entries);
    if (!entries)
        return unreadable(u"damaged ZIP directory"_s);

    // The manifest and the resource table that resolves its label and icon.
    QList<ZipEntry> wanted;
    // Names of all entries, not just the wanted ones, because the icon is chosen among them later.
    QStringList names;
    names.reserve(entries->size());
    for (const ZipEntry &entry : *entries) {
        names.append(entry.name);
        if (entry.name == u"AndroidManifest.xml" || entry.name == u"resources.arsc")
            wanted.append(entry);
    }
    // The resource table may be missing, the manifest may not.
    if (wanted.isEmpty() || std::none_of(wanted.cbegin(), wanted.cend(),
                                         [](const ZipEntry &entry) { return entry.name == u"AndroidManifest.xml"; }))
        return unreadable(u"no manifest"_s);
    for (const ZipEntry &entry : std::as_const(wanted)) {
        if (entry.compressedSize > MaxPieceBytes)
            return unreadable(u"%1 is too large"_s.arg(entry.name));
    }
    const auto records = readRecords(path, size, wanted, transportFailed);
    if (!records)
        return *transportFailed ? failed(u"the phone gave no data"_s) : unreadable(u"damaged ZIP entry"_s);
    QList<std::pair<ZipEntry, QByteArray>> pieces;
    // readRecords() keeps the order of its entries, so index i pairs an entry with its bytes.
    for (qsizetype i = 0; i < wanted.size(); ++i)
        pieces.append({wanted.at(i), records->at(i)});

    PhoneAppInfo info;
    QString iconPath;
    const QString local = scratchFile(u".apk"_s);
    // badging() runs only if the archive was written completely. The scratch file is removed
    // before the result is judged, so both outcomes leave none behind.
    const bool read = writeFile(local, buildArchive(pieces)) && badging(local, &info.label, &iconPath);
    QFile::remove(local);
    if (!read)
        return unreadable(u"aapt cannot read the manifest"_s);
    // The name is settled from here on; whatever goes wrong with the icon still returns Named,
    // just without a picture.
    info.outcome = PhoneAppInfo::Outcome::Named;

    // The icon, chosen among all the archive's entries as for a local APK.
    const QString iconEntry = chooseIconEntry(names, iconPath);
    const auto found = std::find_if(entries->cbegin(), entries->cend(),
                                    [&iconEntry](const ZipEntry &entry) { return entry.name == iconEntry; });
    if (iconEntry.isEmpty() || found == entries->cend() || found->compressedSize > MaxIconEntryBytes)
        return info;
    // A separate flag, so that a lost icon read does not set transportFailed and make read() pull
    // the whole file for an application already named.
    bool iconUnread = false;
    const auto iconRecord = readRecords(path, size, {*found}, &iconUnread);
    if (!iconRecord)
        return info;
    const QString iconArchive = scratchFile(u".apk"_s);
    if (writeFile(iconArchive, buildArchive({{*found, iconRecord->constFirst()}})))
        readIconPng(iconArchive, iconEntry, &info.icon);
    QFile::remove(iconArchive);
    return info;
}

// Returns each entry's local header and data, in the order given. On failure noData tells a silent
// phone (true) from records that do not fit the file (false).
std::optional<QList<QByteArray>> PhoneApkReader::readRecords(const QString &path, qint64 size,
                                                             const QList<ZipEntry> &entries, bool *noData)
{
    *noData = false;
    QList<ByteRange> ranges;
    for (const ZipEntry &entry : entries) {
        // The exact length is known only from the local header, so the request is an estimate plus
        // slack. It is clipped because splitRanges() rejects a range that passes the file's end.
        const ByteRange range = clipped(entry.likelyRecord(RecordSlack), size);
        if (range.length <= 0)
            return std::nullopt;
        ranges.append(range);
    }
    auto records = readRanges(path, size, ranges);
    if (!records) {
        *noData = true;
        return std::nullopt;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QByteArray &record = (*records)[i];
        const qint64 length = localRecordLength(record, entries.at(i));
        // Checked before the second read, which would otherwise be asked for bytes beyond the
        // file.
        if (length < 0 || entries.at(i).localOffset + length > size)
            return std::nullopt;
        // With 1000 bytes fetched and a true length of 1300, the remaining 300 are read from
        // localOffset + 1000.
        if (length > record.size()) {
            // A local extra field longer than the slack: the rest in one more read.
            const auto rest =
                readRanges(path, size, {{entries.at(i).localOffset + record.size(), length - record.size()}});
            if (!rest) {
                *noData = true;
                return std::nullopt;
            }
            record += rest->constFirst();
        }
        // Drops the unused slack, which belongs to whatever follows in the file.
        record.truncate(length);
    }
    return records;
}

PhoneAppInfo PhoneApkReader::pulled(const QString &path, qint64 size)
{
    const QString local = scratchFile(u".apk"_s);
    const BytesResult result = RunForBytes(pullCommand(m_serial, path, local), PullOutputBytes, PullTimeoutMs);
    const qint64 got = QFileInfo(local).size();
    m_bytesRead += got;
    PhoneAppInfo info;
    // Comparing sizes catches a copy cut short as well as a file that changed since its size was
    // taken. A missing local file counts as size 0.
    if (!result.finished || result.exitCode != 0 || got != size) {
        info = failed(u"adb pull failed"_s);
    } else {
        QString iconPath;
        if (!badging(local, &info.label, &iconPath)) {
            info = unreadable(u"aapt cannot read the APK"_s);
        } else {
            info.outcome = PhoneAppInfo::Outcome::Named;
            // The icon is optional here too: its result is not checked and the outcome stays
            // Named.
            readIconPng(local, iconPath, &info.icon);
        }
    }
    QFile::remove(local);
    return info;
}

// Runs aapt on a local archive. The two output values are written only on success.
bool PhoneApkReader::badging(const QString &localPath, QString *label, QString *iconPath) const
{
    TextBuffer output;
    if (!RunDosInMemo(badgingCommand(localPath), output).started)
        return false;
    const QStringList lines = output.lines();
    // A started process alone proves nothing; output without a "package:" line means that the
    // manifest was not understood.
    if (std::none_of(lines.cbegin(), lines.cend(), [](const QString &line) { return line.startsWith(u"package:"); }))
        return false;
    *label = localizedLabel(lines, m_locale);
    *iconPath = parseBadging(lines).iconPath;
    return true;
}

QString PhoneApkReader::scratchFile(const QString &suffix)
{
    // The counter gives each scratch file of this reader a new name; the methods that create one
    // remove it themselves.
    return m_workDir + u"/piece-"_s + QString::number(m_scratchCounter++) + suffix;
}

} // namespace vestrel
