#pragma once

#include "apk/ApkRow.h"
#include "runner/Command.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vestrel {

// What an APK needs of a phone, from its badging.
struct ApkNeeds
{
    QString packageName;
    qint64 versionCode = 0;  // 0: unknown
    int minSdk = 0;          // 0: unknown
    QStringList nativeCodes; // empty: no native code, fits every phone

    // Whether there is anything to compare at all.
    bool checkable() const { return !packageName.isEmpty() || minSdk > 1 || !nativeCodes.isEmpty(); }
};

ApkNeeds apkNeeds(const ApkRow &row);

// What the check reads of one phone; 0 and empty where it could not be read.
struct PhoneState
{
    QString title; // deviceTitle(): names the phone when several are chosen
    int sdk = 0;
    QString release; // ro.build.version.release ("7.0")
    QStringList abis;
    // Installed version code of each package asked about that is installed.
    QHash<QString, qint64> versionCodes;
};

// The output of `getprop` without a name: "[name]: [value]" a line
// (system/core toolbox/getprop.cpp, and toybox's getprop before it).
QHash<QString, QString> parseGetpropListing(const QString &output);

// Android version and ABIs from the phone's properties: ro.build.version.sdk
// and .release; the ABIs as deviceTraits() reads them.
PhoneState phoneStateFromProps(const QHash<QString, QString> &props);

// `pm list packages --show-versioncode` (Android 9 on): "package:NAME
// versionCode:N" a line, maybe followed by "  installer=" or " uid:"
// (runListPackages() in frameworks/base services/core/java/com/android/server/
// pm/PackageManagerShellCommand.java). Older phones answer "Error: Unknown
// option: --show-versioncode".
QHash<QString, qint64> parseVersionCodes(const QString &output);
bool versionOptionRefused(const QString &output);
inline constexpr int VersionListingSdk = 28;

// `dumpsys package NAME`: the package's own section under "Packages:" starts
// "  Package [NAME] (hash):" and holds "    versionCode=N minSdk=.. targetSdk=.."
// (older phones: "versionCode=N targetSdk=..."), dumpPackageLPr() in
// frameworks/base services/core/java/com/android/server/pm/Settings.java.
// nullopt when the package is not installed.
std::optional<qint64> parseDumpsysVersionCode(const QString &output, const QString &package);

// "adb -s SERIAL shell pm list packages --show-versioncode",
// "... shell dumpsys package NAME"; NAME is one isPackageName() accepts.
Command versionCodesCommand(const QString &serial);
Command packageDumpCommand(const QString &serial, const QString &package);

// "8.0" for API 26 (the version names of frameworks/base core/java/android/os/
// Build.java, VERSION_CODES); empty for a level the table does not know.
QString androidVersionName(int api);

// Why the APK cannot install on the phone, or would replace a newer version,
// one text each; empty when nothing speaks against it. Unknown values are not
// held against the APK.
QStringList installProblems(const ApkNeeds &apk, const PhoneState &phone);

// The row's warning for the chosen phones: the problems a line each, with
// several phones each one behind the phone's title.
QString installWarning(const ApkNeeds &apk, const QList<PhoneState> &phones);

} // namespace vestrel
