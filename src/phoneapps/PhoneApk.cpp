#include "phoneapps/PhoneApk.h"

#include "adb/AdbCommands.h"
#include "apk/ApkPieces.h"
#include "apk/Badging.h"
#include "apk/IconCache.h"
#include "common/Shutdown.h"
#include "runner/ConsoleRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// What adb pull may print about its work.
constexpr qint64 PullOutputBytes = 64 * 1024;
constexpr int PullTimeoutMs = 10 * 60 * 1000;

ByteRange blocksOf(const ByteRange &range, qint64 fileSize)
{
    const qint64 first = range.offset / ReadBlock;
    const qint64 end = std::min((range.end() + ReadBlock - 1) / ReadBlock * ReadBlock, fileSize);
    return {first * ReadBlock, end - first * ReadBlock};
}

PhoneAppInfo unreadable(const QString &reason)
{
    PhoneAppInfo info;
    info.outcome = PhoneAppInfo::Outcome::Unreadable;
    info.reason = reason;
    return info;
}

PhoneAppInfo failed(const QString &reason)
{
    PhoneAppInfo info;
    info.outcome = PhoneAppInfo::Outcome::Failed;
    info.reason = reason;
    return info;
}

} // namespace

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

Command statCommand(const QString &serial, const QStringList &paths)
{
    return phoneShellCommand(serial, PhoneShell::ExecOut,
                             {{QStringList{u"stat"_s, u"-c"_s, u"%s %Y %n"_s} + paths, true}});
}

namespace {

QList<FileRange> rangesOf(const QString &path, qint64 fileSize, const QList<ByteRange> &ranges)
{
    QList<FileRange> reads;
    reads.reserve(ranges.size());
    for (const ByteRange &range : ranges)
        reads.append({path, fileSize, range});
    return reads;
}

qint64 outputBytes(const QList<FileRange> &reads)
{
    qint64 bytes = 0;
    for (const FileRange &read : reads)
        bytes += blocksOf(read.range, read.fileSize).length;
    return bytes;
}

} // namespace

Command rangesCommand(const QString &serial, const QList<FileRange> &reads)
{
    QList<ShellStep> steps;
    for (const FileRange &read : reads) {
        const qint64 first = read.range.offset / ReadBlock;
        const qint64 count = (read.range.end() + ReadBlock - 1) / ReadBlock - first;
        // Joined, not formatted: a path may hold "%1".
        steps.append({{u"dd"_s, u"if="_s + read.path, u"bs="_s + QString::number(ReadBlock),
                       u"skip="_s + QString::number(first), u"count="_s + QString::number(count)},
                      true});
    }
    return phoneShellCommand(serial, PhoneShell::ExecOut, steps);
}

Command rangesCommand(const QString &serial, const QString &path, const QList<ByteRange> &ranges)
{
    return rangesCommand(serial, rangesOf(path, 0, ranges));
}

Command pullCommand(const QString &serial, const QString &path, const QString &localPath)
{
    return adbCommand(serial, {u"pull"_s, path, localPath});
}

Command pullCommand(const QString &serial, const QStringList &paths, const QString &localFolder)
{
    return adbCommand(serial, QStringList{u"pull"_s} + paths + QStringList{localFolder});
}

std::optional<QList<QByteArray>> splitRanges(const QByteArray &output, const QList<FileRange> &reads)
{
    QList<QByteArray> pieces;
    qint64 at = 0;
    for (const FileRange &read : reads) {
        const ByteRange &range = read.range;
        const ByteRange blocks = blocksOf(range, read.fileSize);
        if (range.offset < 0 || range.end() > read.fileSize || output.size() - at < blocks.length)
            return std::nullopt;
        pieces.append(output.sliced(at + range.offset - blocks.offset, range.length));
        at += blocks.length;
    }
    if (at != output.size())
        return std::nullopt;
    return pieces;
}

std::optional<QList<QByteArray>> splitRanges(const QByteArray &output, const QList<ByteRange> &ranges, qint64 fileSize)
{
    return splitRanges(output, rangesOf(QString(), fileSize, ranges));
}

std::optional<QList<QByteArray>> fetchRanges(const QString &serial, const QList<FileRange> &reads, int timeoutMs,
                                             qint64 *fetched)
{
    const BytesResult result = RunForBytes(rangesCommand(serial, reads), outputBytes(reads), timeoutMs);
    if (fetched)
        *fetched = result.out.size();
    if (!result.finished)
        return std::nullopt;
    return splitRanges(result.out, reads);
}

std::optional<QList<QByteArray>> fetchRanges(const QString &serial, const QString &path, qint64 size,
                                             const QList<ByteRange> &ranges)
{
    return fetchRanges(serial, rangesOf(path, size, ranges), PhoneCommandTimeoutMs);
}

PhoneApkReader::PhoneApkReader(const QString &serial, const QString &workDir, const QLocale &locale,
                               MemoryBudget *budget)
    : m_serial(serial), m_workDir(workDir), m_locale(locale), m_budget(budget)
{
}

PhoneApkReader::~PhoneApkReader()
{
    {
        const std::lock_guard lock(m_aheadMutex);
        m_stopAhead = true;
    }
    m_aheadChanged.notify_all();
    if (m_ahead.joinable())
        m_ahead.join();
}

void PhoneApkReader::readAhead(const QList<std::pair<QString, qint64>> &apks)
{
    QList<FileRange> ends;
    for (const auto &[path, size] : apks) {
        if (size > 0)
            ends.append({path, size, archiveEndRange(size)});
    }
    if (ends.size() < 2 || m_ahead.joinable())
        return; // one APK is read alone, as ever
    {
        const std::lock_guard lock(m_aheadMutex);
        for (const FileRange &end : std::as_const(ends))
            m_pending.insert(end.path);
    }
    m_ahead = std::thread([this, ends] {
        for (qsizetype first = 0; first < ends.size(); first += ApksAhead)
            fetchAhead(ends.mid(first, ApksAhead));
    });
}

void PhoneApkReader::fetchAhead(const QList<FileRange> &ends)
{
    QHash<QString, QList<Fetched>> fetched;
    const auto stopping = [this] {
        const std::lock_guard lock(m_aheadMutex);
        return m_stopAhead || shutdownRequested();
    };
    {
        // Not too far ahead of the readers: what they have not taken yet is bounded.
        std::unique_lock lock(m_aheadMutex);
        m_aheadChanged.wait(lock, [this] { return m_stopAhead || m_aheadBytes <= MaxAheadBytes; });
    }
    // A command that fails or stalls leaves its APKs to read those pieces themselves.
    const auto got = stopping() ? std::nullopt : fetch(ends, AheadTimeoutMs);
    QList<FileRange> records;
    qint64 recordBytes = 0;
    for (qsizetype i = 0; got && i < ends.size(); ++i) {
        const FileRange &end = ends.at(i);
        fetched[end.path].append({{end.range}, {got->at(i)}});
        // The directory, where the end holds it whole.
        const RangeReader endOnly = [&](const QList<ByteRange> &ranges) -> std::optional<QList<QByteArray>> {
            if (ranges.size() == 1 && ranges.constFirst() == end.range)
                return QList<QByteArray>{got->at(i)};
            return std::nullopt;
        };
        bool noData = false;
        QString reason;
        const auto entries = readZipDirectory(endOnly, end.fileSize, &noData, &reason);
        if (!entries)
            continue;
        const QList<ByteRange> ranges = manifestRecordRanges(*entries, end.fileSize);
        qint64 bytes = 0;
        for (const ByteRange &range : ranges)
            bytes += range.length;
        if (ranges.isEmpty() || recordBytes + bytes > MaxAheadBytes / 4)
            continue; // a large resource table is read by its own APK's read
        recordBytes += bytes;
        for (const ByteRange &range : ranges)
            records.append({end.path, end.fileSize, range});
    }
    if (!records.isEmpty() && !stopping()) {
        if (const auto pieces = fetch(records, AheadTimeoutMs)) {
            QHash<QString, Fetched> byPath;
            for (qsizetype k = 0; k < records.size(); ++k) {
                Fetched &one = byPath[records.at(k).path];
                one.ranges.append(records.at(k).range);
                one.bytes.append(pieces->at(k));
            }
            for (auto it = byPath.cbegin(); it != byPath.cend(); ++it)
                fetched[it.key()].append(*it);
        }
    }
    const std::lock_guard lock(m_aheadMutex);
    for (const FileRange &end : ends) {
        m_pending.remove(end.path);
        for (const Fetched &one : fetched.value(end.path)) {
            m_aheadBytes += one.size();
            m_fetched[end.path].append(one);
        }
    }
    m_aheadChanged.notify_all();
}

PhoneAppInfo PhoneApkReader::read(const QString &path, qint64 size)
{
    // Whatever was fetched ahead for it and not taken is of no further use.
    const auto dropAhead = qScopeGuard([&] {
        const std::lock_guard lock(m_aheadMutex);
        for (const Fetched &one : m_fetched.take(path))
            m_aheadBytes -= one.size();
        m_aheadChanged.notify_all();
    });
    const RangeReader reader = [&](const QList<ByteRange> &ranges) { return readRanges(path, size, ranges); };
    const ApkPiecesResult pieces = readApkPieces(reader, size, MaxApkReadBytes, m_budget, m_locale);
    switch (pieces.outcome) {
    case ApkPiecesResult::Outcome::Read:
        return named(pieces.facts, pieces.icon);
    case ApkPiecesResult::Outcome::Unreadable:
        return unreadable(pieces.reason);
    case ApkPiecesResult::Outcome::NoData:
        break;
    }
    if (size > MaxPullBytes)
        return failed(u"ranged reads failed and the file is too large to pull"_s);
    return pulled(path, size);
}

PhoneAppInfo PhoneApkReader::named(const ApkFacts &facts, const QByteArray &icon) const
{
    PhoneAppInfo info;
    info.outcome = PhoneAppInfo::Outcome::Named;
    info.label = localizedLabel(facts, m_locale);
    info.icon = icon;
    return info;
}

std::optional<QList<QByteArray>> PhoneApkReader::readRanges(const QString &path, qint64 size,
                                                            const QList<ByteRange> &ranges)
{
    {
        std::unique_lock lock(m_aheadMutex);
        m_aheadChanged.wait(lock, [&] { return !m_pending.contains(path); });
        const auto found = m_fetched.find(path);
        if (found != m_fetched.end()) {
            QList<Fetched> &pieces = *found;
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                if (pieces.at(i).ranges != ranges)
                    continue;
                const Fetched taken = pieces.takeAt(i);
                m_aheadBytes -= taken.size();
                if (pieces.isEmpty())
                    m_fetched.erase(found);
                m_aheadChanged.notify_all();
                return taken.bytes;
            }
        }
    }
    return fetch(rangesOf(path, size, ranges), PhoneCommandTimeoutMs);
}

std::optional<QList<QByteArray>> PhoneApkReader::fetch(const QList<FileRange> &reads, int timeoutMs)
{
    qint64 fetched = 0;
    std::optional<QList<QByteArray>> pieces = fetchRanges(m_serial, reads, timeoutMs, &fetched);
    m_bytesRead += fetched;
    return pieces;
}

PhoneAppInfo PhoneApkReader::pulled(const QString &path, qint64 size)
{
    const QString local = scratchFile(u".apk"_s);
    const BytesResult result = RunForBytes(pullCommand(m_serial, path, local), PullOutputBytes, PullTimeoutMs);
    const qint64 got = QFileInfo(local).size();
    m_bytesRead += got;
    PhoneAppInfo info = failed(u"adb pull failed"_s);
    if (result.finished && result.exitCode == 0 && got == size) {
        // Read as the phone's own copy is: the same bounds and the same budget.
        const ApkPiecesResult apk = readApkPieces(fileRangeReader(local), got, MaxApkReadBytes, m_budget, m_locale);
        if (apk.outcome == ApkPiecesResult::Outcome::Read)
            info = named(apk.facts, apk.icon);
        else
            info = unreadable(apk.reason);
    }
    QFile::remove(local);
    return info;
}

QString PhoneApkReader::scratchFile(const QString &suffix)
{
    return m_workDir + u"/piece-"_s + QString::number(m_scratchCounter++) + suffix;
}

} // namespace vestrel
