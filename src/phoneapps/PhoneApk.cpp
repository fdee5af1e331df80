#include "phoneapps/PhoneApk.h"

#include "adb/AdbCommands.h"
#include "apk/ApkFile.h"
#include "apk/ApkPieces.h"
#include "apk/Badging.h"
#include "apk/IconCache.h"
#include "common/Shutdown.h"
#include "runner/ConsoleRunner.h"

#include <QFile>
#include <QFileInfo>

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

PhoneApkReader::PhoneApkReader(const QString &serial, const QString &workDir, const QLocale &locale)
    : m_serial(serial), m_workDir(workDir), m_locale(locale)
{
}

PhoneApkReader::~PhoneApkReader()
{
    {
        const std::lock_guard lock(m_aheadMutex);
        m_stopAhead = true;
    }
    if (m_ahead.joinable())
        m_ahead.join();
}

void PhoneApkReader::readEndsAhead(const QList<std::pair<QString, qint64>> &apks)
{
    QList<FileRange> ends;
    for (const auto &[path, size] : apks) {
        if (size > 0)
            ends.append({path, size, archiveEndRange(size)});
    }
    if (ends.size() < 2 || m_ahead.joinable())
        return; // one APK's end is read with it, as ever
    {
        const std::lock_guard lock(m_aheadMutex);
        for (const FileRange &end : std::as_const(ends))
            m_endsPending.insert(end.path);
    }
    m_ahead = std::thread([this, ends] {
        for (qsizetype first = 0; first < ends.size(); first += EndsPerCommand) {
            const QList<FileRange> batch = ends.mid(first, EndsPerCommand);
            bool stop = false;
            {
                const std::lock_guard lock(m_aheadMutex);
                stop = m_stopAhead || shutdownRequested();
            }
            // A batch that fails or stalls leaves each of its APKs to read its own end.
            const auto got = stop ? std::nullopt : fetch(batch, EndsAheadTimeoutMs);
            const std::lock_guard lock(m_aheadMutex);
            for (qsizetype i = 0; i < batch.size(); ++i) {
                m_endsPending.remove(batch.at(i).path);
                if (got)
                    m_endsAhead.insert(batch.at(i).path, {batch.at(i).fileSize, got->at(i)});
            }
            m_aheadChanged.notify_all();
        }
    });
}

PhoneAppInfo PhoneApkReader::read(const QString &path, qint64 size)
{
    const RangeReader reader = [&](const QList<ByteRange> &ranges) { return readRanges(path, size, ranges); };
    const ApkPiecesResult pieces = readApkPieces(reader, size);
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
    if (ranges.size() == 1 && ranges.constFirst() == archiveEndRange(size)) {
        std::unique_lock lock(m_aheadMutex);
        m_aheadChanged.wait(lock, [&] { return !m_endsPending.contains(path); });
        if (const auto ahead = m_endsAhead.constFind(path); ahead != m_endsAhead.cend() && ahead->first == size) {
            const QByteArray end = ahead->second;
            m_endsAhead.erase(ahead);
            return QList<QByteArray>{end};
        }
    }
    return fetch(rangesOf(path, size, ranges), PhoneCommandTimeoutMs);
}

std::optional<QList<QByteArray>> PhoneApkReader::fetch(const QList<FileRange> &reads, int timeoutMs)
{
    const BytesResult result = RunForBytes(rangesCommand(m_serial, reads), outputBytes(reads), timeoutMs);
    m_bytesRead += result.out.size();
    if (!result.finished)
        return std::nullopt;
    return splitRanges(result.out, reads);
}

PhoneAppInfo PhoneApkReader::pulled(const QString &path, qint64 size)
{
    const QString local = scratchFile(u".apk"_s);
    const BytesResult result = RunForBytes(pullCommand(m_serial, path, local), PullOutputBytes, PullTimeoutMs);
    const qint64 got = QFileInfo(local).size();
    m_bytesRead += got;
    PhoneAppInfo info = failed(u"adb pull failed"_s);
    if (result.finished && result.exitCode == 0 && got == size) {
        if (const ApkRead apk = readApkFile(local); apk.ok()) {
            QByteArray icon;
            readIconPng(local, apk.badging.iconPath, &icon);
            info = named(apk.facts, icon);
        } else {
            info = unreadable(apk.error);
        }
    }
    QFile::remove(local);
    return info;
}

QString PhoneApkReader::scratchFile(const QString &suffix)
{
    return m_workDir + u"/piece-"_s + QString::number(m_scratchCounter++) + suffix;
}

} // namespace vestrel
