/*
 * Turns aapt badging text and real APK fixtures into parsed values and compares them with what is
 * expected. Hand-written lines go through parseBadging, which gives label, version, icon path and
 * install needs; fixture files go through AddApkRow one at a time, then on several threads, then
 * with only fake aapt programs in reach. Size text, the path of the cached icon and the aapt
 * command line are pinned separately. The tests share one program folder and one fixture set, and
 * initTestCase has to accept both before anything else runs.
 */
#include "apk/Badging.h"
#include "apk/IconCache.h"
#include "common/ProgDir.h"
#include "runner/ConsoleRunner.h"
#include "runner/TextBuffer.h"
#include "support/ApkFixtures.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::test::ApkFixtures;

// Qt Test pairs slots by name: x_data fills a table and x runs once for each of its rows. Rename
// one without the other and QFETCH no longer finds its columns.
class TestBadging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parseLines_data();
    void parseLines();
    void installNeeds_data();
    void installNeeds();
    void realOutput_data();
    void realOutput();
    void parallelReadsKeepTheirOwnOutput();
    void noAaptNeeded();

    void sizeTextTable_data();
    void sizeTextTable();
    void sizeTextKeepsPlainDigits();
    void cachePathAndCommand();

private:
    // Lives as long as the test object, so the folder is there before the first slot and until
    // after the last. Icon cache paths are expected in its img subfolder.
    test::ProgramFolder m_progDir{test::ProgramFolder::IconCache};
};

void TestBadging::initTestCase()
{
    // A failure here makes Qt Test skip the remaining tests, so they can use the folder and the
    // fixtures without checking them again.
    QVERIFY(m_progDir.isValid());
    QVERIFY2(ApkFixtures::shared().isValid(), qPrintable(ApkFixtures::shared().errorString()));
}

void TestBadging::parseLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("icon");

    // The icon named on the application line is a PNG under res/drawable, so it stays, although
    // application-icon-240 offers a denser one. The mipmap rows further down show the other case.
    QTest::newRow("worked example") << QStringList{
        u"package: name='com.demo.notes' versionCode='14' versionName='2.1.3'"_s,
        u"sdkVersion:'8'"_s,
        u"targetSdkVersion:'15'"_s,
        u"uses-permission:'android.permission.INTERNET'"_s,
        u"application-label:'Notes'"_s,
        u"application-icon-160:'res/drawable-mdpi/ic_launcher.png'"_s,
        u"application-icon-240:'res/drawable-hdpi/ic_launcher.png'"_s,
        u"application: label='Notes' icon='res/drawable-mdpi/ic_launcher.png'"_s,
        u"launchable-activity: name='com.demo.notes.MainActivity'  label='Notes' icon=''"_s,
        u"main"_s,
        u"supports-screens: 'small' 'normal' 'large' 'xlarge'"_s,
        u"densities: '160' '240'"_s,
    } << u"Notes"_s << u"2.1.3"_s << u"res/drawable-mdpi/ic_launcher.png"_s;

    // The values are read as values: "icon" inside a label cuts nothing.
    QTest::newRow("label holding icon")
        << QStringList{u"application: label='Lexicon Pro' icon='res/drawable/icon.png'"_s} << u"Lexicon Pro"_s
        << QString() << u"res/drawable/icon.png"_s;
    // The C++ escapes leave \" in the line, which the parser turns into a plain quote. The bare
    // apostrophe in Tom's must not end the value; it ends at the quote in front of icon=.
    QTest::newRow("apostrophe and escaped quotes")
        << QStringList{u"application: label='Tom's \\\"Best\\\" App' icon='res/drawable/a.png'"_s}
        << u"Tom's \"Best\" App"_s << QString() << u"res/drawable/a.png"_s;
    // After the C++ escapes the line holds C:, two backslashes, Apps, then a backslash and n. The
    // parser makes one backslash of the pair and a line feed of the \n, so the order of unescaping
    // matters.
    QTest::newRow("escaped backslash and line feed") << QStringList{u"application: label='C:\\\\Apps\\nTwo' icon=''"_s}
                                                     << u"C:\\Apps\nTwo"_s << QString() << QString();
    // A missing icon attribute and, in the next row, an empty one both give an empty path.
    QTest::newRow("no icon attribute") << QStringList{u"application: label='Game'"_s} << u"Game"_s << QString()
                                       << QString();
    QTest::newRow("empty label and icon")
        << QStringList{u"application: label='' icon=''"_s} << QString() << QString() << QString();

    // The version ends at its own closing quote, not at the last quote of the line, or build='7'
    // would be swallowed.
    QTest::newRow("attributes after the version")
        << QStringList{u"package: name='a' versionCode='1' versionName='3.0' build='7'"_s} << QString() << u"3.0"_s
        << QString();
    QTest::newRow("today's package line")
        << QStringList{u"package: name='a' versionCode='7' versionName='2.1.3' platformBuildVersionName='10.0.0' "
                       "compileSdkVersion='29' compileSdkVersionCodename='10.0.0'"_s}
        << QString() << u"2.1.3"_s << QString();
    QTest::newRow("empty version") << QStringList{u"package: name='a' versionCode='1' versionName=''"_s} << QString()
                                   << QString() << QString();
    // A quote followed by a blank is not enough to end a value: 'rc' has one inside the version.
    // The value runs on to the quote before platformBuildVersionName=.
    QTest::newRow("version with blank and quotes")
        << QStringList{u"package: name='a' versionName='1.0 'rc' 2' platformBuildVersionName='9'"_s} << QString()
        << u"1.0 'rc' 2"_s << QString();
    // platformBuildVersionName= contains versionName= but is another attribute.
    QTest::newRow("no versionName attribute")
        << QStringList{u"package: name='a' versionCode='1' platformBuildVersionName='10.0.0'"_s} << QString()
        << QString() << QString();

    // Line prefixes and attribute names match in either case, while the values keep the case they
    // were written in.
    QTest::newRow("patterns in capitals") << QStringList{u"PACKAGE: NAME='A' VERSIONNAME='1.5'"_s,
                                                         u"APPLICATION: LABEL='Big' ICON='res/drawable/a.png'"_s}
                                          << u"Big"_s << u"1.5"_s << u"res/drawable/a.png"_s;
    // Repeated lines follow two rules: a later label or version replaces the earlier one, but the
    // icon is kept once it is found.
    QTest::newRow("last label and version line win, first icon line")
        << QStringList{u"package: versionName='1'"_s, u"application: label='First' icon='res/drawable/first.png'"_s,
                       u"package: versionName='2'"_s, u"application: label='Second' icon='res/drawable/second.png'"_s}
        << u"Second"_s << u"2"_s << u"res/drawable/first.png"_s;

    // The choice goes by the density number, not by position: 480 stands between 160 and 240 and
    // still wins. Taking the first or the last line would fail here.
    QTest::newRow("mipmap icon: highest density PNG")
        << QStringList{u"application-icon-160:'res/mipmap-mdpi-v4/ic_launcher.png'"_s,
                       u"application-icon-480:'res/mipmap-xxhdpi-v4/ic_launcher.png'"_s,
                       u"application-icon-240:'res/mipmap-hdpi-v4/ic_launcher.png'"_s,
                       u"application: label='M' icon='res/mipmap-mdpi-v4/ic_launcher.png'"_s}
        << u"M"_s << QString() << u"res/mipmap-xxhdpi-v4/ic_launcher.png"_s;
    // The 65535 entry is a PNG, so a plain search for the highest number would return big.png.
    // With both special numbers left out, 640 is the highest.
    QTest::newRow("adaptive icon: 65534 and 65535 are no densities")
        << QStringList{u"application-icon-160:'res/mipmap-mdpi-v4/ic_launcher.png'"_s,
                       u"application-icon-640:'res/mipmap-xxxhdpi-v4/ic_launcher.png'"_s,
                       u"application-icon-65534:'res/mipmap-anydpi-v26/ic_launcher.xml'"_s,
                       u"application-icon-65535:'res/mipmap-nodpi-v4/big.png'"_s,
                       u"application: label='A' icon='res/mipmap-anydpi-v26/ic_launcher.xml'"_s}
        << u"A"_s << QString() << u"res/mipmap-xxxhdpi-v4/ic_launcher.png"_s;
    // The lower entry, 160, is XML and matches the application line, yet the PNG at 320 is chosen:
    // an XML path is used only when there is no PNG to take its place.
    QTest::newRow("drawable XML gives way to a PNG")
        << QStringList{u"application-icon-160:'res/drawable-anydpi-v26/ic.xml'"_s,
                       u"application-icon-320:'res/drawable-xhdpi-v4/ic.png'"_s,
                       u"application: label='X' icon='res/drawable-anydpi-v26/ic.xml'"_s}
        << u"X"_s << QString() << u"res/drawable-xhdpi-v4/ic.png"_s;
    QTest::newRow("no PNG anywhere: the application line as it is")
        << QStringList{u"application-icon-160:'res/mipmap-anydpi-v26/ic.xml'"_s,
                       u"application-icon-65534:'res/mipmap-anydpi-v26/ic.xml'"_s,
                       u"application: label='Y' icon='res/mipmap-anydpi-v26/ic.xml'"_s}
        << u"Y"_s << QString() << u"res/mipmap-anydpi-v26/ic.xml"_s;
    // The label='B' on this line is not taken either; the label comes from the application line,
    // and there is none here.
    QTest::newRow("launchable-activity icon='' is no icon")
        << QStringList{u"launchable-activity: name='a.B'  label='B' icon=''"_s} << QString() << QString() << QString();
    // aapt prints a value that begins with a carriage return as it is: the
    // line holds the opening quote alone.
    QTest::newRow("Russian label cut at a carriage return")
        << QStringList{u"application-label-ru:'"_s, u"Игра'"_s, u"application-label-ru-RU:'"_s, u"Игра'"_s,
                       u"application: label='Game' icon=''"_s}
        << u"Game"_s << QString() << QString();
    // No lines, or lines without a known prefix, give empty values rather than a failure.
    QTest::newRow("no output") << QStringList{} << QString() << QString() << QString();
    QTest::newRow("error output only") << QStringList{u"ERROR: dump failed because no AndroidManifest.xml found"_s}
                                       << QString() << QString() << QString();
}

// Each row is also read for ru_RU. localizedLabel has to fall back to the plain label, including
// when that is empty or when the Russian line holds just an opening quote.
void TestBadging::parseLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, label);
    QFETCH(QString, version);
    QFETCH(QString, icon);

    const Badging badging = parseBadging(lines);
    QCOMPARE(badging.label, label);
    QCOMPARE(badging.version, version);
    QCOMPARE(badging.iconPath, icon);
    // No row carries a Russian label of its own.
    QCOMPARE(localizedLabel(lines, QLocale(u"ru_RU"_s)), label);
}

void TestBadging::installNeeds_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("package");
    QTest::addColumn<qint64>("versionCode");
    QTest::addColumn<int>("minSdk");
    QTest::addColumn<QStringList>("nativeCodes");

    // Shared by most rows below, so that each of them varies only the SDK and native code lines.
    const QString package =
        u"package: name='com.x' versionCode='12' versionName='1.2' platformBuildVersionName='10.0.0' "
        "compileSdkVersion='29' compileSdkVersionCodename='10.0.0'"_s;
    QTest::newRow("all of them") << QStringList{package, u"sdkVersion:'26'"_s, u"targetSdkVersion:'29'"_s,
                                                u"native-code: 'arm64-v8a' 'x86'"_s}
                                 << u"com.x"_s << qint64(12) << 26 << QStringList{u"arm64-v8a"_s, u"x86"_s};
    // A multi-arch APK: its 64-bit ABI alone, the others on the alt- line.
    QTest::newRow("alt-native-code") << QStringList{package, u"sdkVersion:'21'"_s, u"native-code: 'arm64-v8a'"_s,
                                                    u"alt-native-code: 'armeabi-v7a' 'x86'"_s}
                                     << u"com.x"_s << qint64(12) << 21
                                     << QStringList{u"arm64-v8a"_s, u"armeabi-v7a"_s, u"x86"_s};
    // With a package line but no sdkVersion line the minimum is 1, so 1 here means that nothing
    // was declared.
    QTest::newRow("no sdkVersion: 1, no native code")
        << QStringList{package} << u"com.x"_s << qint64(12) << 1 << QStringList{};
    // A codename is not a number and gives 0, which keeps it apart from the 1 of a missing line.
    QTest::newRow("preview codename") << QStringList{package, u"sdkVersion:'Q'"_s} << u"com.x"_s << qint64(12) << 0
                                      << QStringList{};
    // The value on the next line is not joined on. The lone quote counts as no sdkVersion at all,
    // hence 1 and not 21 or 0.
    QTest::newRow("sdkVersion cut at a carriage return")
        << QStringList{package, u"sdkVersion:'"_s, u"21'"_s} << u"com.x"_s << qint64(12) << 1 << QStringList{};
    // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1, a believable but wrong version
    // code.
    QTest::newRow("version code over 32 bits")
        << QStringList{u"package: name='com.big' versionCode='4294967297' versionName=''"_s} << u"com.big"_s
        << qint64(4294967297) << 1 << QStringList{};
    // Without a package line nothing is filled in, and minSdk stays 0 instead of the 1 that a
    // package without sdkVersion gets.
    QTest::newRow("no package line") << QStringList{u"ERROR: dump failed because no AndroidManifest.xml found"_s}
                                     << QString() << qint64(0) << 0 << QStringList{};
    // A crafted APK with 200,000 folders under lib/, each named twice: each once,
    // and no more than MaxNativeCodes (once quadratic: minutes for one row).
    QString words;
    // Collects the expected names in order of first appearance, stopping at the limit.
    QStringList kept;
    for (int i = 0; i < 200'000; ++i) {
        // Padded to six digits, so the names run from abi000000 to abi199999, all different and of
        // equal length.
        const QString abi = u"abi%1"_s.arg(i, 6, 10, QChar(u'0'));
        words += u" '"_s + abi + u"' '"_s + abi + u'\'';
        if (kept.size() < MaxNativeCodes)
            kept.append(abi);
    }
    // x86 stands on both lines but counts once and takes the first place. That leaves
    // MaxNativeCodes - 1 places for the generated names.
    QTest::newRow("200,000 ABIs") << QStringList{package, u"native-code: 'x86'"_s, u"alt-native-code: 'x86'"_s + words}
                                  << u"com.x"_s << qint64(12) << 1
                                  << QStringList{u"x86"_s} + kept.first(MaxNativeCodes - 1);
}

// QTEST compares each field with the column of the given name in the current row, so the strings
// must match those passed to addColumn.
void TestBadging::installNeeds()
{
    QFETCH(QStringList, lines);
    const Badging badging = parseBadging(lines);
    QTEST(badging.packageName, "package");
    QTEST(badging.versionCode, "versionCode");
    QTEST(badging.minSdk, "minSdk");
    QTEST(badging.nativeCodes, "nativeCodes");
}

void TestBadging::realOutput_data()
{
    // The table holds the key alone; the test looks up the rest of the fixture by it. The key is
    // also the row's name in the test report.
    QTest::addColumn<QString>("key");
    for (const ApkFixtures::Apk &apk : ApkFixtures::shared().all())
        QTest::newRow(qPrintable(apk.key)) << apk.key;
}

// The whole row for every fixture, read with the real aapt.
void TestBadging::realOutput()
{
    QFETCH(QString, key);
    const ApkFixtures::Apk apk = ApkFixtures::shared().apk(key);

    // The stamp is read from the file itself and used again for the expected cache path below,
    // since that path depends on both the APK path and the stamp.
    const FileStamp stamp = fileStamp(QFileInfo(apk.path));
    QCOMPARE(stamp.size, quint64(apk.size));
    const ApkRow row = AddApkRow(apk.path, apk.fileName, stamp);
    QCOMPARE(row.label, apk.label);
    QCOMPARE(row.fileName(), apk.fileName);
    QCOMPARE(row.version, apk.version);
    QCOMPARE(row.sizeText(), sizeText(quint64(apk.size)));
    QCOMPARE(row.filePath, apk.path);
    QCOMPARE(row.iconPath, apk.icon);
    QCOMPARE(row.stamp, stamp);
    QCOMPARE(row.realIconPath, iconCacheFile(apk.path, stamp));
    QCOMPARE(QFileInfo(row.realIconPath).path(), m_progDir.path() + u"/img"_s);
    // A file aapt cannot read as an APK says so; a good one says nothing.
    QCOMPARE(row.problem.text(), apk.valid ? QString() : notApkText());
    // Ties the column numbers to the fields: 0 is the label, 1 the file name, 3 the size and 6 the
    // cached icon path. Reordering the columns breaks these.
    QCOMPARE(row.subItem(0), row.label);
    QCOMPARE(row.subItem(1), apk.fileName);
    QCOMPARE(row.subItem(3), row.sizeText());
    QCOMPARE(row.subItem(6), row.realIconPath);
    QCOMPARE(row.packageName, apk.packageName);
    QCOMPARE(row.versionCode, apk.versionCode);
    QCOMPARE(row.minSdk, apk.minSdk);
    QCOMPARE(row.nativeCodes, apk.nativeCode);
}

// Reads on several threads at once: each row holds its own file's values.
void TestBadging::parallelReadsKeepTheirOwnOutput()
{
    const QList<ApkFixtures::Apk> apks = ApkFixtures::shared().all();
    // Destroying a future from std::async waits for its task, so a comparison that fails and
    // returns early still lets the running reads finish first.
    std::vector<std::future<ApkRow>> reads;
    // Three rounds make the same file be read by several tasks too. std::launch::async demands a
    // thread for each; the default policy could put a read off until get() and run them one by
    // one.
    for (int round = 0; round < 3; ++round) {
        for (const ApkFixtures::Apk &apk : apks)
            reads.push_back(std::async(std::launch::async, [apk] {
                return AddApkRow(apk.path, apk.fileName, {quint64(apk.size), 0});
            }));
    }
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // The futures were added round by round in fixture order, so the remainder finds the file:
        // with 20 fixtures, read 45 belongs to fixture 5.
        const ApkFixtures::Apk &apk = apks.at(qsizetype(i % std::size_t(apks.size())));
        const ApkRow row = reads[i].get();
        QCOMPARE(row.fileName(), apk.fileName);
        QCOMPARE(row.label, apk.label);
        QCOMPARE(row.version, apk.version);
        QCOMPARE(row.iconPath, apk.icon);
    }
}

// Reading an APK starts no process: with no aapt on the PATH nor beside the
// program (only stand-ins that leave a mark when run), every row still gets
// its label, version and icon, and the icon reaches the cache.
void TestBadging::noAaptNeeded()
{
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString mark = bin.filePath(u"ran"_s);
    // One fake goes in the folder that becomes the whole PATH, the other beside the program, so
    // both places a lookup might try are covered.
    for (const QString &folder : {bin.path(), ProgDir()}) {
        QFile standIn(folder + u"/aapt"_s);
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        // When run, the script creates the empty mark file and fails. It therefore shows up even
        // if the caller ignores the exit code.
        standIn.write("#!/bin/sh\n: > '" + QFile::encodeName(mark) + "'\nexit 1\n");
        // Closing writes out the buffered script and lets go of the file; a program still open for
        // writing cannot be started on Linux.
        standIn.close();
        // Without the execute bit a lookup would pass over the fake, and the missing mark would
        // prove nothing.
        QVERIFY(standIn.setPermissions(standIn.permissions() | QFileDevice::ExeOwner));
    }
    // The fake in the temporary folder goes away with that folder; this one needs its own removal,
    // or later tests would find it. No slash is added, so ProgDir() has to end in one.
    const auto removeStandIn = qScopeGuard([] { QFile::remove(ProgDir() + u"aapt"_s); });
    // Has to come before qputenv, so that the old PATH is what gets put back, also when a check
    // below returns early.
    const auto restorePath = test::restoreEnvOnExit("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));

    int read = 0;
    for (const ApkFixtures::Apk &apk : ApkFixtures::shared().all()) {
        if (!apk.valid)
            continue;
        // The same stamp goes to AddApkRow and extractIcon, so that both speak of the same cache
        // file.
        const FileStamp stamp{quint64(apk.size), 1'700'000'000'000};
        const ApkRow row = AddApkRow(apk.path, apk.fileName, stamp);
        QCOMPARE(row.label, apk.label);
        QCOMPARE(row.version, apk.version);
        QCOMPARE(row.iconPath, apk.icon);
        QVERIFY2(row.problem.isEmpty(), qPrintable(apk.key));
        // Fixtures without a PNG icon have nothing to write to the cache and are left out of this
        // step.
        if (!apk.pngIcon.isEmpty())
            QCOMPARE(extractIcon(apk.path, stamp, row.iconPath), IconExtract::Written);
        ++read;
    }
    // Guards against passing for no reason: if the fixtures were empty or mostly invalid, the loop
    // would check little or nothing. At least 11 must have been read.
    QVERIFY(read > 10);
    // Checked last, after both the row reads and the icon extraction had their chance to start a
    // program.
    QVERIFY(!QFile::exists(mark));
}

// Sizes are divided by 1,048,576, rounded to two decimals and stripped of trailing zeros:
// 12,345,678 gives 11.7738 and so 11.77, while 1,153,434 gives 1.10 and so 1.1.
void TestBadging::sizeTextTable_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("c");
    QTest::addColumn<QString>("russian");

    QTest::newRow("1.5") << quint64(1'572'864) << u"1.5 Mb"_s << u"1,5 Mb"_s;
    QTest::newRow("11.77") << quint64(12'345'678) << u"11.77 Mb"_s << u"11,77 Mb"_s;
    // This row and the next two are exact ties, 0.125, 0.375 and 0.625, which binary floating
    // point holds exactly. Rounding half up would give 0.13 and 0.63 in the first and third.
    QTest::newRow("128 KiB: half to even, down") << quint64(131'072) << u"0.12 Mb"_s << u"0,12 Mb"_s;
    QTest::newRow("384 KiB: half to even, up") << quint64(393'216) << u"0.38 Mb"_s << u"0,38 Mb"_s;
    QTest::newRow("640 KiB: half to even, down") << quint64(655'360) << u"0.62 Mb"_s << u"0,62 Mb"_s;
    QTest::newRow("10") << quint64(10'485'760) << u"10 Mb"_s << u"10 Mb"_s;
    QTest::newRow("4000 bytes") << quint64(4'000) << u"0 Mb"_s << u"0 Mb"_s;
    QTest::newRow("empty") << quint64(0) << u"0 Mb"_s << u"0 Mb"_s;
    QTest::newRow("one decimal") << quint64(1'153'434) << u"1.1 Mb"_s << u"1,1 Mb"_s;
    QTest::newRow("no thousands separator") << quint64(10'737'418'240) << u"10240 Mb"_s << u"10240 Mb"_s;
    QTest::newRow("beyond 32 bits") << quint64(5'000'000'000) << u"4768.37 Mb"_s << u"4768,37 Mb"_s;
}

void TestBadging::sizeTextTable()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, c);
    QFETCH(QString, russian);

    // The locale is passed in, so the result does not depend on the settings of the machine
    // running the test.
    QCOMPARE(vestrel::sizeText(bytes, QLocale::c()), c);
    QCOMPARE(vestrel::sizeText(bytes, QLocale(QLocale::Russian, QLocale::Russia)), russian);
}

// Only the decimal separator comes from the locale, never its digits.
void TestBadging::sizeTextKeepsPlainDigits()
{
    // Both locales have digits of their own, so formatting the whole number through QLocale would
    // fail here. The second size has no decimals and must show no separator either.
    for (const QLocale &locale : {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran)}) {
        QCOMPARE(vestrel::sizeText(12'345'678, locale), u"11"_s + locale.decimalPoint() + u"77 Mb"_s);
        QCOMPARE(vestrel::sizeText(10'737'418'240, locale), u"10240 Mb"_s);
    }
}

void TestBadging::cachePathAndCommand()
{
    // A row's image file is the very file the icon run writes, odd names too.
    for (const QString &name : {u"Notes.apk"_s, u"a\\b.apk"_s, u"My \"Quoted\" App.apk"_s}) {
        // Nothing exists under /nowhere: the paths and the file name must come out right even when
        // the APK cannot be read. A backslash in the name is part of it, not a folder separator.
        const ApkRow row = AddApkRow(u"/nowhere/"_s + name, name, {});
        QCOMPARE(row.realIconPath, iconCacheFile(u"/nowhere/"_s + name, {}));
        QCOMPARE(QFileInfo(row.realIconPath).path(), m_progDir.path() + u"/img"_s);
        QCOMPARE(row.fileName(), name);
    }

    const QString path = u"/tmp/My \"Quoted\" App.apk"_s;
    const Command command = badgingCommand(path);
    QCOMPARE(command.program, u"aapt"_s);
    // The path is a single argument, passed on exactly as it is. Only the display text puts quotes
    // around it, and it leaves the inner ones unescaped.
    QCOMPARE(command.args, (QStringList{u"dump"_s, u"badging"_s, path}));
    QCOMPARE(command.display, u"aapt dump badging \"/tmp/My \"Quoted\" App.apk\""_s);
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestBadging)
#include "test_badging.moc"
