// Reading an APK piece by piece: the archive's directory, the records of the
// entries that hold label and icon, the small archive aapt reads them from, and
// the texts of the phone commands and their output.
#include "support/ApkFixtures.h"

#include "apk/ApkFile.h"
#include "apk/ApkPieces.h"
#include "apk/Badging.h"
#include "apk/IconCache.h"
#include "apk/ZipPieces.h"
#include "phoneapps/PhoneApk.h"
#include "phoneapps/TGetApp.h"
#include "runner/ConsoleRunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vestrel;
using test::ApkFixtures;

Q_DECLARE_METATYPE(QList<vestrel::ByteRange>)

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList badgingLines(const QString &path)
{
    TextBuffer output;
    RunDosInMemo(badgingCommand(path), output);
    return output.lines();
}

// Ranges cut out of bytes at hand, counted as a phone's would be.
RangeReader readerOf(const QByteArray &data, qint64 *bytesRead)
{
    return [&data, bytesRead](const QList<ByteRange> &ranges) -> std::optional<QList<QByteArray>> {
        QList<QByteArray> pieces;
        for (const ByteRange &range : ranges) {
            if (range.offset < 0 || range.end() > data.size())
                return std::nullopt;
            pieces.append(data.mid(range.offset, range.length));
            *bytesRead += range.length;
        }
        return pieces;
    };
}

// The APK with the central header of entry name repeated copies times, every
// copy naming the same local record.
QByteArray withDuplicates(const QByteArray &apk, const QString &name, int copies)
{
    const auto where = findCentralDirectory(apk.right(MaxEndSearch), apk.size());
    const auto entries =
        where ? readCentralDirectory(apk.sliced(where->range.offset, where->range.length), where->entries)
              : std::nullopt;
    if (!entries)
        return {};
    QByteArray directory;
    int count = 0;
    for (const ZipEntry &entry : *entries) {
        for (int i = 0; i < (entry.name == name ? copies : 1); ++i, ++count)
            directory += entry.centralHeader;
    }
    QByteArray end("PK\x05\x06\0\0\0\0", 8);
    for (const quint32 value :
         {quint32(count) | quint32(count) << 16, quint32(directory.size()), quint32(where->range.offset)}) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        end.append(bytes, 4);
    }
    end.append(2, '\0');
    return apk.first(where->range.offset) + directory + end;
}

void append16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void append32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The CRC-32 of ZIP archives (APPNOTE.TXT 4.4.7) of count zero bytes.
quint32 zerosCrc32(qint64 count)
{
    quint32 table[256];
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    quint32 crc = 0xFFFFFFFFu;
    for (qint64 i = 0; i < count; ++i)
        crc = table[crc & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// An APK of about 300 KB whose manifest and resource table each inflate to
// ApkReader::MaxEntryBytes of zeros, the most a read takes (APPNOTE.TXT 4.3.7,
// 4.3.12, 4.3.16).
QByteArray inflatingApk()
{
    // qCompress gives a 4-byte length and a zlib stream: a 2-byte header, the
    // raw deflate data and a 4-byte checksum.
    const QByteArray deflated = qCompress(QByteArray(ApkReader::MaxEntryBytes, '\0'), 9).sliced(6).chopped(4);
    const quint32 crc = zerosCrc32(ApkReader::MaxEntryBytes);
    QByteArray archive;
    QByteArray directory;
    for (const QByteArray &name : {QByteArray("AndroidManifest.xml"), QByteArray("resources.arsc")}) {
        const quint32 offset = quint32(archive.size());
        QByteArray fields; // version, flags, method 8 (deflate), time, date, checksum, sizes, name length
        for (const quint16 value : {20, 0, 8, 0, 0})
            append16(fields, value);
        for (const quint32 value : {crc, quint32(deflated.size()), quint32(ApkReader::MaxEntryBytes)})
            append32(fields, value);
        append16(fields, quint16(name.size()));
        append32(archive, 0x04034b50);
        archive += fields;
        append16(archive, 0);
        archive += name + deflated;
        append32(directory, 0x02014b50);
        append16(directory, 20);
        directory += fields;
        for (const quint16 value : {0, 0, 0, 0}) // extra field, comment, disk, internal attributes
            append16(directory, value);
        append32(directory, 0); // external attributes
        append32(directory, offset);
        directory += name;
    }
    const quint32 directoryOffset = quint32(archive.size());
    archive += directory;
    append32(archive, 0x06054b50);
    for (const quint16 value : {0, 0, 2, 2})
        append16(archive, value);
    append32(archive, quint32(directory.size()));
    append32(archive, directoryOffset);
    append16(archive, 0);
    return archive;
}

// What the process holds now and the most it held since resetPeakMemory(), in kB
// (proc(5): VmRSS and VmHWM of /proc/self/status); -1 where unknown.
qint64 memoryKb(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Writing 5 to /proc/self/clear_refs sets the peak (VmHWM) back to what is held now
// (Linux 4.0 and later, proc_pid_clear_refs(5)).
bool resetPeakMemory()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

class TestPhoneApk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void piecesServeAapt_data();
    void piecesServeAapt();
    void damagedArchives_data();
    void damagedArchives();
    void hostileArchives_data();
    void hostileArchives();
    void hostileApksShareOneBudget();
    void splitRanges_data();
    void splitRanges();
    void statLines_data();
    void statLines();
    void localizedLabel_data();
    void localizedLabel();
    void commandsQuotePaths_data();
    void commandsQuotePaths();

private:
    QTemporaryDir m_dir;
};

void TestPhoneApk::initTestCase()
{
    QVERIFY2(ApkFixtures::shared().isValid(), qPrintable(ApkFixtures::shared().errorString()));
    QVERIFY(m_dir.isValid());
}

void TestPhoneApk::piecesServeAapt_data()
{
    QTest::addColumn<QString>("key");
    for (const char *key : {"notes", "lexicon", "mipmap", "adaptive", "big", "bare", "x86only"})
        QTest::newRow(key) << QString::fromLatin1(key);
}

// The pieces alone give the reader the label, version, icon path and native
// code (from lib/ entries that are never read) aapt reads from the whole APK,
// and the icon reader the same PNG.
void TestPhoneApk::piecesServeAapt()
{
    QFETCH(QString, key);
    const ApkFixtures::Apk apk = ApkFixtures::shared().apk(key);
    const QByteArray whole = readAll(apk.path);
    QVERIFY(!whole.isEmpty());
    const QStringList wholeLines = badgingLines(apk.path);

    qint64 bytesRead = 0;
    const ApkPiecesResult read =
        readApkPieces(readerOf(whole, &bytesRead), whole.size(), MaxApkReadBytes, nullptr, QLocale(u"ru_RU"_s));
    QCOMPARE(read.outcome, ApkPiecesResult::Outcome::Read);
    QCOMPARE(read.badging, parseBadging(wholeLines));
    QCOMPARE(vestrel::localizedLabel(read.facts, QLocale(u"ru_RU"_s)),
             vestrel::localizedLabel(wholeLines, QLocale(u"ru_RU"_s)));
    QByteArray wholeIcon;
    readIconPng(apk.path, parseBadging(wholeLines).iconPath, &wholeIcon);
    QCOMPARE(read.icon, wholeIcon);
    QCOMPARE(read.icon.isEmpty(), apk.pngIcon.isEmpty());
    if (key == u"big")
        QVERIFY2(bytesRead < whole.size() / 20, qPrintable(QString::number(bytesRead)));
}

void TestPhoneApk::damagedArchives_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray notes = readAll(ApkFixtures::shared().path(u"notes"_s));
    QTest::newRow("no ZIP") << readAll(ApkFixtures::shared().path(u"notzip"_s));
    QTest::newRow("cut in half") << notes.first(notes.size() / 2);
    QByteArray moved = notes;
    // The end record's directory offset pointing past the directory's real start.
    const qsizetype end = moved.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    moved[end + 16] = char(moved[end + 16] + 1);
    QTest::newRow("directory moved") << moved;
    QTest::newRow("no manifest")
        << readAll(ApkFixtures::shared().path(u"slip"_s)).replace("AndroidManifest.xml", "AndroidManifest.xmX");
}

void TestPhoneApk::damagedArchives()
{
    QFETCH(QByteArray, data);
    qint64 bytesRead = 0;
    const ApkPiecesResult read = readApkPieces(readerOf(data, &bytesRead), data.size());
    QCOMPARE(read.outcome, ApkPiecesResult::Outcome::Unreadable);
}

void TestPhoneApk::hostileArchives_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("readLimit");
    const QByteArray notes = readAll(ApkFixtures::shared().path(u"notes"_s));
    QTest::newRow("manifest named 50 times") << withDuplicates(notes, u"AndroidManifest.xml"_s, 50) << MaxApkReadBytes;
    QTest::newRow("resource table named twice") << withDuplicates(notes, u"resources.arsc"_s, 2) << MaxApkReadBytes;
    QTest::newRow("over the read limit") << notes << qint64(1024);
}

// An archive that names an entry twice is refused from its directory alone,
// and no APK costs more reading than the limit; neither is "no data", which
// would have the whole file pulled instead.
void TestPhoneApk::hostileArchives()
{
    QFETCH(QByteArray, data);
    QFETCH(qint64, readLimit);
    QVERIFY(!data.isEmpty());
    qint64 bytesRead = 0;
    const ApkPiecesResult read = readApkPieces(readerOf(data, &bytesRead), data.size(), readLimit);
    QCOMPARE(read.outcome, ApkPiecesResult::Outcome::Unreadable);
    QVERIFY2(bytesRead <= std::min<qint64>(data.size(), readLimit), qPrintable(QString::number(bytesRead)));
}

// Five APKs whose entries inflate to the most a read takes, read by the phone
// list's readers side by side, take turns in one budget rather than add up
// (the five once took 1.4 GB).
void TestPhoneApk::hostileApksShareOneBudget()
{
    QByteArray apk = inflatingApk();
    QVERIFY(apk.size() < 1024 * 1024);
    MemoryBudget budget(TGetApp::PhoneReadMemoryBytes);
    const bool peakKnown = resetPeakMemory();
    const qint64 heldBefore = memoryKb("VmRSS:");
    std::vector<ApkPiecesResult::Outcome> outcomes(5, ApkPiecesResult::Outcome::Read);
    std::atomic<int> next{0};
    std::vector<std::thread> readers;
    for (int n = 0; n < TGetApp::PhoneReaders; ++n) {
        readers.emplace_back([&] {
            qint64 bytesRead = 0;
            for (int i = next++; i < int(outcomes.size()); i = next++)
                outcomes[size_t(i)] =
                    readApkPieces(readerOf(apk, &bytesRead), apk.size(), MaxApkReadBytes, &budget).outcome;
        });
    }
    for (std::thread &reader : readers)
        reader.join();
    for (const ApkPiecesResult::Outcome outcome : outcomes)
        QCOMPARE(outcome, ApkPiecesResult::Outcome::Unreadable);
    QVERIFY(budget.peak() > ApkReader::MaxEntryBytes * 2);
    QVERIFY(budget.peak() <= TGetApp::PhoneReadMemoryBytes);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory a while; the plain build shows what the reads held.
    if (peakKnown && heldBefore > 0) {
        const qint64 grewMb = (memoryKb("VmHWM:") - heldBefore) / 1024;
        QVERIFY2(grewMb * 1024 * 1024 <= TGetApp::PhoneReadMemoryBytes, qPrintable(u"%1 MB"_s.arg(grewMb)));
    }
#else
    Q_UNUSED(peakKnown);
    Q_UNUSED(heldBefore);
#endif
}

void TestPhoneApk::splitRanges_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<QList<ByteRange>>("ranges");
    QTest::addColumn<qint64>("outputSize");
    QTest::addColumn<bool>("ok");
    // Each range comes as the whole blocks that hold it; the last block may be short.
    QTest::newRow("one block") << qint64(10000) << QList<ByteRange>{{100, 50}} << qint64(4096) << true;
    QTest::newRow("two ranges") << qint64(10000) << QList<ByteRange>{{4095, 2}, {9000, 1000}} << qint64(8192 + 1808)
                                << true;
    QTest::newRow("short read") << qint64(10000) << QList<ByteRange>{{9000, 1000}} << qint64(1000) << false;
    QTest::newRow("extra bytes") << qint64(10000) << QList<ByteRange>{{0, 10}} << qint64(4097) << false;
    QTest::newRow("past the end") << qint64(10000) << QList<ByteRange>{{9990, 20}} << qint64(1808) << false;
}

void TestPhoneApk::splitRanges()
{
    QFETCH(qint64, fileSize);
    QFETCH(QList<ByteRange>, ranges);
    QFETCH(qint64, outputSize);
    QFETCH(bool, ok);
    // The file's byte at offset i is i % 251, so every piece can be checked.
    QByteArray file(fileSize, Qt::Uninitialized);
    for (qint64 i = 0; i < fileSize; ++i)
        file[i] = char(i % 251);
    // What dd prints: the whole blocks of each range, cut at the end of the file.
    QByteArray output;
    for (const ByteRange &range : ranges) {
        const qint64 start = range.offset / ReadBlock * ReadBlock;
        const qint64 end = std::min((range.end() + ReadBlock - 1) / ReadBlock * ReadBlock, fileSize);
        output += file.mid(start, end - start);
    }
    output =
        outputSize <= output.size() ? output.first(outputSize) : output + QByteArray(outputSize - output.size(), 'x');
    const auto pieces = vestrel::splitRanges(output, ranges, fileSize);
    QCOMPARE(bool(pieces), ok);
    if (!ok)
        return;
    for (qsizetype i = 0; i < ranges.size(); ++i)
        QCOMPARE(pieces->at(i), file.mid(ranges.at(i).offset, ranges.at(i).length));
}

void TestPhoneApk::statLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("mtime");
    // toybox stat -c '%s %Y %n'.
    QTest::newRow("plain") << QStringList{u"10485760 1700000000 /data/app/~~a==/x.y-b==/base.apk"_s}
                           << u"/data/app/~~a==/x.y-b==/base.apk"_s << qint64(10485760) << qint64(1700000000);
    QTest::newRow("blank in the path") << QStringList{u"5 6 /data/app/a b/base.apk"_s} << u"/data/app/a b/base.apk"_s
                                       << qint64(5) << qint64(6);
    QTest::newRow("not a stat line") << QStringList{u"stat: '/x': No such file or directory"_s, u"12 /y"_s} << u"/x"_s
                                     << qint64(-1) << qint64(-1);
}

void TestPhoneApk::statLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(qint64, mtime);
    const QHash<QString, PhoneFileStat> stats = parseStatLines(lines);
    QCOMPARE(stats.value(path), (PhoneFileStat{size, mtime}));
}

void TestPhoneApk::localizedLabel_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");
    // The fixture has a default label and translations for "ru" and "pt-rBR".
    QTest::newRow("Russian") << u"ru_RU"_s << u"Мипмап"_s;
    QTest::newRow("Russian of Ukraine") << u"ru_UA"_s << u"Мипмап"_s;
    QTest::newRow("language and region") << u"pt_BR"_s << u"Mipmap do Brasil"_s;
    QTest::newRow("other region") << u"pt_PT"_s << u"Mipmap"_s;
    QTest::newRow("English") << u"en_US"_s << u"Mipmap"_s;
    QTest::newRow("C") << u"C"_s << u"Mipmap"_s;
}

void TestPhoneApk::localizedLabel()
{
    QFETCH(QString, locale);
    QFETCH(QString, label);
    const QString path = ApkFixtures::shared().path(u"mipmap"_s);
    QCOMPARE(vestrel::localizedLabel(badgingLines(path), QLocale(locale)), label);
    QCOMPARE(vestrel::localizedLabel(readApkFile(path, QLocale(locale)).facts, QLocale(locale)), label);
}

void TestPhoneApk::commandsQuotePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("quoted");  // the path as a word of the phone's shell
    QTest::addColumn<QString>("operand"); // dd's "if=" operand likewise

    QTest::newRow("quote and substitution")
        << u"/data/app/it's $(x)/base.apk"_s << u"'/data/app/it'\\''s $(x)/base.apk'"_s
        << u"'if=/data/app/it'\\''s $(x)/base.apk'"_s;
    // Put in by joining: formatting again would read "%1" and "%2" as places to fill.
    QTest::newRow("percent signs") << u"/data/app/~~p/p%2q%1r/base.apk"_s << u"'/data/app/~~p/p%2q%1r/base.apk'"_s
                                   << u"'if=/data/app/~~p/p%2q%1r/base.apk'"_s;
    QTest::newRow("plain") << u"/data/app/x.y-1.apk"_s << u"/data/app/x.y-1.apk"_s << u"if=/data/app/x.y-1.apk"_s;
}

void TestPhoneApk::commandsQuotePaths()
{
    QFETCH(QString, path);
    QFETCH(QString, quoted);
    QFETCH(QString, operand);
    const Command read = rangesCommand(u"S1"_s, path, {{4095, 2}, {8192, 10}});
    QCOMPARE(read.args, (QStringList{u"-s"_s, u"S1"_s, u"exec-out"_s,
                                     u"dd "_s + operand + u" bs=4096 skip=0 count=2 2>/dev/null; dd "_s + operand +
                                         u" bs=4096 skip=2 count=1 2>/dev/null"_s}));
    const Command stat = statCommand(u"S1"_s, {u"/a b"_s, path});
    QCOMPARE(stat.args.last(), u"stat -c '%s %Y %n' '/a b' "_s + quoted + u" 2>/dev/null"_s);
}

QTEST_GUILESS_MAIN(TestPhoneApk)
#include "test_phoneapk.moc"
