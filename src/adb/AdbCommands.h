#pragma once

#include "runner/Command.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vestrel {

// A package name as Android accepts it: ASCII letters, digits and '_' (never
// first in a dot-separated part), at least one '.', neither "." nor "..", and
// at most MaxPackageNameLength characters (validateName() with requireFilename
// in frameworks/base FrameworkParsingPackageUtils.java, which asks
// FileUtils.isValidExtFilename(): ext4's 255 bytes, one byte per character
// here). Nothing else from a listing or an APK reaches a command line.
inline constexpr qsizetype MaxPackageNameLength = 255;
bool isPackageName(QStringView name);

// Where an install puts the package: item 0 of the install-target group is the
// phone's memory, item 1 the SD card (item 2 asks per package and resolves to one of these).
enum class InstallTarget { PhoneMemory, SdCard };

// "adb install " / "adb install -r " / "adb install -s " / "adb install -s -r ",
// then the path in double quotes for display; the path itself is one argument.
// "adb [-s SERIAL] ARGS...": every adb command is built here.
Command adbCommand(const QString &serial, const QStringList &args);

// How a line reaches the phone's shell: `adb shell` for text, `adb exec-out`
// for bytes as the phone wrote them.
enum class PhoneShell { Shell, ExecOut };

// One simple command of a line for the phone's shell; quiet sends its standard
// error to /dev/null (exec-out mixes it into the data).
struct ShellStep
{
    QStringList words;
    bool quiet = false;
};

// The text as one word of the phone's shell, whatever it holds: bare when it is
// only letters, digits and "_./:@%+,=-", else in single quotes.
QString shellWord(const QString &text);

// "adb [-s SERIAL] shell|exec-out LINE": every command for a phone's shell is
// built here. adb joins its words into the line the phone's shell runs without
// quoting them (adb/client/commandline.cpp, adb_shell), so the line is made
// here whole: each word through shellWord(), the steps one after another (";").
Command phoneShellCommand(const QString &serial, PhoneShell shell, const QList<ShellStep> &steps);

// A serial names the device first: "adb -s SERIAL install ...". extraFlags
// (a remedy's "-d", "-t", ...) follow "-r", before the path.
Command installCommand(InstallTarget target, bool reinstall, const QString &apkPath, const QString &serial = {},
                       const QStringList &extraFlags = {});

// "adb [-s SERIAL] install-multiple [-r] [-s] BASE SPLIT...": one application
// from its base APK and split APKs, one install session on the phone (adb 29:
// system/core adb/client/adb_install.cpp, install_multiple_app). Each file is
// one argument; the display quotes them as installCommand does.
Command installMultipleCommand(InstallTarget target, bool reinstall, const QStringList &apkPaths,
                               const QString &serial = {}, const QStringList &extraFlags = {});

// "adb -s SERIAL push LOCAL REMOTE".
Command pushCommand(const QString &serial, const QString &localPath, const QString &remotePath);

// "adb -s SERIAL shell getprop": every system property, "[name]: [value]" a line.
Command propertiesCommand(const QString &serial);

// "adb connect " + ip + ":" + port, the address as one argument.
Command connectCommand(const QString &ip, const QString &port);

// "adb shell ls data/app" ("adb -s SERIAL shell ls data/app").
Command listingCommand(const QString &serial = {});

// "adb -s SERIAL shell pm list packages -f -3": the user's packages with the
// paths of their APKs, where the application folder cannot be listed.
Command packagesCommand(const QString &serial);

// "adb -s SERIAL shell pm path PACKAGE": where the phone keeps the package's
// APKs. Nothing when package is no package name.
std::optional<Command> packagePathCommand(const QString &serial, const QString &package);

// The APKs `pm path` named: "package:" and the base APK's path on the first
// line, then one such line per split APK (frameworks/base services/core/java/
// com/android/server/pm/PackageManagerShellCommand.java, displayPackageFilePath;
// cmds/pm Pm.java before). Only absolute paths of ".apk" files without ".."
// are taken; empty when the base APK is not among them.
QStringList parsePackagePaths(const QString &output);

// "adb -s SERIAL uninstall PACKAGE".
Command uninstallCommand(const QString &serial, const QString &package);

// "adb devices -l".
Command devicesCommand();

// "adb disconnect SERIAL".
Command disconnectCommand(const QString &serial);

// "adb -s SERIAL tcpip PORT": the phone's adb restarts listening on PORT.
Command tcpipCommand(const QString &serial, int port);

// "adb -s SERIAL shell ip -f inet addr show wlan0": the phone's WiFi address.
Command wifiAddressCommand(const QString &serial);

// The IPv4 address in the output of `ip -f inet addr show wlan0`
// ("    inet 192.168.1.23/24 brd ... scope global wlan0"); empty when there is
// none (an octet above 255 makes no address).
QString parseWifiAddress(const QString &output);

// An install counts as done exactly when its output holds "Success" (case matters).
bool installSucceeded(const QString &output);

// A removal, likewise. `adb uninstall` runs `pm uninstall` (phones without
// `cmd`) or `cmd package uninstall` on the phone and passes its output through
// (adb 29: system/core adb/client/adb_install.cpp, uninstall_app); the package
// manager prints "Success" or "Failure [REASON]" on standard output
// (frameworks/base services/core/java/com/android/server/pm/
// PackageManagerShellCommand.java, runUninstall).
bool uninstallSucceeded(const QString &output);

// Why adb refused a package (install or removal), for the red row's tool tip:
// the text of the "Failure [...]" report when there is one (on standard error
// for newer adb, on standard output for older ones), else the line of the
// exception the package manager threw ("java.lang.IllegalArgumentException:
// Unknown option -s"), else the last line adb printed. started = false: adb
// could not be run at all.
QString installFailureReason(const QString &output, const QString &errorOutput, bool started);

// `adb pair`, the code pairing of Android 11's wireless debugging, came with
// platform-tools 30; older adb (Debian's 29) does not know it. Whether the help
// text of the installed adb offers it (" pair HOST[:PORT] ...").
bool helpOffersPairing(const QString &helpText);

// "adb help".
Command helpCommand();

// "adb pair HOST:PORT"; adb then asks for the code on its standard input.
Command pairCommand(const QString &address);

// adb prints "Successfully paired to HOST:PORT [guid=...]" when the phone took the code.
bool pairSucceeded(const QString &output);

} // namespace vestrel
