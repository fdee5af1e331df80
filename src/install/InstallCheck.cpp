/*
 * Finds out why an APK would not install on a phone, or would meet a newer version there, and
 * words each reason for the user. Property, package and dumpsys listings are parsed into the
 * values of a PhoneState; installProblems() weighs one APK against one phone, and installWarning()
 * joins its answers over several phones. No function keeps results between calls. A value that
 * could not be read stays 0 or empty, and that switches off the comparison which needs it.
 */
#include "install/InstallCheck.h"

#include "adb/AdbCommands.h"
#include "install/SplitChoice.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace vestrel {

ApkNeeds apkNeeds(const ApkRow &row)
{
    // The values go in by position, so their order must follow the fields of ApkNeeds.
    return ApkNeeds{row.packageName, row.versionCode, row.minSdk, row.nativeCodes};
}

QHash<QString, QString> parseGetpropListing(const QString &output)
{
    QHash<QString, QString> props;
    // The name ends at the first "]", while the value runs to the last one on its line, so a value
    // may hold brackets itself: "[a]: [x]y]" gives "x]y". A carriage return at the line's end
    // stays out of the value.
    static const QRegularExpression line(u"^\\[([^\\]]*)\\]: \\[(.*)\\]\\r?$"_s, QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // A name listed twice keeps its last value.
        props.insert(match.captured(1), match.captured(2));
    }
    return props;
}

// Fills only what the properties tell: title and versionCodes stay empty here and have to be set
// by the caller.
PhoneState phoneStateFromProps(const QHash<QString, QString> &props)
{
    PhoneState state;
    // Text that is no number turns into 0 and a negative number is raised to 0, so "unknown" has a
    // single value.
    state.sdk = qMax(0, props.value(u"ro.build.version.sdk"_s).trimmed().toInt());
    state.release = props.value(u"ro.build.version.release"_s).trimmed();
    state.abis = deviceTraits(props).abis;
    return state;
}

QHash<QString, qint64> parseVersionCodes(const QString &output)
{
    QHash<QString, qint64> codes;
    // Whatever follows the digits is ignored: "package:org.a versionCode:12 uid:10050" gives org.a
    // with 12. Lines without a version code are skipped.
    static const QRegularExpression line(u"^package:(\\S+) versionCode:(\\d+)"_s, QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        codes.insert(match.captured(1), match.captured(2).toLongLong());
    }
    return codes;
}

// Needed because a refusal parses to an empty hash, just as a listing without packages does.
bool versionOptionRefused(const QString &output)
{
    return output.contains(u"Error: Unknown option"_s);
}

std::optional<qint64> parseDumpsysVersionCode(const QString &output, const QString &package)
{
    // The closing bracket belongs to the header, so that org.a does not match the section of
    // org.ab.
    const QString header = u"Package ["_s + package + u"] ("_s;
    const QStringList lines = output.split(u'\n');
    bool inPackage = false;
    static const QRegularExpression code(u"^\\s*versionCode=(\\d+)"_s);
    for (const QString &line : lines) {
        if (line.trimmed().startsWith(u"Package ["_s)) {
            // The first section of the package is the installed one; a second
            // under "Hidden system packages:" is the system image's.
            if (inPackage)
                return std::nullopt;
            // Each section header decides anew, so the code of another package is never taken.
            inPackage = line.trimmed().startsWith(header);
            continue;
        }
        if (!inPackage)
            continue;
        const QRegularExpressionMatch match = code.match(line);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return std::nullopt;
}

Command versionCodesCommand(const QString &serial)
{
    return phoneShellCommand(serial, PhoneShell::Shell,
                             {{{u"pm"_s, u"list"_s, u"packages"_s, u"--show-versioncode"_s}}});
}

Command packageDumpCommand(const QString &serial, const QString &package)
{
    return phoneShellCommand(serial, PhoneShell::Shell, {{{u"dumpsys"_s, u"package"_s, package}}});
}

QString androidVersionName(int api)
{
    // The index is the API level; the empty first entry keeps the two in step, so 26 gives "8.0"
    // and the last entry is 36.
    static constexpr std::array<const char *, 37> names{
        "",    "1.0", "1.1",   "1.5", "1.6", "2.0", "2.0.1", "2.1",  "2.2", "2.3", "2.3.3", "3.0", "3.1",
        "3.2", "4.0", "4.0.3", "4.1", "4.2", "4.3", "4.4",   "4.4W", "5.0", "5.1", "6.0",   "7.0", "7.1",
        "8.0", "8.1", "9",     "10",  "11",  "12",  "12L",   "13",   "14",  "15",  "16"};
    if (api <= 0 || api >= int(names.size()))
        return {};
    return QString::fromLatin1(names[size_t(api)]);
}

namespace {

// "Android 8.0 (API 26)"; "Android API 40" past the table.
QString androidText(int api, const QString &release)
{
    // The phone's own release text wins over the table, which also names levels the table does not
    // reach. An APK's minSdk has no such text.
    const QString name = release.isEmpty() ? androidVersionName(api) : release;
    if (name.isEmpty())
        return u"Android API %1"_s.arg(api);
    // In one step: the release text comes from the phone and may hold "%2".
    return u"Android %1 (API %2)"_s.arg(name, QString::number(api));
}

} // namespace

// The three checks are independent, so one APK can collect up to three problems for a phone.
QStringList installProblems(const ApkNeeds &apk, const PhoneState &phone)
{
    QStringList problems;
    if (apk.minSdk > 0 && phone.sdk > 0 && apk.minSdk > phone.sdk)
        problems << QCoreApplication::translate("InstallCheck", "Нужен %1, на телефоне %2")
                        .arg(androidText(apk.minSdk, {}), androidText(phone.sdk, phone.release));

    // Android installs an APK with native code when the phone runs one of its
    // ABIs (findSupportedAbi() over Build.SUPPORTED_ABIS, frameworks/base
    // core/java/com/android/internal/content/NativeLibraryHelper.java).
    if (!apk.nativeCodes.isEmpty() && !phone.abis.isEmpty()) {
        // One shared ABI is enough: a phone with arm64-v8a and armeabi-v7a takes an APK that has
        // armeabi-v7a alone. The names must be spelled alike.
        bool fits = false;
        for (const QString &abi : apk.nativeCodes)
            fits = fits || phone.abis.contains(abi);
        if (!fits)
            problems << QCoreApplication::translate("InstallCheck", "Нет кода для процессора телефона (%1); в APK: %2")
                            .arg(phone.abis.join(u", "_s), apk.nativeCodes.join(u", "_s));
    }

    // Only a strictly higher installed code counts, so putting the same version on again gives no
    // problem. A package absent from versionCodes gives none either.
    if (!apk.packageName.isEmpty() && apk.versionCode > 0) {
        const auto installed = phone.versionCodes.constFind(apk.packageName);
        if (installed != phone.versionCodes.cend() && *installed > apk.versionCode)
            problems << QCoreApplication::translate("InstallCheck",
                                                    "На телефоне уже стоит более новая версия (код %1 > %2)")
                            .arg(*installed)
                            .arg(apk.versionCode);
    }
    return problems;
}

QString installWarning(const ApkNeeds &apk, const QList<PhoneState> &phones)
{
    QStringList lines;
    for (const PhoneState &phone : phones) {
        // The title depends on how many phones were passed, not on how many have problems, so a
        // lone problem among two phones still names its phone.
        for (const QString &problem : installProblems(apk, phone))
            lines << (phones.size() > 1 ? phone.title + u": "_s + problem : problem);
    }
    return lines.join(u'\n');
}

} // namespace vestrel
