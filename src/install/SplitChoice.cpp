#include "install/SplitChoice.h"

#include <QRegularExpression>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// bundletool's ABIs (model/AbiName.java): split names spell the platform name
// with '_' for '-' (ModuleSplit.getSuffix(): "dashes are not allowed by the
// Android Framework").
const std::array<QLatin1StringView, 7> SplitAbis{"armeabi"_L1, "armeabi_v7a"_L1, "arm64_v8a"_L1, "x86"_L1,
                                                 "x86_64"_L1,  "mips"_L1,        "mips64"_L1};

// Density buckets and their dpi (bundletool model/utils/ResourcesUtils.java,
// DENSITY_ALIAS_TO_DPI_MAP, "based on android/configuration.h").
const std::array<std::pair<QLatin1StringView, int>, 7> Densities{{{"ldpi"_L1, 120},
                                                                  {"mdpi"_L1, 160},
                                                                  {"tvdpi"_L1, 213},
                                                                  {"hdpi"_L1, 240},
                                                                  {"xhdpi"_L1, 320},
                                                                  {"xxhdpi"_L1, 480},
                                                                  {"xxxhdpi"_L1, 640}}};

constexpr int DensityMedium = 160;

int densityDpi(const QString &config)
{
    for (const auto &[name, dpi] : Densities) {
        if (config == name)
            return dpi;
    }
    return 0;
}

bool isAbi(const QString &config)
{
    for (QLatin1StringView abi : SplitAbis) {
        if (config == abi)
            return true;
    }
    return false;
}

// A language, maybe with a region: "ru", "fil", "pt_br", "pt-rBR", "zh_hant".
bool isLanguage(const QString &config)
{
    static const QRegularExpression language(u"^[a-z]{2,3}(?:[_-]r?[a-z]{2}|[_-][a-z]{4})?$"_s);
    return language.match(config).hasMatch();
}

// The language part, with the codes Java's Locale kept from before ISO 639
// changed them ("iw", "in", "ji") read as the current ones.
QString languageOf(const QString &tag)
{
    const QString language = tag.section(QRegularExpression(u"[-_]"_s), 0, 0).toLower();
    if (language == "iw"_L1)
        return u"he"_s;
    if (language == "in"_L1)
        return u"id"_s;
    if (language == "ji"_L1)
        return u"yi"_s;
    return language;
}

SplitName configSplit(const QString &module, const QString &config)
{
    if (isAbi(config))
        return {SplitName::Kind::Abi, module, config};
    if (densityDpi(config) > 0)
        return {SplitName::Kind::Density, module, config};
    if (isLanguage(config))
        return {SplitName::Kind::Language, module, config};
    return {};
}

// Whether a resource of density a suits the requested density better than one
// of density b: Android's own rule, ResTable_config::isBetterThan() in
// frameworks/base libs/androidfw/ResourceTypes.cpp ("scaling down is 2x better
// than up"; an unknown requested density counts as medium).
bool densityBetter(int a, int b, int requested)
{
    const qint64 req = requested > 0 ? requested : DensityMedium;
    qint64 h = a;
    qint64 l = b;
    bool aIsBigger = true;
    if (l > h) {
        std::swap(h, l);
        aIsBigger = false;
    }
    if (req >= h)
        return aIsBigger;
    if (l >= req)
        return !aIsBigger;
    if ((2 * l - req) * h > req * req)
        return !aIsBigger;
    return aIsBigger;
}

} // namespace

DeviceTraits deviceTraits(const QHash<QString, QString> &props)
{
    DeviceTraits traits;
    auto value = [&props](const char *name) { return props.value(QLatin1StringView(name)).trimmed(); };

    // ro.product.cpu.abilist came with API 21; older phones name their ABIs in
    // ro.product.cpu.abi and .abi2 (frameworks/base core/java/android/os/Build.java).
    const QString abilist = value("ro.product.cpu.abilist");
    const QStringList abis = abilist.isEmpty() ? QStringList{value("ro.product.cpu.abi"), value("ro.product.cpu.abi2")}
                                               : abilist.split(u',');
    for (const QString &abi : abis) {
        const QString name = abi.trimmed();
        if (!name.isEmpty() && !traits.abis.contains(name))
            traits.abis.append(name);
    }

    traits.density = qMax(0, value("ro.sf.lcd_density").toInt());

    // The locale the user chose (persist.sys.locale, API 21+), else the one the
    // phone came with (ro.product.locale); phones before API 21 keep the
    // language alone in persist.sys.language.
    QString locale = value("persist.sys.locale");
    if (locale.isEmpty())
        locale = value("ro.product.locale");
    if (locale.isEmpty())
        locale = value("persist.sys.language");
    const QString language = languageOf(locale);
    if (!language.isEmpty())
        traits.languages.append(language);
    return traits;
}

// The names the common tools give split APKs:
// - bundletool build-apks: "splits/<module>-master.apk" and
//   "splits/<module>-<suffix>.apk" (io/ApkPathManager.java; the suffix is
//   ModuleSplit.getSuffix(): ABI, language or density), "_2" and on added when
//   two would clash;
// - .xapk and .apkm: the split's own name, "config.<suffix>" of the base and
//   "<feature>.config.<suffix>" of a feature as Android's split attribute
//   spells it, perhaps behind "split_" (.apkm: "split_config.arm64_v8a.apk").
SplitName classifySplit(const QString &entry)
{
    QString name = entry.section(u'/', -1);
    if (!name.endsWith(".apk"_L1, Qt::CaseInsensitive))
        return {};
    name.chop(4);
    name = name.toLower();

    static const QRegularExpression bundletool(u"^([a-z0-9_]+)-([a-z0-9_]+)$"_s);
    static const QRegularExpression serial(u"_\\d+$"_s);
    const QRegularExpressionMatch match = bundletool.match(name);
    if (match.hasMatch()) {
        const QString module = match.captured(1);
        // "x86_64" is a whole ABI; "master_2", "xxhdpi_3" carry a clash number.
        for (QString config : {match.captured(2), match.captured(2).remove(serial)}) {
            if (config == "master"_L1)
                return {SplitName::Kind::Master, module, config};
            const SplitName split = configSplit(module, config);
            if (split.kind != SplitName::Kind::Other)
                return split;
        }
        return {};
    }

    if (name.startsWith("split_"_L1))
        name.remove(0, 6);
    if (name.startsWith("config."_L1))
        return configSplit(u"base"_s, name.mid(7));
    const qsizetype at = name.indexOf(".config."_L1);
    if (at > 0)
        return configSplit(name.left(at), name.mid(at + 8));
    return {};
}

QStringList splitAbis(const QStringList &splitEntries)
{
    QStringList abis;
    for (const QString &entry : splitEntries) {
        const SplitName name = classifySplit(entry);
        if (name.kind != SplitName::Kind::Abi)
            continue;
        // Split names spell '-' as '_'; "x86_64" keeps its own '_'.
        const QString abi = name.config == "x86_64"_L1 ? name.config : QString(name.config).replace(u'_', u'-');
        if (!abis.contains(abi))
            abis.append(abi);
    }
    return abis;
}

namespace {

// The ABI split of one module: the first of the phone's ABIs that has one; a
// phone whose ABIs are unknown gets them all and the package manager picks.
QList<qsizetype> chooseAbi(const QList<SplitName> &names, const QList<qsizetype> &abis, const DeviceTraits &device)
{
    if (device.abis.isEmpty())
        return abis;
    for (const QString &abi : device.abis) {
        const QString spelled = abi.toLower().replace(u'-', u'_');
        for (qsizetype i : abis) {
            if (names.at(i).config == spelled)
                return {i};
        }
    }
    return {};
}

// The density split of one module: the one Android's resource lookup would prefer.
QList<qsizetype> chooseDensity(const QList<SplitName> &names, const QList<qsizetype> &densities,
                               const DeviceTraits &device)
{
    qsizetype best = -1;
    for (qsizetype i : densities) {
        if (best < 0 ||
            densityBetter(densityDpi(names.at(i).config), densityDpi(names.at(best).config), device.density))
            best = i;
    }
    if (best < 0)
        return {};
    return {best};
}

// The language splits of one module: those of the phone; else English, the
// usual default strings; else every one, since some text beats none.
QList<qsizetype> chooseLanguages(const QList<SplitName> &names, const QList<qsizetype> &languages,
                                 const DeviceTraits &device)
{
    const auto matching = [&](auto &&wanted) {
        QList<qsizetype> found;
        for (qsizetype i : languages) {
            if (wanted(languageOf(names.at(i).config)))
                found.append(i);
        }
        return found;
    };
    if (QList<qsizetype> found = matching([&](const auto &language) { return device.languages.contains(language); });
        !found.isEmpty())
        return found;
    if (QList<qsizetype> found = matching([](const auto &language) { return language == "en"_L1; }); !found.isEmpty())
        return found;
    return languages;
}

} // namespace

QStringList chooseSplits(const QStringList &splitEntries, const DeviceTraits &device)
{
    QList<SplitName> names;
    names.reserve(splitEntries.size());
    for (const QString &entry : splitEntries)
        names.append(classifySplit(entry));

    auto ofModule = [&](SplitName::Kind kind, const QString &module) {
        QList<qsizetype> found;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names.at(i).kind == kind && names.at(i).module == module)
                found.append(i);
        }
        return found;
    };

    QList<bool> chosen(splitEntries.size(), false);
    QStringList modules;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const SplitName &name = names.at(i);
        if (name.kind == SplitName::Kind::Master || name.kind == SplitName::Kind::Other)
            chosen[i] = true;
        if (name.kind != SplitName::Kind::Other && !modules.contains(name.module))
            modules.append(name.module);
    }

    for (const QString &module : modules) {
        const QList<qsizetype> picks = chooseAbi(names, ofModule(SplitName::Kind::Abi, module), device) +
                                       chooseDensity(names, ofModule(SplitName::Kind::Density, module), device) +
                                       chooseLanguages(names, ofModule(SplitName::Kind::Language, module), device);
        for (qsizetype i : picks)
            chosen[i] = true;
    }

    QStringList result;
    for (qsizetype i = 0; i < splitEntries.size(); ++i) {
        if (chosen.at(i))
            result.append(splitEntries.at(i));
    }
    return result;
}

} // namespace vestrel
