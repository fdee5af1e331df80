#include "adb/AdbCommands.h"

#include "adb/Devices.h"
#include "runner/ConsoleRunner.h"
#include "runner/OutputDecoder.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

bool isPackageName(QStringView name)
{
    // A package name is also a file name on the phone (FileUtils.isValidExtFilename):
    // never "." or "..", and no longer than a file name may be.
    if (name.size() > MaxPackageNameLength || name == u"." || name == u"..")
        return false;
    // ParsingPackageUtils.validateName: a letter may stand anywhere, a digit or
    // '_' only after a letter of the same part, and a '.' is required.
    bool separator = false;
    bool front = true;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool digitOrUnderscore = (c >= u'0' && c <= u'9') || c == u'_';
        if (letter) {
            front = false;
        } else if (c == u'.') {
            separator = true;
            front = true;
        } else if (front || !digitOrUnderscore) {
            return false;
        }
    }
    return separator;
}

namespace {

// "adb " or "adb -s SERIAL " as the command line shows it.
QString adbPrefix(const QString &serial)
{
    return serial.isEmpty() ? u"adb "_s : u"adb -s "_s + serial + u' ';
}

} // namespace

Command adbCommand(const QString &serial, const QStringList &args)
{
    const QStringList all = serialArgs(serial) + args;
    return Command{u"adb"_s, all, u"adb "_s + all.join(u' ')};
}

QString shellWord(const QString &text)
{
    const bool bare = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar ch) {
        const char16_t c = ch.unicode();
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               QStringView(u"_./:@%+,=-").contains(ch);
    });
    if (bare)
        return text;
    QString quoted = text;
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

Command phoneShellCommand(const QString &serial, PhoneShell shell, const QList<ShellStep> &steps)
{
    QStringList line;
    for (const ShellStep &step : steps) {
        QStringList words;
        for (const QString &word : step.words)
            words << shellWord(word);
        if (step.quiet)
            words << u"2>/dev/null"_s;
        line << words.join(u' ');
    }
    return adbCommand(serial, {shell == PhoneShell::Shell ? u"shell"_s : u"exec-out"_s, line.join(u"; "_s)});
}

Command installCommand(InstallTarget target, bool reinstall, const QString &apkPath, const QString &serial,
                       const QStringList &extraFlags)
{
    Command command;
    command.program = u"adb"_s;
    command.args << serialArgs(serial) << u"install"_s;
    if (target == InstallTarget::SdCard)
        command.args << u"-s"_s;
    if (reinstall)
        command.args << u"-r"_s;
    command.args << extraFlags << apkPath;

    QString prefix = adbPrefix(serial) + u"install "_s;
    if (target == InstallTarget::SdCard)
        prefix += u"-s "_s;
    if (reinstall)
        prefix += u"-r "_s;
    for (const QString &flag : extraFlags)
        prefix += flag + u' ';
    command.display = prefix + QLatin1Char('"') + apkPath + QLatin1Char('"');
    return command;
}

Command installMultipleCommand(InstallTarget target, bool reinstall, const QStringList &apkPaths, const QString &serial,
                               const QStringList &extraFlags)
{
    QStringList flags;
    if (reinstall)
        flags << u"-r"_s;
    if (target == InstallTarget::SdCard)
        flags << u"-s"_s;
    flags << extraFlags;
    Command command;
    command.program = u"adb"_s;
    command.args << serialArgs(serial) << u"install-multiple"_s << flags << apkPaths;
    QString display = adbPrefix(serial) + u"install-multiple"_s;
    for (const QString &flag : std::as_const(flags))
        display += u' ' + flag;
    for (const QString &path : apkPaths)
        display += u" \""_s + path + u'"';
    command.display = display;
    return command;
}

Command pushCommand(const QString &serial, const QString &localPath, const QString &remotePath)
{
    return adbCommand(serial, {u"push"_s, localPath, remotePath});
}

Command propertiesCommand(const QString &serial)
{
    return phoneShellCommand(serial, PhoneShell::Shell, {{{u"getprop"_s}}});
}

Command connectCommand(const QString &ip, const QString &port)
{
    const QString address = ip + QLatin1Char(':') + port;
    // Run in streaming mode with no parameters: its command line ends in one blank.
    return Command{u"adb"_s, {u"connect"_s, address}, streamingCommandLine(u"adb connect "_s + address, QString())};
}

Command listingCommand(const QString &serial)
{
    return phoneShellCommand(serial, PhoneShell::Shell, {{{u"ls"_s, u"data/app"_s}}});
}

Command packagesCommand(const QString &serial)
{
    return phoneShellCommand(serial, PhoneShell::Shell, {{{u"pm"_s, u"list"_s, u"packages"_s, u"-f"_s, u"-3"_s}}});
}

std::optional<Command> packagePathCommand(const QString &serial, const QString &package)
{
    if (!isPackageName(package))
        return std::nullopt;
    return phoneShellCommand(serial, PhoneShell::Shell, {{{u"pm"_s, u"path"_s, package}}});
}

QStringList parsePackagePaths(const QString &output)
{
    QStringList paths;
    for (QStringView line : QStringView(output).split(u'\n')) {
        if (line.endsWith(u'\r')) // older adb's shell turns line ends into CR LF
            line.chop(1);
        if (!line.startsWith(u"package:"))
            continue;
        const QStringView path = line.sliced(8);
        if (path.startsWith(u'/') && path.endsWith(u".apk") && !path.contains(u"/../") && !path.contains(u"/./") &&
            !paths.contains(path))
            paths.append(path.toString());
    }
    // The base APK comes first and carries no "split_" name.
    if (!paths.isEmpty() && paths.constFirst().section(u'/', -1).startsWith(u"split_"))
        return {};
    return paths;
}

Command uninstallCommand(const QString &serial, const QString &package)
{
    return adbCommand(serial, {u"uninstall"_s, package});
}

Command devicesCommand()
{
    return adbCommand({}, {u"devices"_s, u"-l"_s});
}

Command disconnectCommand(const QString &serial)
{
    return adbCommand({}, {u"disconnect"_s, serial});
}

Command tcpipCommand(const QString &serial, int port)
{
    return adbCommand(serial, {u"tcpip"_s, QString::number(port)});
}

Command wifiAddressCommand(const QString &serial)
{
    return phoneShellCommand(serial, PhoneShell::Shell,
                             {{{u"ip"_s, u"-f"_s, u"inet"_s, u"addr"_s, u"show"_s, u"wlan0"_s}}});
}

QString parseWifiAddress(const QString &output)
{
    static const QRegularExpression inet(u"^\\s*inet\\s+(\\d{1,3}(?:\\.\\d{1,3}){3})(?:/\\d+)?\\b"_s,
                                         QRegularExpression::MultilineOption);
    for (auto it = inet.globalMatch(output); it.hasNext();) {
        const QString address = it.next().captured(1);
        const QStringList octets = address.split(u'.');
        if (std::all_of(octets.cbegin(), octets.cend(), [](const QString &octet) { return octet.toInt() <= 255; }))
            return address;
    }
    return {};
}

bool installSucceeded(const QString &output)
{
    return output.contains(u"Success"_s, Qt::CaseSensitive);
}

bool uninstallSucceeded(const QString &output)
{
    return installSucceeded(output);
}

QString installFailureReason(const QString &output, const QString &errorOutput, bool started)
{
    if (!started)
        return QCoreApplication::translate("AdbCommands", "adb не запускается");
    // Newer adb reports on standard error, older ones on standard output.
    static const QRegularExpression failure(u"Failure \\[([^\\]\\r\\n]*)\\]"_s);
    for (const QString *text : {&errorOutput, &output}) {
        const QRegularExpressionMatch match = failure.match(*text);
        if (match.hasMatch() && !match.captured(1).trimmed().isEmpty())
            return match.captured(1).trimmed();
    }
    // A package manager that throws prints the exception and its stack
    // (ShellCommand, BasicShellCommandHandler; Pm.java prints "Error: " + e):
    // the exception's own line says why, the last line is only a stack frame.
    static const QRegularExpression exception(
        u"^\\s*(?:Error: )?((?:[a-z][\\w$]*\\.)+[A-Z][\\w$]*(?:Exception|Error)(?::[^\\r\\n]*)?)\\s*$"_s,
        QRegularExpression::MultilineOption);
    for (const QString *text : {&errorOutput, &output}) {
        const QRegularExpressionMatch match = exception.match(*text);
        if (match.hasMatch())
            return match.captured(1).trimmed();
    }
    for (const QString *text : {&errorOutput, &output}) {
        if (const QString line = lastOutputLine(*text); !line.isEmpty())
            return line;
    }
    return QCoreApplication::translate("AdbCommands", "adb ничего не ответил");
}

bool helpOffersPairing(const QString &helpText)
{
    static const QRegularExpression pair(u"^\\s*pair\\s+HOST"_s, QRegularExpression::MultilineOption);
    return pair.match(helpText).hasMatch();
}

Command helpCommand()
{
    return adbCommand({}, {u"help"_s});
}

Command pairCommand(const QString &address)
{
    return adbCommand({}, {u"pair"_s, address});
}

bool pairSucceeded(const QString &output)
{
    return output.contains(u"Successfully paired to"_s);
}

} // namespace vestrel
