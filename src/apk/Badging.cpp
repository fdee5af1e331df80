#include "apk/Badging.h"

#include "apk/ApkFile.h"
#include "apk/IconCache.h"
#include "apk/Log.h"
#include "apk/SplitPackage.h"

#include <QCoreApplication>
#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

constexpr QLatin1StringView LabelPattern = "application: label="_L1;
constexpr QLatin1StringView VersionPattern = "versionName="_L1;
constexpr QLatin1StringView DrawableIconPattern = "icon='res/drawable"_L1;
constexpr QLatin1StringView LabelEnd = "' icon="_L1;
constexpr QLatin1StringView DensityIconPrefix = "application-icon-"_L1;
// Lines of "aapt dump badging" as doDump() prints them (frameworks/base
// tools/aapt/Command.cpp): "package: name='com.x' versionCode='7' ...",
// "sdkVersion:'21'" (a codename for a preview SDK), and the subfolders of lib/
// as "native-code: 'arm64-v8a' 'x86'", a multi-arch APK's 64-bit ABI alone
// there and the others on "alt-native-code:".
constexpr QLatin1StringView PackagePrefix = "package:"_L1;
constexpr QLatin1StringView NamePattern = "name="_L1;
constexpr QLatin1StringView VersionCodePattern = "versionCode="_L1;
constexpr QLatin1StringView SdkPrefix = "sdkVersion:'"_L1;
constexpr QLatin1StringView NativeCodePrefix = "native-code:"_L1;
constexpr QLatin1StringView AltNativeCodePrefix = "alt-native-code:"_L1;

// aapt escapes backslash, double quote and line feed in the values it prints.
QString unescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar next = value[i + 1];
            if (next == u'\\' || next == u'"') {
                out += next;
                ++i;
                continue;
            }
            if (next == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool isNameChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// True when the text from i on is blank, or blanks followed by "name=": that is
// what follows the closing quote of an attribute value.
bool endsValue(QStringView line, qsizetype i)
{
    qsizetype j = i;
    while (j < line.size() && line[j] == u' ')
        ++j;
    if (j == line.size())
        return true;
    if (j == i)
        return false;
    const qsizetype nameStart = j;
    while (j < line.size() && isNameChar(line[j]))
        ++j;
    return j > nameStart && j < line.size() && line[j] == u'=';
}

// The value of an attribute whose opening quote ends just before from: it ends
// at the first quote that is followed by the end of the line or by the next
// attribute, so quotes inside the value (1.0 'rc') stay in it.
QString attributeValue(QStringView line, qsizetype from)
{
    for (qsizetype i = from; i < line.size(); ++i) {
        if (line[i] == u'\'' && endsValue(line, i + 1))
            return unescape(line.sliced(from, i - from));
    }
    return unescape(line.sliced(from));
}

qsizetype skipQuote(QStringView line, qsizetype i)
{
    return (i < line.size() && line[i] == u'\'') ? i + 1 : i;
}

// The position of the attribute name in line that stands on its own: not the
// tail of a longer name (platformBuildVersionName= is not versionName=).
qsizetype findAttribute(QStringView line, QLatin1StringView name)
{
    qsizetype at = 0;
    while ((at = line.indexOf(name, at, Qt::CaseInsensitive)) >= 0) {
        if (at == 0 || !isNameChar(line[at - 1]))
            return at;
        ++at;
    }
    return -1;
}

struct ApplicationLine
{
    QString label;
    QString icon;
};

// application: label='Tom's \"Best\" App' icon='res/x.png'. The label may hold
// quotes, so it ends at the quote before " icon=", or at the end of the line.
ApplicationLine readApplicationLine(QStringView line)
{
    ApplicationLine app;
    const qsizetype at = line.indexOf(LabelPattern, 0, Qt::CaseInsensitive);
    if (at < 0)
        return app;
    const QStringView rest = line.sliced(skipQuote(line, at + LabelPattern.size()));
    const qsizetype end = rest.lastIndexOf(LabelEnd, -1, Qt::CaseInsensitive);
    if (end >= 0) {
        app.label = unescape(rest.first(end));
        const QStringView iconPart = rest.sliced(end + LabelEnd.size());
        app.icon = attributeValue(iconPart, skipQuote(iconPart, 0));
    } else {
        QStringView label = rest;
        if (label.endsWith(u'\''))
            label.chop(1);
        app.label = unescape(label);
    }
    return app;
}

// application-icon-320:'res/mipmap-xhdpi-v4/ic_launcher.png'
bool readDensityIcon(QStringView line, int *density, QString *path)
{
    if (!line.startsWith(DensityIconPrefix, Qt::CaseInsensitive))
        return false;
    const qsizetype colon = line.indexOf(u':', DensityIconPrefix.size());
    if (colon < 0)
        return false;
    bool ok = false;
    *density = line.sliced(DensityIconPrefix.size(), colon - DensityIconPrefix.size()).toInt(&ok);
    if (!ok)
        return false;
    QStringView value = line.sliced(skipQuote(line, colon + 1));
    if (value.endsWith(u'\''))
        value.chop(1);
    *path = unescape(value);
    return true;
}

// The value of a named attribute of the line; empty when it has none.
QString namedValue(QStringView line, QLatin1StringView name)
{
    const qsizetype at = findAttribute(line, name);
    return at < 0 ? QString() : attributeValue(line, skipQuote(line, at + name.size()));
}

// 'arm64-v8a' 'x86': every quoted word not in seen yet, up to MaxNativeCodes in all.
void addQuotedWords(QStringView text, QStringList &words, QSet<QStringView> &seen)
{
    const QList<QStringView> parts = text.split(u'\'');
    for (qsizetype i = 1; i < parts.size() && words.size() < MaxNativeCodes; i += 2) {
        const QStringView word = parts.at(i).trimmed();
        if (!word.isEmpty() && !seen.contains(word)) {
            seen.insert(word);
            words.append(word.toString());
        }
    }
}

// True when line is prefix (which ends with the opening quote), a value and its
// closing quote. A line that is the prefix alone is no value: aapt printed one that began with
// a line break, and the rest of it stands on the next line.
template <typename Prefix> bool isQuotedValue(QStringView line, const Prefix &prefix)
{
    return line.size() > prefix.size() && line.startsWith(prefix) && line.endsWith(u'\'');
}

// 65534 (anydpi) and 65535 (nodpi) are markers, not densities.
bool isDensity(int value)
{
    return value > 0 && value < 65534;
}

} // namespace

QString localizedLabel(const QStringList &lines, const QLocale &locale)
{
    // aapt names each locale as language, then "-" and region where there is one
    // ("application-label-pt-BR:'Olá'").
    const QString language = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    const QString region = QLocale::territoryToCode(locale.territory());
    const QString exact = "application-label-"_L1 + language + u'-' + region + ":'"_L1;
    const QString general = "application-label-"_L1 + language + ":'"_L1;
    QString generalLabel;
    for (const QString &line : lines) {
        const QStringView text(line);
        if (!region.isEmpty() && isQuotedValue(text, exact))
            return unescape(text.sliced(exact.size()).chopped(1));
        if (generalLabel.isEmpty() && isQuotedValue(text, general))
            generalLabel = unescape(text.sliced(general.size()).chopped(1));
    }
    if (!language.isEmpty() && !generalLabel.isEmpty())
        return generalLabel;
    return parseBadging(lines).label;
}

Badging parseBadging(const QStringList &lines)
{
    Badging result;
    const QString *applicationLine = nullptr;
    const QString *versionLine = nullptr;
    const QString *drawableLine = nullptr;
    int bestDensity = -1;
    QString bestPng;
    bool packageSeen = false;
    QString sdk;
    QSet<QStringView> nativeCodesSeen; // views of lines, which outlive it

    for (const QString &line : lines) {
        if (!packageSeen && line.startsWith(PackagePrefix)) {
            packageSeen = true;
            result.packageName = namedValue(line, NamePattern);
            result.versionCode = qMax<qint64>(0, namedValue(line, VersionCodePattern).toLongLong());
        } else if (isQuotedValue(line, SdkPrefix)) {
            sdk = line.sliced(SdkPrefix.size()).chopped(1);
        } else if (line.startsWith(NativeCodePrefix)) {
            addQuotedWords(QStringView(line).sliced(NativeCodePrefix.size()), result.nativeCodes, nativeCodesSeen);
        } else if (line.startsWith(AltNativeCodePrefix)) {
            addQuotedWords(QStringView(line).sliced(AltNativeCodePrefix.size()), result.nativeCodes, nativeCodesSeen);
        }
        if (line.contains(LabelPattern, Qt::CaseInsensitive))
            applicationLine = &line;
        if (line.contains(VersionPattern, Qt::CaseInsensitive))
            versionLine = &line;
        if (!drawableLine && line.contains(DrawableIconPattern, Qt::CaseInsensitive))
            drawableLine = &line;
        int density = 0;
        QString path;
        if (readDensityIcon(line, &density, &path) && isDensity(density) && density > bestDensity &&
            path.endsWith(".png"_L1, Qt::CaseInsensitive)) {
            bestDensity = density;
            bestPng = path;
        }
    }

    ApplicationLine app;
    if (applicationLine) {
        app = readApplicationLine(*applicationLine);
        result.label = app.label;
    }
    if (versionLine) {
        const qsizetype at = findAttribute(*versionLine, VersionPattern);
        if (at >= 0)
            result.version = attributeValue(*versionLine, skipQuote(*versionLine, at + VersionPattern.size()));
    }
    if (drawableLine) {
        const qsizetype at = drawableLine->indexOf(DrawableIconPattern, 0, Qt::CaseInsensitive);
        result.iconPath = attributeValue(*drawableLine, at + 6); // after icon='
    }
    // No sdkVersion line: the manifest names no minimum, which Android takes as 1.
    if (packageSeen)
        result.minSdk = sdk.isNull() ? 1 : qMax(0, sdk.toInt());
    if (result.iconPath.isEmpty() || result.iconPath.endsWith(".xml"_L1, Qt::CaseInsensitive)) {
        if (!bestPng.isEmpty())
            result.iconPath = bestPng;
        else if (applicationLine)
            result.iconPath = app.icon;
    }
    return result;
}

QString sizeText(quint64 bytes, const QLocale &locale)
{
    const double megabytes = double(bytes) / 1024.0 / 1024.0;
    // rint rounds halves to the even neighbour in the default rounding mode.
    const auto hundredths = static_cast<qint64>(std::rint(megabytes * 100.0));
    const int decimals = hundredths % 100 == 0 ? 0 : (hundredths % 10 == 0 ? 1 : 2);
    // Plain digits whatever the locale: only the decimal separator is its own.
    QString text = QString::number(double(hundredths) / 100.0, 'f', decimals);
    if (decimals > 0)
        text.replace(u'.', locale.decimalPoint());
    return text + " Mb"_L1;
}

Command badgingCommand(const QString &path)
{
    return Command{u"aapt"_s, {u"dump"_s, u"badging"_s, path}, u"aapt dump badging \""_s + path + u'"'};
}

ApkRow AddApkRow(const QString &filePath, const QString &fileName, FileStamp stamp)
{
    if (hasSplitPackageExtension(fileName))
        return splitPackageRow(filePath, stamp);
    const ApkRead read = readApkFile(filePath);
    const Badging &badging = read.badging;
    ApkRow row;
    row.label = badging.label;
    row.filePath = filePath;
    row.version = badging.version;
    row.iconPath = badging.iconPath;
    row.realIconPath = iconCacheFile(filePath, stamp);
    row.stamp = stamp;
    setInstallNeeds(row, badging);
    // Every APK has a package; without one the row stays, with empty cells,
    // and its tool tip says why.
    if (badging.packageName.isEmpty()) {
        row.problem = notApkText();
        qCDebug(lcApk).noquote() << "no badging for" << filePath
                                 << (read.ok() ? u"the manifest names no package"_s : read.error);
    }
    return row;
}

QString notApkText()
{
    return QCoreApplication::translate("Badging", "Файл повреждён или не является APK");
}

void setInstallNeeds(ApkRow &row, const Badging &badging)
{
    row.packageName = badging.packageName;
    row.versionCode = badging.versionCode;
    row.minSdk = badging.minSdk;
    row.nativeCodes = badging.nativeCodes;
}

} // namespace vestrel
