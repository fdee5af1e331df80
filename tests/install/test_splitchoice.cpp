// Which split APKs a phone gets, from their names and the phone's properties.
#include "install/SplitChoice.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

using Props = QHash<QString, QString>;

// Checks the way from a phone's properties and a list of APK names to the splits that get
// installed, in three table-driven pairs. traits() turns properties into ABIs, density and
// languages; classify() reads kind, module and config from one file name; choose() picks from a
// whole list. choose() fills DeviceTraits by hand, so its rows do not depend on how properties are
// parsed. An empty list or a density of 0 means the phone did not tell.
class TestSplitChoice : public QObject
{
    Q_OBJECT
private slots:
    void traits_data();
    void traits();
    void classify_data();
    void classify();
    void choose_data();
    void choose();
};

void TestSplitChoice::traits_data()
{
    QTest::addColumn<Props>("props");
    QTest::addColumn<QStringList>("abis");
    QTest::addColumn<int>("density");
    QTest::addColumn<QStringList>("languages");

    // The ABI order is kept, and ro.product.cpu.abi adds no second arm64-v8a. The user's ru-RU
    // wins over the shipped en-US, and only the part before the hyphen remains.
    QTest::newRow("android 5+") << Props{{u"ro.product.cpu.abilist"_s, u"arm64-v8a,armeabi-v7a,armeabi"_s},
                                         {u"ro.product.cpu.abi"_s, u"arm64-v8a"_s},
                                         {u"ro.sf.lcd_density"_s, u"480"_s},
                                         {u"persist.sys.locale"_s, u"ru-RU"_s},
                                         {u"ro.product.locale"_s, u"en-US"_s}}
                                << QStringList{u"arm64-v8a"_s, u"armeabi-v7a"_s, u"armeabi"_s} << 480
                                << QStringList{u"ru"_s};
    QTest::newRow("locale as shipped") << Props{{u"ro.product.cpu.abilist"_s, u"x86_64,x86"_s},
                                                {u"ro.sf.lcd_density"_s, u"420"_s},
                                                {u"ro.product.locale"_s, u"de-DE"_s}}
                                       << QStringList{u"x86_64"_s, u"x86"_s} << 420 << QStringList{u"de"_s};
    // Without an abilist the list is built from abi and then abi2, so the main ABI stays first.
    QTest::newRow("android 4") << Props{{u"ro.product.cpu.abi"_s, u"armeabi-v7a"_s},
                                        {u"ro.product.cpu.abi2"_s, u"armeabi"_s},
                                        {u"ro.sf.lcd_density"_s, u"240"_s},
                                        {u"persist.sys.language"_s, u"uk"_s}}
                               << QStringList{u"armeabi-v7a"_s, u"armeabi"_s} << 240 << QStringList{u"uk"_s};
    // The old code iw is turned into he here, so later matching sees one spelling from the phone.
    // The missing ABI and density give an empty list and 0.
    QTest::newRow("old hebrew code") << Props{{u"persist.sys.locale"_s, u"iw-IL"_s}} << QStringList{} << 0
                                     << QStringList{u"he"_s};
    // A density that is not a number counts as missing and gives 0, not an error.
    QTest::newRow("nothing known") << Props{{u"ro.sf.lcd_density"_s, u"x"_s}} << QStringList{} << 0 << QStringList{};
}

void TestSplitChoice::traits()
{
    // QFETCH is a macro, so the comma in QHash<QString, QString> would split its argument; the
    // Props alias avoids that.
    QFETCH(Props, props);
    const DeviceTraits traits = deviceTraits(props);
    QTEST(traits.abis, "abis");
    QTEST(traits.density, "density");
    QTEST(traits.languages, "languages");
}

void TestSplitChoice::classify_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("config");

    // The kinds are cast once here because the column holds int; classify() casts the result the
    // same way, as QTEST needs matching types.
    const int master = int(SplitName::Kind::Master);
    const int abi = int(SplitName::Kind::Abi);
    const int density = int(SplitName::Kind::Density);
    const int language = int(SplitName::Kind::Language);
    const int other = int(SplitName::Kind::Other);

    // bundletool build-apks
    QTest::newRow("apks master") << u"splits/base-master.apk"_s << master << u"base"_s << u"master"_s;
    // The numbered suffix is dropped: the config is still master, not master_2.
    QTest::newRow("apks master, clash") << u"splits/base-master_2.apk"_s << master << u"base"_s << u"master"_s;
    QTest::newRow("apks feature master") << u"splits/chat-master.apk"_s << master << u"chat"_s << u"master"_s;
    // The config keeps the underscore of the file name, while phones report arm64-v8a. The
    // choosing step has to match the two spellings.
    QTest::newRow("apks abi") << u"splits/base-arm64_v8a.apk"_s << abi << u"base"_s << u"arm64_v8a"_s;
    // Here the underscore belongs to the ABI name on the phone as well, so swapping underscores
    // for hyphens on one side only would lose the match.
    QTest::newRow("apks x86_64") << u"splits/base-x86_64.apk"_s << abi << u"base"_s << u"x86_64"_s;
    QTest::newRow("apks density") << u"splits/base-xxhdpi.apk"_s << density << u"base"_s << u"xxhdpi"_s;
    QTest::newRow("apks language") << u"splits/base-ru.apk"_s << language << u"base"_s << u"ru"_s;
    QTest::newRow("apks feature abi") << u"splits/chat-x86.apk"_s << abi << u"chat"_s << u"x86"_s;
    // The base- prefix is not enough: an unrecognised config makes the whole name Other, with
    // module and config left empty.
    QTest::newRow("apks other abis") << u"splits/base-other_abis.apk"_s << other << QString() << QString();
    // .xapk
    QTest::newRow("xapk abi") << u"config.armeabi_v7a.apk"_s << abi << u"base"_s << u"armeabi_v7a"_s;
    QTest::newRow("xapk density") << u"config.tvdpi.apk"_s << density << u"base"_s << u"tvdpi"_s;
    QTest::newRow("xapk language") << u"config.ru.apk"_s << language << u"base"_s << u"ru"_s;
    // A feature's own APK has no config part to recognise, so it is Other and even its module
    // stays empty.
    QTest::newRow("xapk feature") << u"chat.apk"_s << other << QString() << QString();
    // The text before ".config." names the module; when a name starts with "config." the module is
    // base.
    QTest::newRow("xapk feature config") << u"chat.config.mdpi.apk"_s << density << u"chat"_s << u"mdpi"_s;
    // .apkm
    QTest::newRow("apkm abi") << u"split_config.mips64.apk"_s << abi << u"base"_s << u"mips64"_s;
    // Case is ignored in the prefix and the extension, and the config comes out in lower case. The
    // region stays part of it.
    QTest::newRow("apkm language, any case") << u"Split_Config.PT_BR.APK"_s << language << u"base"_s << u"pt_br"_s;
    QTest::newRow("apkm feature") << u"split_chat.apk"_s << other << QString() << QString();
    // Names that say nothing
    QTest::newRow("unknown config") << u"config.vulkan.apk"_s << other << QString() << QString();
    QTest::newRow("plain") << u"extra.apk"_s << other << QString() << QString();
}

void TestSplitChoice::classify()
{
    QFETCH(QString, entry);
    const SplitName name = classifySplit(entry);
    QTEST(int(name.kind), "kind");
    QTEST(name.module, "module");
    QTEST(name.config, "config");
}

void TestSplitChoice::choose_data()
{
    QTest::addColumn<QStringList>("splits");
    QTest::addColumn<QStringList>("abis");
    QTest::addColumn<int>("density");
    QTest::addColumn<QStringList>("languages");
    // Lists are compared in order, so the chosen splits must keep the order they had in the input.
    QTest::addColumn<QStringList>("chosen");

    const QStringList arm64 = {u"arm64-v8a"_s, u"armeabi-v7a"_s, u"armeabi"_s};
    const QStringList ru = {u"ru"_s};
    // The three lists hold the same parts at the same positions under three naming styles, which
    // is why the rows below expect the same indexes from each.
    const QStringList apks = {u"splits/base-arm64_v8a.apk"_s, u"splits/base-x86.apk"_s, u"splits/base-xxhdpi.apk"_s,
                              u"splits/base-mdpi.apk"_s,      u"splits/base-ru.apk"_s,  u"splits/chat-master.apk"_s};
    const QStringList xapk = {u"config.arm64_v8a.apk"_s, u"config.x86.apk"_s, u"config.xxhdpi.apk"_s,
                              u"config.mdpi.apk"_s,      u"config.ru.apk"_s,  u"chat.apk"_s};
    const QStringList apkm = {u"split_config.arm64_v8a.apk"_s, u"split_config.x86.apk"_s, u"split_config.xxhdpi.apk"_s,
                              u"split_config.mdpi.apk"_s,      u"split_config.ru.apk"_s,  u"split_chat.apk"_s};

    // Index 0 fits the phone's first ABI, 2 is xxhdpi and so exactly 480, 4 is ru, and 5 is the
    // feature, which is kept. The x86 and mdpi splits drop out.
    QTest::newRow("apks") << apks << arm64 << 480 << ru << QStringList{apks.at(0), apks.at(2), apks.at(4), apks.at(5)};
    QTest::newRow("xapk") << xapk << arm64 << 480 << ru << QStringList{xapk.at(0), xapk.at(2), xapk.at(4), xapk.at(5)};
    QTest::newRow("apkm") << apkm << arm64 << 480 << ru << QStringList{apkm.at(0), apkm.at(2), apkm.at(4), apkm.at(5)};

    // ABI: along the phone's list; nothing fits: none; unknown: all.
    const QStringList abiSplits = {u"config.armeabi.apk"_s, u"config.armeabi_v7a.apk"_s, u"config.x86_64.apk"_s};
    // No split fits arm64-v8a, so the next entry, armeabi-v7a, decides and the search ends. The
    // armeabi split would fit too and comes first in the input, but the phone's order counts and
    // one ABI is enough.
    QTest::newRow("abi fallback") << abiSplits << arm64 << 0 << QStringList{}
                                  << QStringList{u"config.armeabi_v7a.apk"_s};
    QTest::newRow("abi x86_64 phone") << abiSplits << QStringList{u"x86_64"_s, u"x86"_s} << 0 << QStringList{}
                                      << QStringList{u"config.x86_64.apk"_s};
    // A known ABI list without a match gives nothing, unlike the empty list in the next row, which
    // keeps all the splits.
    QTest::newRow("abi none fits") << abiSplits << QStringList{u"mips"_s} << 0 << QStringList{} << QStringList{};
    QTest::newRow("abi unknown") << abiSplits << QStringList{} << 0 << QStringList{} << abiSplits;

    // Density, as ResTable_config::isBetterThan() picks.
    const QStringList densities = {u"config.mdpi.apk"_s, u"config.hdpi.apk"_s, u"config.xhdpi.apk"_s,
                                   u"config.xxhdpi.apk"_s};
    QTest::newRow("density exact") << densities << QStringList{} << 320 << QStringList{}
                                   << QStringList{u"config.xhdpi.apk"_s};
    // 420 lies between 320 and 480. (2*320 - 420) * 480 = 105600 is less than 420 * 420 = 176400,
    // so the higher density wins.
    QTest::newRow("density next above") << densities << QStringList{} << 420 << QStringList{}
                                        << QStringList{u"config.xxhdpi.apk"_s};
    // Nothing reaches 640, so the highest there is, 480, is taken; a density split is chosen even
    // when none is close.
    QTest::newRow("density above all") << densities << QStringList{} << 640 << QStringList{}
                                       << QStringList{u"config.xxhdpi.apk"_s};
    QTest::newRow("density below all") << densities << QStringList{} << 120 << QStringList{}
                                       << QStringList{u"config.mdpi.apk"_s};
    // (2*240 - 260) * 320 > 260 * 260: scaling 240 up a little beats 320 down.
    QTest::newRow("density just above a bucket")
        << densities << QStringList{} << 260 << QStringList{} << QStringList{u"config.hdpi.apk"_s};
    // 0 is treated as 160, which mdpi matches exactly, so an unknown density picks one split and
    // not all, unlike an unknown ABI.
    QTest::newRow("density unknown is mdpi")
        << densities << QStringList{} << 0 << QStringList{} << QStringList{u"config.mdpi.apk"_s};

    // Languages: the phone's; else English; else all.
    const QStringList languages = {u"config.en.apk"_s, u"config.ru.apk"_s, u"config.pt_br.apk"_s};
    // Only the language is compared, so pt takes pt_br although the region was never given.
    QTest::newRow("language match") << languages << QStringList{} << 0 << QStringList{u"pt"_s}
                                    << QStringList{u"config.pt_br.apk"_s};
    QTest::newRow("language english") << languages << QStringList{} << 0 << QStringList{u"de"_s}
                                      << QStringList{u"config.en.apk"_s};
    // There is neither German nor English here, so both splits are kept rather than leaving the
    // app without its texts.
    QTest::newRow("language all") << QStringList{u"config.ru.apk"_s, u"config.fr.apk"_s} << QStringList{} << 0
                                  << QStringList{u"de"_s} << QStringList{u"config.ru.apk"_s, u"config.fr.apk"_s};
    // The phone's he has to find a split still named iw; a miss would fall back to English and
    // pick the wrong file.
    QTest::newRow("language old code") << QStringList{u"config.iw.apk"_s, u"config.en.apk"_s} << QStringList{} << 0
                                       << QStringList{u"he"_s} << QStringList{u"config.iw.apk"_s};

    // Each module chooses among its own config splits.
    QTest::newRow("feature configs") << QStringList{u"splits/chat-master.apk"_s, u"splits/chat-x86.apk"_s,
                                                    u"splits/chat-arm64_v8a.apk"_s, u"splits/base-x86.apk"_s}
                                     << QStringList{u"x86"_s} << 0 << QStringList{}
                                     << QStringList{u"splits/chat-master.apk"_s, u"splits/chat-x86.apk"_s,
                                                    u"splits/base-x86.apk"_s};
    // Unrecognised names are kept whatever the phone is like, since dropping one could leave out a
    // needed part.
    QTest::newRow("names that say nothing go") << QStringList{u"extra.apk"_s, u"config.vulkan.apk"_s} << arm64 << 480
                                               << ru << QStringList{u"extra.apk"_s, u"config.vulkan.apk"_s};
}

void TestSplitChoice::choose()
{
    QFETCH(QStringList, splits);
    QFETCH(QStringList, abis);
    QFETCH(int, density);
    QFETCH(QStringList, languages);
    // The braces fill the fields by position: abis, density, languages. Both lists have the same
    // type, so swapping them would still compile.
    QTEST(chooseSplits(splits, DeviceTraits{abis, density, languages}), "chosen");
}

QTEST_GUILESS_MAIN(TestSplitChoice)
#include "test_splitchoice.moc"
