#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace vestrel {

// What of a phone decides which configuration splits it needs.
struct DeviceTraits
{
    // Supported ABIs, most preferred first, as the phone names them ("arm64-v8a").
    QStringList abis;
    // Screen density in dpi; 0 when unknown.
    int density = 0;
    // Language codes of the phone's locale, lower case ("ru"); empty when unknown.
    QStringList languages;
};

// The traits from getprop values (name -> value, missing or empty: unset):
// ro.product.cpu.abilist (API 21+), else ro.product.cpu.abi and .abi2;
// ro.sf.lcd_density; persist.sys.locale, else ro.product.locale ("ru-RU"),
// else persist.sys.language of phones before Android 5.
DeviceTraits deviceTraits(const QHash<QString, QString> &props);

// What a split's file name says about it.
struct SplitName
{
    enum class Kind {
        Master,   // a module's main split (bundletool's "<module>-master.apk")
        Abi,      // config = ABI in split spelling ("arm64_v8a")
        Density,  // config = density bucket ("xxhdpi")
        Language, // config = language, perhaps with region ("ru", "pt_br")
        Other,    // a feature split or a name that tells nothing
    };
    Kind kind = Kind::Other;
    // The module the split belongs to ("base" or a feature's name); empty for Other.
    QString module;
    QString config;
};

SplitName classifySplit(const QString &entry);

// The ABIs the ABI splits among the entries carry, as the phone names them
// ("arm64-v8a"), in the order of the entries.
QStringList splitAbis(const QStringList &splitEntries);

// The splits of a package the phone gets, in the order given: the main split
// of every module and every split whose name says nothing; per module, the ABI
// split of the phone's most preferred ABI, the density split Android would
// choose, and the language splits of the phone's languages (none of them:
// English, else all of them, so that the app has text at all).
QStringList chooseSplits(const QStringList &splitEntries, const DeviceTraits &device);

} // namespace vestrel
