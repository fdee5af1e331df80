// Split packages (.apks, .xapk, .apkm) as rows of the APK list: built at test
// time from a base APK and splits made by the real aapt.
#include "support/ApkFixtures.h"
#include "support/ProgramFolder.h"
#include "support/TestFiles.h"

#include "apk/Badging.h"
#include "apk/IconCache.h"
#include "apk/SplitPackage.h"
#include "apklist/ApkListModel.h"
#include "apklist/FolderScan.h"
#include "common/Shutdown.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using namespace Qt::StringLiterals;
using namespace vestrel;
using test::ApkFixtures;

namespace {

const ApkFixtures &packages()
{
    static const ApkFixtures made = ApkFixtures::splitPackages();
    return made;
}

// A ".apks" at path whose base.apk holds base, deflated.
bool writePackage(const QString &path, const QByteArray &base)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    zip_source_t *source = zip_source_buffer(archive, base.constData(), zip_uint64_t(base.size()), 0);
    if (!source || zip_file_add(archive, "base.apk", source, 0) != 0) {
        zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    zip_set_file_compression(archive, 0, ZIP_CM_DEFLATE, 9);
    return zip_close(archive) == 0;
}

} // namespace

class TestSplitPackages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void names_data();
    void names();
    void rows_data();
    void rows();
    void brokenPackages_data();
    void brokenPackages();
    void obbUnpacked();
    void writtenPackageReadsBack();
    void unpackingBounded_data();
    void unpackingBounded();
    void hostileBase_data();
    void hostileBase();

private:
    test::ProgramFolder m_progDir;
};

void TestSplitPackages::initTestCase()
{
    QVERIFY2(packages().isValid(), qPrintable(packages().errorString()));
    QVERIFY(m_progDir.isValid());
}

void TestSplitPackages::init()
{
    QVERIFY(m_progDir.reset());
}

void TestSplitPackages::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("split");
    QTest::newRow("apks") << u"Game.apks"_s << true;
    QTest::newRow("XAPK") << u"Game.XAPK"_s << true;
    QTest::newRow("mixed case") << u"Game.ApKm"_s << true;
    QTest::newRow("backup") << u"Game.apks.bak"_s << false;
    QTest::newRow("zip") << u"Game.zip"_s << false;
    QTest::newRow("non-ASCII letter") << u"Game.\u0430pks"_s << false;
}

void TestSplitPackages::names()
{
    QFETCH(QString, name);
    QFETCH(bool, split);
    QCOMPARE(hasSplitPackageExtension(name), split);
    QCOMPARE(isPackageFileName(name), split);
}

void TestSplitPackages::rows_data()
{
    QTest::addColumn<QString>("key");
    // The .apks and .apkm keep their base stored, the .xapk compressed.
    for (const char *key : {"apks", "xapk", "apkm"})
        QTest::newRow(key) << QString::fromLatin1(key);
}

// One row per package: the base APK's label, version and icon; the whole
// file's size; the base and splits found as the layout has them.
void TestSplitPackages::rows()
{
    QFETCH(QString, key);
    const ApkFixtures::Apk package = packages().apk(key);
    const ApkRow row = AddApkRow(package.path, package.fileName, fileStamp(QFileInfo(package.path)));
    QCOMPARE(row.label, u"Split"_s);
    QCOMPARE(row.version, u"3.1"_s);
    QCOMPARE(row.sizeText(), sizeText(quint64(package.size)));
    QVERIFY(row.problem.isEmpty());
    QVERIFY(!row.iconPath.isEmpty());
    QCOMPARE(row.realIconPath, iconCacheFile(package.path, row.stamp));
    QCOMPARE(test::sha256OfFile(row.realIconPath), package.pngIconSha256.toLatin1());

    const SplitPackage layout = readSplitPackage(package.path);
    QCOMPARE(layout.baseEntry, package.base);
    QCOMPARE(layout.splitEntries, package.splits);
    QStringList obb;
    for (const ObbFile &file : layout.obbFiles) {
        QCOMPARE(file.phonePath, file.entry);
        obb << file.entry;
    }
    QCOMPARE(obb, package.obb);
}

void TestSplitPackages::brokenPackages_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no base APK") << u"nobase"_s << u"В архиве нет базового APK"_s;
    QTest::newRow("encrypted") << u"encrypted"_s << u"Архив зашифрован"_s;
    QTest::newRow("cut in half") << u"damaged"_s << u"Архив повреждён"_s;
    QTest::newRow("base APK named twice") << u"twiceouter"_s << u"Архив повреждён"_s;
    QTest::newRow("base names its manifest 50 times") << u"twicebase"_s << u"Базовый APK повреждён"_s;
}

// A package that cannot be read keeps empty cells and the default icon, and
// its tool tip says why.
void TestSplitPackages::brokenPackages()
{
    QFETCH(QString, key);
    QFETCH(QString, problem);
    const ApkFixtures::Apk package = packages().apk(key);
    const ApkRow row = AddApkRow(package.path, package.fileName, fileStamp(QFileInfo(package.path)));
    QCOMPARE(row.problem.text(), problem);
    QVERIFY(row.label.isEmpty() && row.version.isEmpty() && row.iconPath.isEmpty());
    QVERIFY(!QFile::exists(row.realIconPath));

    ApkListModel model;
    model.appendRows({row});
    QCOMPARE(model.data(model.index(0, 1), Qt::ToolTipRole).toString(), problem);
}

void TestSplitPackages::obbUnpacked()
{
    const ApkFixtures::Apk package = packages().apk(u"xapk"_s);
    QTemporaryDir dir;
    const QString target = dir.filePath(u"main.obb"_s);
    QCOMPARE(extractEntry(package.path, package.obb.value(0), target), QString());
    QCOMPARE(test::sha256OfFile(target), packages().manifest().value("obbSha256"_L1).toString().toLatin1());
    QVERIFY(!extractEntry(package.path, u"missing.obb"_s, dir.filePath(u"x"_s)).isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(u"x"_s)));

    // The program ending stops the copy and leaves nothing behind.
    requestShutdown();
    const auto reset = qScopeGuard([] { resetShutdownForTesting(); });
    QVERIFY(!extractEntry(package.path, package.obb.value(0), dir.filePath(u"late.obb"_s)).isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"main.obb"_s});
}

// A package saved from a phone's files reads back as the base and splits it
// was made of, byte for byte, and a row shows its base APK's label.
void TestSplitPackages::writtenPackageReadsBack()
{
    const ApkFixtures::Apk source = packages().apk(u"apkm"_s);
    QTemporaryDir dir;
    QStringList splits;
    QCOMPARE(extractEntry(source.path, source.base, dir.filePath(u"base.apk"_s)), QString());
    for (const QString &entry : source.splits) {
        splits << dir.filePath(entry.section(u'/', -1));
        QCOMPARE(extractEntry(source.path, entry, splits.constLast()), QString());
    }
    const QString target = dir.filePath(u"Saved.apks"_s);
    QCOMPARE(writeSplitPackage(target, dir.filePath(u"base.apk"_s), splits), QString());

    const SplitPackage written = readSplitPackage(target);
    QCOMPARE(written.problem, QString());
    QCOMPARE(written.baseEntry, u"base.apk"_s);
    QStringList names;
    for (const QString &split : std::as_const(splits))
        names << split.section(u'/', -1);
    QCOMPARE(written.splitEntries, names);
    QCOMPARE(extractEntry(target, names.value(0), dir.filePath(u"back.apk"_s)), QString());
    QCOMPARE(test::sha256OfFile(dir.filePath(u"back.apk"_s)), test::sha256OfFile(splits.value(0)));
    QCOMPARE(splitPackageRow(target, {}).label, source.label);

    // A missing file fails the write and leaves no archive.
    const QString missing = dir.filePath(u"Missing.apks"_s);
    QVERIFY(!writeSplitPackage(missing, dir.filePath(u"gone.apk"_s), splits).isEmpty());
    QVERIFY(!QFile::exists(missing));
}

void TestSplitPackages::unpackingBounded_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("reason");
    const QString xapkBase = packages().apk(u"xapk"_s).base;
    QTest::newRow("declares more than the limit")
        << u"xapk"_s << qint64(1024) << u"Файл «%1» в архиве слишком велик"_s.arg(xapkBase);
    QTest::newRow("inflates past its declared size") << u"lying"_s << MaxUnpackBytes << u"Архив повреждён"_s;
}

// An entry too large for the limit is refused before anything is written, and
// one whose data runs past the size its headers declare is stopped: neither
// leaves a file behind.
void TestSplitPackages::unpackingBounded()
{
    QFETCH(QString, key);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, reason);
    const ApkFixtures::Apk package = packages().apk(key);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(extractEntry(package.path, package.base, dir.filePath(u"base.apk"_s), maxBytes), reason);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestSplitPackages::hostileBase_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QString>("reason");
    const QString tooLarge = u"Файл «base.apk» в архиве слишком велик"_s;
    // A few KB that inflate to gigabytes once filled 4 GiB of the temporary folder.
    QTest::newRow("deflated zeros") << QByteArray(4 * 1024 * 1024, '\0') << tooLarge;
    QTest::newRow("a ZIP header, then zeros") << QByteArray("PK\3\4").append(4 * 1024 * 1024, '\0') << tooLarge;
    QByteArray noise(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(32).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QTest::newRow("no ZIP header") << noise << u"«base.apk» в архиве — не APK"_s;
}

// A base APK that inflates far more than any APK does, or whose first bytes
// are no ZIP header, is refused before or at its first block: nothing is left,
// and its row says why.
void TestSplitPackages::hostileBase()
{
    QFETCH(QByteArray, base);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid() && QDir(dir.path()).mkdir(u"out"_s));
    const QString path = dir.filePath(u"Hostile.apks"_s);
    QVERIFY(writePackage(path, base));
    QCOMPARE(extractEntry(path, u"base.apk"_s, dir.filePath(u"out/base.apk"_s)), reason);
    QCOMPARE(QDir(dir.filePath(u"out"_s)).entryList(QDir::Files | QDir::Hidden), QStringList());
    const ApkRow row = AddApkRow(path, u"Hostile.apks"_s, fileStamp(QFileInfo(path)));
    QCOMPARE(row.problem.text(), reason);
}

QTEST_GUILESS_MAIN(TestSplitPackages)
#include "test_splitpackages.moc"
