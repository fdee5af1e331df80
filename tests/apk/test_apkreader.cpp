#include "apk/ApkReader.h"
#include "apk/Badging.h"
#include "runner/ConsoleRunner.h"
#include "runner/TextBuffer.h"
#include "support/ApkFixtures.h"
#include "support/GuardedBytes.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::test::ApkFixtures;
using vestrel::test::GuardedBytes;

namespace {

struct ApkEntries
{
    QByteArray manifest;
    QByteArray resources;
    QStringList names;
    QString error;
};

QByteArray readEntry(zip_t *archive, const char *name, QString *error)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, name, 0, &stat) != 0)
        return {};
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > quint64(ApkReader::MaxEntryBytes)) {
        *error = u"entry too large: "_s + QString::fromUtf8(name);
        return {};
    }
    zip_file_t *file = zip_fopen(archive, name, 0);
    if (!file) {
        *error = u"cannot open "_s + QString::fromUtf8(name);
        return {};
    }
    QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t got = zip_fread(file, data.data(), stat.size);
    zip_fclose(file);
    if (got != zip_int64_t(stat.size))
        *error = u"short read of "_s + QString::fromUtf8(name);
    return data;
}

ApkEntries readArchive(zip_t *archive)
{
    ApkEntries entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char *name = zip_get_name(archive, zip_uint64_t(i), 0))
            entries.names.append(QString::fromUtf8(name));
    }
    entries.manifest = readEntry(archive, "AndroidManifest.xml", &entries.error);
    entries.resources = readEntry(archive, "resources.arsc", &entries.error);
    return entries;
}

ApkEntries readApk(const QString &path)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        ApkEntries entries;
        entries.error = u"not a zip archive"_s;
        return entries;
    }
    ApkEntries entries = readArchive(archive);
    zip_close(archive);
    return entries;
}

// aapt's badging as the program reads it (lines end at CR or LF and are cut to
// TextBuffer's length), and in *whole as aapt prints it: whole lines, each ended by
// a line feed (a carriage return in a value is printed as it is).
QStringList aaptBadging(const QString &path, QStringList *whole)
{
    TextBuffer memo;
    RunDosInMemo(badgingCommand(path), memo);
    // Its lines as aapt ends them (LF alone), whole: a CR inside a value or a
    // line longer than the console buffer's cut is the value aapt printed.
    *whole = memo.text().split(u'\n');
    return memo.text().split(u'\n', Qt::SkipEmptyParts);
}

// "application-icon-320:'res/mipmap-xhdpi-v4/ic_launcher.png'" -> 320 and the entry.
QMap<int, QString> densityIcons(const QStringList &lines)
{
    QMap<int, QString> icons;
    static const QRegularExpression pattern(u"^application-icon-(\\d+):'(.*)'$"_s);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            icons.insert(match.captured(1).toInt(), match.captured(2));
    }
    return icons;
}

// "application-label-pt-BR:'Olá'" -> pt-BR and the text, unescaped as aapt
// escapes it (backslash, double quote, line feed).
QMap<QString, QString> localeLabels(const QStringList &lines)
{
    QMap<QString, QString> labels;
    static const QRegularExpression pattern(u"^application-label-([^:]+):'(.*)'$"_s);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch())
            continue;
        const QString text = match.captured(2);
        QString value;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
            if (text[i] == u'\\' && (next == u'\\' || next == u'"' || next == u'n')) {
                value += next == u'n' ? QChar(u'\n') : next;
                ++i;
            } else {
                value += text[i];
            }
        }
        labels.insert(match.captured(1), value);
    }
    return labels;
}

void setUint32(QByteArray &data, qsizetype at, quint32 value)
{
    if (data.size() >= at + 4)
        qToLittleEndian(value, data.data() + at);
}

// Read through a view: GCC's bounds check under the sanitizers takes the bytes of
// a QByteArray for its one-byte empty buffer.
auto tableU16(QByteArrayView table)
{
    return [table](qsizetype at) { return qFromLittleEndian<quint16>(table.data() + at); };
}

auto tableU32(QByteArrayView table)
{
    return [table](qsizetype at) { return qFromLittleEndian<quint32>(table.data() + at); };
}

// Where the type chunks (RES_TABLE_TYPE_TYPE) of a resource table's packages start.
QList<qsizetype> typeChunks(const QByteArray &table)
{
    const auto u16 = tableU16(table);
    const auto u32 = tableU32(table);
    QList<qsizetype> chunks;
    for (qsizetype at = u16(2); at + 12 <= table.size(); at += qMax<quint32>(u32(at + 4), 8)) {
        if (u16(at) != 0x0200) // RES_TABLE_PACKAGE_TYPE
            continue;
        const qsizetype end = qMin<qsizetype>(table.size(), at + u32(at + 4));
        for (qsizetype chunk = at + u16(at + 2); chunk + 20 <= end; chunk += qMax<quint32>(u32(chunk + 4), 8)) {
            if (u16(chunk) == 0x0201)
                chunks.append(chunk);
        }
    }
    return chunks;
}

struct TableEntry
{
    qsizetype entry; // its ResTable_entry
    qsizetype value; // its Res_value
    quint32 id;      // its resource id
};

// The entries holding one value (no bag) of the table's dense type chunks.
QList<TableEntry> simpleEntries(const QByteArray &table)
{
    const auto u16 = tableU16(table);
    const auto u32 = tableU32(table);
    QList<TableEntry> found;
    for (const qsizetype chunk : typeChunks(table)) {
        if (table.at(chunk + 9) & 0x01) // FLAG_SPARSE
            continue;
        qsizetype package = chunk;
        while (u16(package) != 0x0200)
            package -= 4; // chunks are 4-byte aligned; the package chunk comes first
        const quint32 id = u32(package + 8) << 24 | quint32(quint8(table.at(chunk + 8))) << 16;
        const qsizetype index = chunk + u16(chunk + 2);
        const qsizetype entries = chunk + u32(chunk + 16);
        for (quint32 i = 0; i < u32(chunk + 12); ++i) {
            const quint32 offset = u32(index + 4 * qsizetype(i));
            if (offset == 0xffffffffu || (u16(entries + offset + 2) & 0x0001)) // NO_ENTRY, FLAG_COMPLEX
                continue;
            found.append({entries + offset, entries + offset + u16(entries + offset), id | i});
        }
    }
    return found;
}

// Each simple entry's value turned into a reference (TYPE_REFERENCE) to the
// entry `step` places on, round the list: 0 refers to itself.
QByteArray referencesInALoop(const QByteArray &table, qsizetype step)
{
    QByteArray looped = table;
    const QList<TableEntry> entries = simpleEntries(table);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        looped[entries[i].value + 3] = 0x01;
        setUint32(looped, entries[i].value + 4, entries.at((i + step) % entries.size()).id);
    }
    return looped;
}

// Every type chunk of the default configuration once more in each of count
// locales ("aa-AA", "ab-AA", ...; the first pt-BR), at the end of the first
// package: one label resolved in thousands of locales.
QByteArray inLocales(const QByteArray &table, int count)
{
    const auto u16 = tableU16(table);
    const auto u32 = tableU32(table);
    qsizetype package = u16(2);
    while (package + 12 <= table.size() && u16(package) != 0x0200) // RES_TABLE_PACKAGE_TYPE
        package += qMax<quint32>(u32(package + 4), 8);
    if (package + 12 > table.size())
        return {};
    const qsizetype packageEnd = package + u32(package + 4);
    QByteArray copies;
    for (const qsizetype chunk : typeChunks(table)) {
        // ResTable_type: an 8-byte header, id, flags, reserved, entryCount,
        // entriesStart, then the configuration, whose language and country
        // follow its size, mcc and mnc.
        const QByteArray type = table.mid(chunk, u32(chunk + 4));
        if (type.size() < 32 || type.mid(28, 4) != QByteArray(4, '\0'))
            continue;
        for (int i = 0; i < count; ++i) {
            QByteArray localized = type;
            const char locale[4] = {char('a' + i / 26 % 26), char('a' + i % 26), char('A' + i / 676 % 26), 'A'};
            localized.replace(28, 4, i == 0 ? "ptBR" : QByteArray(locale, 4));
            copies += localized;
        }
    }
    QByteArray out = table.first(packageEnd) + copies + table.sliced(packageEnd);
    setUint32(out, 4, quint32(out.size()));
    setUint32(out, package + 4, quint32(packageEnd - package + copies.size()));
    return out;
}

const ApkFixtures &edgeCases()
{
    static const ApkFixtures made = ApkFixtures::edgeCases();
    return made;
}

} // namespace

class TestApkReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsAapt_data();
    void sameAsAapt();
    void readersRunAtOnce();
    void iconForConfiguration_data();
    void iconForConfiguration();
    void badInput_data();
    void badInput();
    void manyNativeCodes();
    void labelInManyLocales();
    void libraryWarningsReachTheLog();

private:
    QTemporaryDir m_members; // split packages' APKs, unpacked for aapt
};

void TestApkReader::initTestCase()
{
    QVERIFY2(ApkFixtures::shared().isValid(), qPrintable(ApkFixtures::shared().errorString()));
}

void TestApkReader::sameAsAapt_data()
{
    QTest::addColumn<QString>("path");
    for (const ApkFixtures::Apk &apk : ApkFixtures::shared().all()) {
        if (apk.valid)
            QTest::newRow(qPrintable(apk.key)) << apk.path;
    }
    // Labels, versions and icons that are hard to print or read back.
    QVERIFY2(edgeCases().isValid(), qPrintable(edgeCases().errorString()));
    for (const ApkFixtures::Apk &apk : edgeCases().all())
        QTest::newRow(qPrintable(apk.key)) << apk.path;
    // A real APK with hundreds of locales and every density (scripts/setup.sh installs it).
    QTest::newRow("framework-res") << u"/usr/share/android-framework-res/framework-res.apk"_s;
    // Real apps built by Gradle, as npm packages ship them (tests/support/fetch_npm_apks.sh,
    // run by CTest before this test, lists them in apks.txt).
    const QDir npm(QStringLiteral(VESTREL_NPM_APKS));
    QFile list(npm.filePath(u"apks.txt"_s));
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray &line : list.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                QTest::newRow(line.trimmed().constData()) << npm.filePath(QString::fromUtf8(line.trimmed()));
        }
    } else {
        QTest::newRow("npm APKs") << QString();
    }
    // A split package's base and splits (config splits carry no resource table;
    // the ABI splits carry lib/).
    static const ApkFixtures packages = ApkFixtures::splitPackages();
    QVERIFY2(packages.isValid(), qPrintable(packages.errorString()));
    const ApkFixtures::Apk package = packages.apk(u"apks"_s);
    int code = 0;
    zip_t *container = zip_open(QFile::encodeName(package.path).constData(), ZIP_RDONLY, &code);
    QVERIFY(container);
    for (const QString &member : QStringList{package.base} + package.splits) {
        QString error;
        const QByteArray bytes = readEntry(container, member.toUtf8().constData(), &error);
        QVERIFY2(error.isEmpty() && !bytes.isEmpty(), qPrintable(member));
        const QString path = m_members.filePath(member.section(u'/', -1));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        QTest::newRow(qPrintable(member)) << path;
    }
    zip_close(container);
}

// Every field the list takes from aapt's badging, read once in-process and once
// through the real aapt and parseBadging.
void TestApkReader::sameAsAapt()
{
    QFETCH(QString, path);
    if (path.isEmpty()) {
        const QString missing = u"no npm APKs in "_s + QStringLiteral(VESTREL_NPM_APKS) +
                                u" (CTest's fetch_npm_apks fetches them with npm)"_s;
        if (qEnvironmentVariable("CI") == "true"_L1)
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    const ApkEntries entries = readApk(path);
    QVERIFY2(entries.error.isEmpty(), qPrintable(entries.error));
    ApkReader reader;
    QVERIFY2(reader.read(entries.manifest, entries.resources, entries.names), qPrintable(reader.errorString()));

    QStringList whole;
    const QStringList lines = aaptBadging(path, &whole);
    QVERIFY(!lines.isEmpty());
    const Badging expected = parseBadging(lines);
    const Badging actual = reader.badging();
    QCOMPARE(actual.packageName, expected.packageName);
    QCOMPARE(actual.versionCode, expected.versionCode);
    QCOMPARE(actual.version, expected.version);
    QCOMPARE(actual.label, expected.label);
    QCOMPARE(actual.minSdk, expected.minSdk);
    QCOMPARE(actual.nativeCodes, expected.nativeCodes);
    QCOMPARE(actual.iconPath, expected.iconPath);
    QVERIFY(actual == expected);

    // The facts are aapt's values whole, and so are badging() and label(): a
    // reader keeps the labels of its own locale, as aapt prints them.
    const QMap<QString, QString> aaptLabels = localeLabels(whole);
    for (const char *name : {"ru_RU", "en_US", "pt_BR", "de_DE", "C"}) {
        const QLocale locale(QString::fromLatin1(name));
        ApkReader localized(locale);
        QVERIFY(localized.read(entries.manifest, entries.resources, entries.names));
        QCOMPARE(localized.label(), localizedLabel(lines, locale));
        QVERIFY(localized.badging() == actual);
        const QMap<QString, QString> kept = localized.facts().localeLabels;
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QCOMPARE(it.value(), aaptLabels.value(it.key()));
        QVERIFY(kept.size() <= 2);
    }
    // The icon aapt names for each density is the one a phone of that density
    // resolves at aapt's API level.
    const QMap<int, QString> icons = densityIcons(whole);
    QCOMPARE(reader.facts().densityIcons, icons);
    for (auto it = icons.cbegin(); it != icons.cend(); ++it)
        QCOMPARE(reader.iconFor(it.key(), 10000), it.value());
}

// The folder search runs one reader per file on several threads: readers share
// nothing, so each gives what it gives alone (run under the ThreadSanitizer option).
void TestApkReader::readersRunAtOnce()
{
    QList<ApkEntries> inputs;
    QList<Badging> alone;
    for (const ApkFixtures::Apk &apk : ApkFixtures::shared().all()) {
        if (!apk.valid)
            continue;
        inputs.append(readApk(apk.path));
        ApkReader reader;
        QVERIFY(reader.read(inputs.last().manifest, inputs.last().resources, inputs.last().names));
        alone.append(reader.badging());
    }
    std::vector<std::future<QList<Badging>>> runs;
    for (int thread = 0; thread < 4; ++thread) {
        runs.push_back(std::async(std::launch::async, [&inputs] {
            QList<Badging> results;
            for (int round = 0; round < 5; ++round) {
                for (const ApkEntries &input : inputs) {
                    ApkReader reader;
                    reader.read(input.manifest, input.resources, input.names);
                    results.append(reader.badging());
                }
            }
            return results;
        }));
    }
    for (auto &run : runs) {
        const QList<Badging> results = run.get();
        QCOMPARE(results.size(), alone.size() * 5);
        for (qsizetype i = 0; i < results.size(); ++i)
            QVERIFY(results.at(i) == alone.at(i % alone.size()));
    }
}

void TestApkReader::iconForConfiguration_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("density");
    QTest::addColumn<int>("sdk");
    QTest::addColumn<QString>("icon");

    // An adaptive icon from Android 8 (API 26) on, the PNG of the nearest density before.
    QTest::newRow("adaptive, API 26") << u"adaptive"_s << 480 << 26 << u"res/mipmap-anydpi-v26/ic_launcher.xml"_s;
    QTest::newRow("adaptive, API 25, xxhdpi") << u"adaptive"_s << 480 << 25 << u"res/mipmap-xhdpi-v4/ic_launcher.png"_s;
    QTest::newRow("adaptive, API 25, mdpi") << u"adaptive"_s << 160 << 25 << u"res/mipmap-mdpi-v4/ic_launcher.png"_s;
    QTest::newRow("drawable, any") << u"notes"_s << 320 << 21 << u"res/drawable/icon.png"_s;
    QTest::newRow("no icon") << u"bare"_s << 320 << 30 << QString();
}

void TestApkReader::iconForConfiguration()
{
    QFETCH(QString, key);
    QFETCH(int, density);
    QFETCH(int, sdk);
    QFETCH(QString, icon);
    const ApkEntries entries = readApk(ApkFixtures::shared().path(key));
    QVERIFY2(entries.error.isEmpty(), qPrintable(entries.error));
    ApkReader reader;
    QVERIFY2(reader.read(entries.manifest, entries.resources, entries.names), qPrintable(reader.errorString()));
    QCOMPARE(reader.iconFor(density, sdk), icon);
    QVERIFY(icon.isEmpty() || entries.names.contains(icon));
}

void TestApkReader::badInput_data()
{
    const ApkEntries good = readApk(ApkFixtures::shared().path(u"notes"_s));
    QVERIFY(good.error.isEmpty());
    QVERIFY(good.manifest.size() > 64 && good.resources.size() > 64);

    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QByteArray>("resources");

    QTest::newRow("empty manifest") << QByteArray() << good.resources;
    QTest::newRow("garbage manifest") << QByteArray(200, 'x') << good.resources;
    QTest::newRow("truncated manifest") << good.manifest.first(good.manifest.size() / 2) << good.resources;
    QByteArray bogus = good.manifest;
    setUint32(bogus, 4, 0xfffffff0u); // the document's chunk claims 4 GB
    QTest::newRow("manifest size beyond buffer") << bogus << good.resources;
    QTest::newRow("truncated resources") << good.manifest << good.resources.first(good.resources.size() / 2);
    bogus = good.resources;
    setUint32(bogus, 4, 0xfffffff0u);
    QTest::newRow("resources size beyond buffer") << good.manifest << bogus;
    // The library aborts the process on this one unless the reader turns it away.
    bogus = good.resources;
    // Read through a view: GCC's bounds check under the sanitizers takes the bytes of
    // a QByteArray for its one-byte empty buffer.
    const QByteArrayView table(good.resources);
    for (qsizetype at = 12; at + 12 <= table.size();) {
        const quint32 size = qFromLittleEndian<quint32>(table.data() + at + 4);
        if (qFromLittleEndian<quint16>(table.data() + at) == 0x0200) { // RES_TABLE_PACKAGE_TYPE
            setUint32(bogus, at + 8, 0x100);
            break;
        }
        at += qMax<quint32>(size, 8);
    }
    QVERIFY(bogus != good.resources);
    QTest::newRow("package id beyond 255") << good.manifest << bogus;
    QTest::newRow("garbage resources") << good.manifest << QByteArray(200, '\xff');
    // The library reads a document's sizes before it compares them with the buffer's.
    QTest::newRow("manifest shorter than a chunk header") << good.manifest.first(4) << good.resources;
    // It reads an entry's value at the entry's own 16-bit size, unchecked.
    const QList<TableEntry> entries = simpleEntries(good.resources);
    QVERIFY(entries.size() >= 2);
    bogus = good.resources;
    for (const TableEntry &entry : entries)
        bogus[entry.entry] = bogus[entry.entry + 1] = '\xf0';
    QTest::newRow("entry size beyond its type chunk") << good.manifest << bogus;
    bogus = good.resources;
    setUint32(bogus, typeChunks(bogus).value(0) + 12, 0x40000000u);
    QTest::newRow("type chunk claims gigabytes of entries") << good.manifest << bogus;
    // The label resolves through references that come back round.
    QTest::newRow("label refers to itself") << good.manifest << referencesInALoop(good.resources, 0);
    QTest::newRow("label in a cycle of references") << good.manifest << referencesInALoop(good.resources, 1);
}

void TestApkReader::badInput()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QByteArray, resources);
    const GuardedBytes guardedManifest(manifest);
    const GuardedBytes guardedResources(resources);
    ApkReader reader;
    QVERIFY(!reader.read(guardedManifest.bytes(), guardedResources.bytes(), {u"AndroidManifest.xml"_s}));
    QVERIFY(!reader.errorString().isEmpty());
    QVERIFY(reader.badging() == Badging());
    QVERIFY(reader.iconFor(320, 30).isEmpty());
}

// An archive with 65,000 folders under lib/ (each with two files): each
// named once, the first MaxNativeCodes in aapt's order (once quadratic: 15 s).
void TestApkReader::manyNativeCodes()
{
    const ApkEntries good = readApk(ApkFixtures::shared().path(u"notes"_s));
    QVERIFY(good.error.isEmpty());
    QStringList names = good.names;
    for (int i = 65'000; i > 0; --i)
        names << u"lib/abi%1/a.so"_s.arg(i, 5, 10, QChar(u'0')) << u"lib/abi%1/b.so"_s.arg(i, 5, 10, QChar(u'0'));
    names << u"lib/"_s << u"lib/x86"_s;
    QStringList expected;
    for (int i = 1; i <= MaxNativeCodes; ++i)
        expected << u"abi%1"_s.arg(i, 5, 10, QChar(u'0'));
    ApkReader reader;
    QVERIFY2(reader.read(good.manifest, good.resources, names), qPrintable(reader.errorString()));
    QCOMPARE(reader.facts().nativeCodes, expected);
    QCOMPARE(reader.badging().nativeCodes, expected);
}

// A 5,400-character label resolved in 3,000 locales: only the label of the
// reader's locale is kept and printed beside the default one (each copy was
// kept and printed once: a 344 KB APK took 560 MB).
void TestApkReader::labelInManyLocales()
{
    QVERIFY2(edgeCases().isValid(), qPrintable(edgeCases().errorString()));
    const ApkEntries entries = readApk(edgeCases().path(u"longlabel"_s));
    QVERIFY2(entries.error.isEmpty(), qPrintable(entries.error));
    const QByteArray resources = inLocales(entries.resources, 3000);
    QVERIFY(resources.size() > entries.resources.size());
    ApkReader plain;
    QVERIFY(plain.read(entries.manifest, entries.resources, entries.names));
    const QString label = plain.facts().label;
    QVERIFY(label.size() > 5000);

    ApkReader reader(QLocale(u"pt_BR"_s));
    QVERIFY2(reader.read(entries.manifest, resources, entries.names), qPrintable(reader.errorString()));
    QCOMPARE(reader.facts().label, label);
    QCOMPARE(reader.facts().localeLabels, (QMap<QString, QString>{{u"pt-BR"_s, label}}));
    QCOMPARE(reader.label(), label);
    QCOMPARE(reader.badging().label, label);
}

// The library's "Bad XML block" goes to the APK category, not to standard error.
void TestApkReader::libraryWarningsReachTheLog()
{
    QLoggingCategory::setFilterRules(u"vestrel.apk.debug=true"_s);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^libandroidfw: ResourceType Bad XML block"_s));
    ApkReader reader;
    QVERIFY(!reader.read(QByteArray(200, 'x'), {}, {}));
    QLoggingCategory::setFilterRules({});
}

QTEST_GUILESS_MAIN(TestApkReader)
#include "test_apkreader.moc"
