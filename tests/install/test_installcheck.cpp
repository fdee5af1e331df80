// The check before installing: an APK's needs against a phone's state, and the
// phone output it reads that state from.
#include "install/InstallCheck.h"
#include "install/SplitChoice.h"

#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace vestrel;

// Tables of APK needs, phone states and raw phone output are run through the install check, and
// its exact Russian texts or parsed values are compared. Two halves meet in PhoneState: the
// problem tests build one by hand and pass it to installProblems and installWarning, while the
// parsing tests start from getprop, package listing and package dump text. The cases share only
// constant helpers, so they can run in any order. Registering both structs as metatypes lets them
// serve as data columns.
Q_DECLARE_METATYPE(ApkNeeds)
Q_DECLARE_METATYPE(PhoneState)

class TestInstallCheck : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: that one fills the table,
    // then the plain slot runs once per row.
    void problems_data();
    void problems();
    void severalPhonesNameEachOne();
    void phoneFromGetprop();
    void versionListing_data();
    void versionListing();
    void packageDump_data();
    void packageDump();
    void splitPackageAbis();
};

namespace {

// Every phone gets the same title, which the single-phone tests expect to be absent from the
// warning. Without codes, no package counts as installed, so a downgrade can't be reported.
PhoneState phone(int sdk, const QString &release, const QStringList &abis, const QHash<QString, qint64> &codes = {})
{
    return PhoneState{u"Pixel (SER1)"_s, sdk, release, abis, codes};
}

// The order matters: the missing-ABI message lists the phone's ABIs as they stand here.
const QStringList armPhone{u"arm64-v8a"_s, u"armeabi-v7a"_s};

} // namespace

void TestInstallCheck::problems_data()
{
    QTest::addColumn<ApkNeeds>("apk");
    QTest::addColumn<PhoneState>("phone");
    QTest::addColumn<QStringList>("expected");

    // The fields are package, version code, minimum API and native ABIs. An empty ABI list means
    // no native code, so the processor can't rule the APK out.
    const ApkNeeds plain{u"com.x"_s, 10, 21, {}};
    QTest::newRow("fits") << plain << phone(24, u"7.0"_s, armPhone) << QStringList{};
    QTest::newRow("minimum Android too new")
        << ApkNeeds{u"com.x"_s, 10, 26, {}} << phone(24, u"7.0"_s, armPhone)
        << QStringList{u"Нужен Android 8.0 (API 26), на телефоне Android 7.0 (API 24)"_s};
    // Equality passes: only a minimum above the phone's API is a problem, and 24 is not above 24.
    QTest::newRow("minimum equal to the phone's")
        << ApkNeeds{u"com.x"_s, 10, 24, {}} << phone(24, u"7.0"_s, armPhone) << QStringList{};
    // The release text comes from the phone: "%2" in it is text, not a place to fill.
    QTest::newRow("release text holding %2")
        << ApkNeeds{u"com.x"_s, 10, 26, {}} << phone(24, u"7.0%2"_s, armPhone)
        << QStringList{u"Нужен Android 8.0 (API 26), на телефоне Android 7.0%2 (API 24)"_s};
    // With an empty release, the phone's Android name is worked out from its API level, here 28 to
    // 9, just as the APK's 30 becomes 11.
    QTest::newRow("phone without release text")
        << ApkNeeds{u"com.x"_s, 10, 30, {}} << phone(28, {}, armPhone)
        << QStringList{u"Нужен Android 11 (API 30), на телефоне Android 9 (API 28)"_s};
    QTest::newRow("ABI missing") << ApkNeeds{u"com.x"_s, 10, 21, {u"x86"_s}} << phone(24, u"7.0"_s, armPhone)
                                 << QStringList{
                                        u"Нет кода для процессора телефона (arm64-v8a, armeabi-v7a); в APK: x86"_s};
    // One shared ABI is enough; x86 being absent from the phone doesn't matter once armeabi-v7a
    // matches.
    QTest::newRow("one of the ABIs fits")
        << ApkNeeds{u"com.x"_s, 10, 21, {u"x86"_s, u"armeabi-v7a"_s}} << phone(24, u"7.0"_s, armPhone) << QStringList{};
    QTest::newRow("no native code fits every phone") << plain << phone(24, u"7.0"_s, {u"mips"_s}) << QStringList{};
    QTest::newRow("downgrade") << plain << phone(24, u"7.0"_s, armPhone, {{u"com.x"_s, 12}})
                               << QStringList{u"На телефоне уже стоит более новая версия (код 12 > 10)"_s};
    QTest::newRow("same version installed")
        << plain << phone(24, u"7.0"_s, armPhone, {{u"com.x"_s, 10}}) << QStringList{};
    QTest::newRow("older version installed")
        << plain << phone(24, u"7.0"_s, armPhone, {{u"com.x"_s, 3}}) << QStringList{};
    // Code 99 would count as a downgrade from 10 if com.x matched as a prefix; the lookup has to
    // use the whole package name.
    QTest::newRow("another package installed")
        << plain << phone(24, u"7.0"_s, armPhone, {{u"com.x.pro"_s, 99}}) << QStringList{};
    // Compared literally, an empty state would fail both the minimum of 26 and the x86 check.
    // Unknown values must give no problem instead.
    QTest::newRow("phone unread: nothing held against the APK")
        << ApkNeeds{u"com.x"_s, 10, 26, {u"x86"_s}} << PhoneState{} << QStringList{};
    // Fixes the order of the messages too: Android version, then ABI, then downgrade.
    QTest::newRow("all three") << ApkNeeds{u"com.x"_s, 10, 26, {u"x86"_s}}
                               << phone(19, u"4.4.2"_s, {u"armeabi-v7a"_s}, {{u"com.x"_s, 11}})
                               << QStringList{u"Нужен Android 8.0 (API 26), на телефоне Android 4.4.2 (API 19)"_s,
                                              u"Нет кода для процессора телефона (armeabi-v7a); в APK: x86"_s,
                                              u"На телефоне уже стоит более новая версия (код 11 > 10)"_s};
}

void TestInstallCheck::problems()
{
    QFETCH(ApkNeeds, apk);
    QFETCH(PhoneState, phone);
    QFETCH(QStringList, expected);
    QCOMPARE(installProblems(apk, phone), expected);
    // For one phone the warning is the same problems, one per line and without a title. With no
    // problems, the join is empty, which means no warning.
    QCOMPARE(installWarning(apk, {phone}), expected.join(u'\n'));
}

void TestInstallCheck::severalPhonesNameEachOne()
{
    const ApkNeeds apk{u"com.x"_s, 10, 26, {}};
    PhoneState old = phone(24, u"7.0"_s, armPhone);
    old.title = u"Old (A1)"_s;
    PhoneState fresh = phone(33, u"13"_s, armPhone, {{u"com.x"_s, 12}});
    fresh.title = u"New (B2)"_s;
    // Each phone fails for its own reason: 26 is above 24 on the first, while the second passes
    // with API 33 but holds code 12 against 10.
    QCOMPARE(installWarning(apk, {old, fresh}),
             u"Old (A1): Нужен Android 8.0 (API 26), на телефоне Android 7.0 (API 24)\n"
             "New (B2): На телефоне уже стоит более новая версия (код 12 > 10)"_s);
    // The installed code was this phone's only problem. Phones that fit add neither a title nor a
    // blank line, so the whole warning is empty.
    fresh.versionCodes.clear();
    QCOMPARE(installWarning(apk, {fresh, fresh}), QString());
}

void TestInstallCheck::phoneFromGetprop()
{
    // getprop without a name, as toolbox prints it (CR LF from older phones).
    const QString listing = u"[persist.sys.locale]: [ru-RU]\r\n"
                            "[ro.build.version.release]: [8.1.0]\r\n"
                            "[ro.build.version.sdk]: [27]\r\n"
                            "[ro.product.cpu.abilist]: [arm64-v8a,armeabi-v7a,armeabi]\r\n"
                            "[ro.product.model]: [Pixel 2]\r\n"_s;
    const PhoneState state = phoneStateFromProps(parseGetpropListing(listing));
    QCOMPARE(state.sdk, 27);
    QCOMPARE(state.release, u"8.1.0"_s);
    QCOMPARE(state.abis, (QStringList{u"arm64-v8a"_s, u"armeabi-v7a"_s, u"armeabi"_s}));

    // Before Android 5 the ABIs are in ro.product.cpu.abi and .abi2.
    const PhoneState old =
        phoneStateFromProps(parseGetpropListing(u"[ro.build.version.sdk]: [19]\n[ro.product.cpu.abi]: [armeabi-v7a]\n"
                                                "[ro.product.cpu.abi2]: [armeabi]\n"_s));
    QCOMPARE(old.sdk, 19);
    QCOMPARE(old.abis, (QStringList{u"armeabi-v7a"_s, u"armeabi"_s}));
    // Shell error text holds no bracketed properties, so the API level stays 0.
    QCOMPARE(phoneStateFromProps(parseGetpropListing(u"/system/bin/sh: getprop: not found\n"_s)).sdk, 0);
}

void TestInstallCheck::versionListing_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QHash<QString, qint64>>("codes");

    QTest::newRow("Android 9 on") << u"package:com.x versionCode:12\npackage:com.android.shell versionCode:33\n"_s
                                  << false << QHash<QString, qint64>{{u"com.x"_s, 12}, {u"com.android.shell"_s, 33}};
    // 4294967297 is 2^32 + 1 and would shrink to 1 in 32 bits, so codes need qint64. The fields
    // after the number and the CR must not end up in it.
    QTest::newRow("with installer and uid, CR LF")
        << u"package:com.x versionCode:4294967297  installer=com.android.vending uid:10087\r\n"_s << false
        << QHash<QString, qint64>{{u"com.x"_s, 4294967297}};
    QTest::newRow("older phone") << u"Error: Unknown option: --show-versioncode\n"_s << true
                                 << QHash<QString, qint64>{};
    // No codes here either, yet the option wasn't refused: an empty result alone doesn't tell the
    // two cases apart.
    QTest::newRow("plain listing") << u"package:com.x\n"_s << false << QHash<QString, qint64>{};
}

void TestInstallCheck::versionListing()
{
    QFETCH(QString, output);
    QTEST(versionOptionRefused(output), "refused");
    QTEST(parseVersionCodes(output), "codes");
}

void TestInstallCheck::packageDump_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<qint64>("code"); // -1: not installed

    // Sections that come before the package list in a dump; alone, they stand for a package that
    // isn't installed.
    const QString tables = u"Activity Resolver Table:\n  Non-Data Actions:\n\n"_s;
    QTest::newRow("installed") << tables + u"Packages:\n  Package [com.x] (4f2a9c1):\n    userId=10087\n"
                                           "    versionCode=12 minSdk=21 targetSdk=28\n    versionName=1.2\n"_s
                               << qint64(12);
    QTest::newRow("older phone, CR LF")
        << u"Packages:\r\n  Package [com.x] (41d3a5e8):\r\n    userId=10087\r\n    versionCode=7 targetSdk=19\r\n"_s
        << qint64(7);
    // An updated system app: the installed section comes first, the system image's later.
    QTest::newRow("updated system app")
        << u"Packages:\n  Package [com.x] (1):\n    versionCode=30 minSdk=21 targetSdk=30\n\n"
           "Hidden system packages:\n  Package [com.x] (2):\n    versionCode=5 minSdk=21 targetSdk=30\n"_s
        << qint64(30);
    // com.x is the start of com.x.pro, so only the full name in the brackets may match.
    QTest::newRow("another package only")
        << u"Packages:\n  Package [com.x.pro] (1):\n    versionCode=30 minSdk=21 targetSdk=30\n"_s << qint64(-1);
    QTest::newRow("not installed") << tables << qint64(-1);
}

void TestInstallCheck::packageDump()
{
    QFETCH(QString, output);
    QFETCH(qint64, code);
    // The table's -1 becomes an empty optional, so "not installed" stays distinct from any real
    // code.
    QCOMPARE(parseDumpsysVersionCode(output, u"com.x"_s), code < 0 ? std::nullopt : std::optional<qint64>(code));
}

// A split package's native code is that of its ABI splits, as the phone names ABIs.
void TestInstallCheck::splitPackageAbis()
{
    // Underscores can't simply become hyphens: arm64_v8a turns into arm64-v8a, but x86_64 keeps
    // its own. Master and density splits are skipped, and the second arm64 split adds no
    // duplicate; the order is that of first appearance.
    QCOMPARE(splitAbis({u"splits/base-master.apk"_s, u"splits/base-arm64_v8a.apk"_s, u"splits/base-x86_64.apk"_s,
                        u"splits/base-xxhdpi.apk"_s, u"split_config.armeabi_v7a.apk"_s, u"config.arm64_v8a.apk"_s}),
             (QStringList{u"arm64-v8a"_s, u"x86_64"_s, u"armeabi-v7a"_s}));
    // A language split names no ABI, so the list is empty, which the install check takes as no
    // native code.
    QCOMPARE(splitAbis({u"base.apk"_s, u"split_config.ru.apk"_s}), QStringList{});
}

QTEST_GUILESS_MAIN(TestInstallCheck)
#include "test_installcheck.moc"
