#pragma once

#include "apk/ApkRow.h"
#include "runner/Command.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace vestrel {

// Native-code ABIs kept of one APK, in aapt's order. Android has named eight
// (developer.android.com/ndk/guides/abis: armeabi, armeabi-v7a, arm64-v8a, x86,
// x86_64, mips, mips64, riscv64); a crafted APK may name 200,000 folders under lib/.
inline constexpr qsizetype MaxNativeCodes = 16;

// What the APK list takes from the output of "aapt dump badging".
struct Badging
{
    QString label;
    QString version;
    QString iconPath;
    // From "package: name='..' versionCode='..'", "sdkVersion:'N'" (absent: 1)
    // and "native-code:" / "alt-native-code:"; 0 and empty when aapt gave none.
    QString packageName;
    qint64 versionCode = 0;
    int minSdk = 0;
    QStringList nativeCodes;

    bool operator==(const Badging &) const = default;
};

// Reads label, version name and icon entry from the lines that "aapt dump
// badging" printed. Every value is the quoted attribute value, unescaped; a
// missing attribute gives the empty text.
//  - label: the last line containing "application: label=" (any case);
//  - version: the last line containing "versionName=" (any case);
//  - icon: the first line containing "icon='res/drawable" (any case). When no
//    line names one, or it names an XML file (an adaptive icon), the PNG of the
//    highest density among the "application-icon-NNN:" lines; failing that the
//    icon of the label's application line as it is;
//  - package name and version code: the "package:" line; minimum API level:
//    "sdkVersion:'N'", 1 when the package line has none, 0 for a codename;
//  - native code: the ABIs of "native-code:" and "alt-native-code:" together
//    (aapt puts the 64-bit ABI of a multi-arch APK alone on the first), each
//    once, the first MaxNativeCodes of them.
Badging parseBadging(const QStringList &lines);

// The label in the language of locale where the APK has one: the value of
// "application-label-ll-RR:" for the locale's language and region, else of
// "application-label-ll:" for its language, else the label parseBadging reads.
QString localizedLabel(const QStringList &lines, const QLocale &locale);

// The size column: megabytes to the nearest hundredth (halves to even), no
// trailing zeros, ASCII digits with the locale's decimal separator, " Mb"
// ("1.5 Mb", "0,12 Mb").
QString sizeText(quint64 bytes, const QLocale &locale = QLocale());

// "aapt dump badging" for one file; the path is one argument whatever it holds.
// The tests compare the in-process reader with it.
Command badgingCommand(const QString &path);

// Reads the file in-process (readApkFile) and builds its row. Calls share
// nothing, so they may run on several threads at once. Reads the whole
// manifest and resource table: never call it on the UI thread. A file that
// cannot be read still gets a row, with empty label, version and icon path,
// and notApkText() as its problem. The row's image file is its icon cache
// file, iconCacheFile(filePath, stamp).
ApkRow AddApkRow(const QString &filePath, const QString &fileName, FileStamp stamp);

// The problem of a row whose file is damaged or no APK at all: its manifest
// or resource table cannot be read, or it names no package.
QString notApkText();

// Puts what the check before installing needs from the badging onto the row.
void setInstallNeeds(ApkRow &row, const Badging &badging);

} // namespace vestrel
