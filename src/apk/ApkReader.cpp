#include "apk/ApkReader.h"

#include "apk/Log.h"

#include <QSet>
#include <QtEndian>

#include <android/log.h>
#include <androidfw/ResourceTypes.h>
#include <utils/String8.h>
#include <utils/Vector.h>

#include <algorithm>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// android.R.attr identifiers (frameworks/base core/res/res/values/public.xml),
// the ones aapt's badging dump looks up (tools/aapt/Command.cpp).
constexpr uint32_t LabelAttr = 0x01010001;
constexpr uint32_t IconAttr = 0x01010002;
constexpr uint32_t NameAttr = 0x01010003;
constexpr uint32_t MinSdkVersionAttr = 0x0101020c;
constexpr uint32_t VersionCodeAttr = 0x0101021b;
constexpr uint32_t VersionNameAttr = 0x0101021c;
constexpr uint32_t BannerAttr = 0x010103f2;
constexpr char AndroidNamespace[] = "http://schemas.android.com/apk/res/android";
constexpr int32_t TableCookie = 1;

// The library hands out a text and its length through an out-parameter; get is
// called before the length is read (as arguments of one call they are unsequenced).
template <typename Get> QString text16(Get get)
{
    size_t length = 0;
    const char16_t *text = get(&length);
    return text ? QString::fromUtf16(text, static_cast<qsizetype>(length)) : QString();
}

// The configuration aapt dumps with (Command.cpp doDump): en-US, portrait,
// medium density, a very high API level, a normal 320x480 dp screen.
android::ResTable_config dumpConfig()
{
    android::ResTable_config config;
    memset(&config, 0, sizeof(config));
    config.language[0] = 'e';
    config.language[1] = 'n';
    config.country[0] = 'U';
    config.country[1] = 'S';
    config.orientation = android::ResTable_config::ORIENTATION_PORT;
    config.density = android::ResTable_config::DENSITY_MEDIUM;
    config.sdkVersion = 10000;
    config.screenWidthDp = 320;
    config.screenHeightDp = 480;
    config.smallestScreenWidthDp = 320;
    config.screenLayout |= android::ResTable_config::SCREENSIZE_NORMAL;
    return config;
}

ssize_t indexOfAttribute(const android::ResXMLTree &tree, uint32_t id)
{
    const size_t count = tree.getAttributeCount();
    for (size_t i = 0; i < count; ++i) {
        if (tree.getAttributeNameResID(i) == id)
            return static_cast<ssize_t>(i);
    }
    return -1;
}

bool isInteger(const android::Res_value &value)
{
    return value.dataType >= android::Res_value::TYPE_FIRST_INT && value.dataType <= android::Res_value::TYPE_LAST_INT;
}

// A text attribute as aapt's AaptXml::getResolvedAttribute gives it: the
// manifest's own string, or the string a reference resolves to, left in the
// string pool that holds it (null when there is none). error is set when the
// attribute is there but resolves to no string.
const char16_t *resolvedText16(const android::ResTable &table, const android::ResXMLTree &tree, uint32_t attr,
                               bool *error, size_t *length)
{
    *length = 0;
    const ssize_t index = indexOfAttribute(tree, attr);
    if (index < 0)
        return nullptr;
    android::Res_value value;
    if (tree.getAttributeValue(static_cast<size_t>(index), &value) < 0) {
        *error = true;
        return nullptr;
    }
    if (value.dataType == android::Res_value::TYPE_STRING)
        return tree.getAttributeStringValue(static_cast<size_t>(index), length);
    table.resolveReference(&value, 0);
    if (value.dataType != android::Res_value::TYPE_STRING) {
        *error = true;
        return nullptr;
    }
    return table.valueToString(&value, 0, nullptr, length);
}

// The same, copied out.
QString resolvedText(const android::ResTable &table, const android::ResXMLTree &tree, uint32_t attr, bool *error)
{
    return text16([&](size_t *length) { return resolvedText16(table, tree, attr, error, length); });
}

// The locale names ("pt-BR", "pt") whose label localizedLabel() may take for locale.
QStringList labelLocaleNames(const QLocale &locale)
{
    const QString language = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    const QString region = QLocale::territoryToCode(locale.territory());
    if (language.isEmpty())
        return {};
    if (region.isEmpty())
        return {language};
    return {language + u'-' + region, language};
}

// An integer attribute as AaptXml::getIntegerAttribute gives it: fallback when
// absent, error set when it is no integer.
int32_t integerAttribute(const android::ResXMLTree &tree, uint32_t attr, int32_t fallback, bool *error)
{
    const ssize_t index = indexOfAttribute(tree, attr);
    if (index < 0)
        return fallback;
    android::Res_value value;
    if (tree.getAttributeValue(static_cast<size_t>(index), &value) < 0 || !isInteger(value)) {
        *error = true;
        return fallback;
    }
    return static_cast<int32_t>(value.data);
}

// A plain text attribute as AaptXml::getAttribute gives it: empty when absent,
// error set when it is there but no string.
QString stringAttribute(const android::ResXMLTree &tree, uint32_t attr, bool *error)
{
    const ssize_t index = indexOfAttribute(tree, attr);
    if (index < 0)
        return {};
    android::Res_value value;
    if (tree.getAttributeValue(static_cast<size_t>(index), &value) < 0 ||
        value.dataType != android::Res_value::TYPE_STRING) {
        *error = true;
        return {};
    }
    return text16([&](size_t *length) { return tree.getAttributeStringValue(static_cast<size_t>(index), length); });
}

// A value as aapt prints it (ResTable::normalizeForOutput): backslash, line feed and
// double quote escaped, nothing else; printf ends it at a NUL.
QString printed(const QString &value)
{
    const qsizetype nul = value.indexOf(QChar(0));
    const QStringView text = nul < 0 ? QStringView(value) : QStringView(value).first(nul);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            out += "\\\\"_L1;
        else if (c == u'\n')
            out += "\\n"_L1;
        else if (c == u'"')
            out += "\\\""_L1;
        else
            out += c;
    }
    return out;
}

// The class name a component's android:name gives (aapt's getComponentName):
// ".Main" and "Main" belong to the package, a name with a dot elsewhere is whole.
QString componentName(const QString &packageName, const QString &name)
{
    const qsizetype dot = name.indexOf(u'.');
    if (dot == 0)
        return packageName + name;
    if (dot < 0)
        return packageName + u'.' + name;
    return name;
}

// An attribute of no namespace ("package", "split"): its text, empty when it is absent or no text.
QString plainAttribute(const android::ResXMLTree &tree, const char *name)
{
    const ssize_t index = tree.indexOfAttribute(nullptr, name);
    if (index < 0)
        return {};
    android::Res_value value;
    if (tree.getAttributeValue(static_cast<size_t>(index), &value) < 0 ||
        value.dataType != android::Res_value::TYPE_STRING)
        return {};
    return text16([&](size_t *length) { return tree.getAttributeStringValue(static_cast<size_t>(index), length); });
}

bool multiArch(const android::ResXMLTree &tree)
{
    const ssize_t index = tree.indexOfAttribute(AndroidNamespace, "multiArch");
    android::Res_value value;
    return index >= 0 && tree.getAttributeValue(static_cast<size_t>(index), &value) >= 0 && isInteger(value) &&
           value.data != 0;
}

// aapt lists the names under lib/ (files and folders, sorted by their UTF-8
// bytes); a multiArch package's 64-bit ABI comes first, alone on "native-code:".
// Of those, the first MaxNativeCodes are kept: a set and a partial sort keep an
// archive of 200,000 folders under lib/ linear.
QStringList nativeCodes(const QStringList &entryNames, bool isMultiArch)
{
    QSet<QStringView> seen;
    std::vector<QByteArray> names;
    for (const QString &entry : entryNames) {
        if (!entry.startsWith("lib/"_L1))
            continue;
        QStringView name = QStringView(entry).sliced(4);
        if (const qsizetype slash = name.indexOf(u'/'); slash >= 0)
            name = name.first(slash);
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names.push_back(name.toUtf8());
        }
    }
    QStringList kept;
    if (isMultiArch) {
        for (const QLatin1StringView abi : {"x86_64"_L1, "arm64-v8a"_L1}) {
            if (seen.contains(QString(abi))) {
                kept.append(abi);
                names.erase(std::find(names.begin(), names.end(), QByteArray(abi.data(), abi.size())));
                break;
            }
        }
    }
    const auto last = names.begin() + std::min<qsizetype>(qsizetype(names.size()), MaxNativeCodes - kept.size());
    std::partial_sort(names.begin(), last, names.end());
    for (auto it = names.begin(); it != last; ++it)
        kept.append(QString::fromUtf8(*it));
    return kept;
}

// The "native-code:" lines for names as nativeCodes() orders them: a multiArch
// package's 64-bit ABI alone, the others on "alt-native-code:".
QString nativeCodeLines(const QStringList &names, bool isMultiArch)
{
    QStringList rest = names;
    QString out;
    const bool split = isMultiArch && (names.contains("x86_64"_L1) || names.contains("arm64-v8a"_L1));
    if (split)
        out += u"native-code: '"_s + printed(rest.takeFirst()) + u"'\n"_s;
    if (rest.isEmpty())
        return out;
    out += split ? u"alt-native-code:"_s : u"native-code:"_s;
    for (const QString &name : std::as_const(rest))
        out += u" '"_s + printed(name) + u'\'';
    return out + u'\n';
}

// ResTable::add aborts the whole process (LOG_ALWAYS_FATAL "Package id out of
// range" in ResTable::parsePackage) on a package chunk whose id is 256 or more,
// so such a table is turned away before the library sees it. The layout is
// ResTable_header, then top-level chunks, a package chunk's id after its header.
bool hasFatalPackageId(QByteArrayView table)
{
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(table.data() + at); };
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(table.data() + at); };
    if (table.size() < 12)
        return false;
    const qsizetype end = qMin<qsizetype>(table.size(), u32(4));
    qsizetype at = u16(2); // the table header's own size
    while (at >= 12 && at + 8 <= end) {
        const quint16 type = u16(at);
        const quint32 size = u32(at + 4);
        if (type == android::RES_TABLE_PACKAGE_TYPE && at + 12 <= end && u32(at + 8) >= 256)
            return true;
        if (size < 8)
            break;
        at += size;
    }
    return false;
}

// The library bounds an entry's offset by its type chunk but not the entry's own
// size, and reads the value behind an entry at entry + size (ResTable::getResource),
// up to 64 KB past the table: a table with an entry or value running out of its
// type chunk is turned away. The index of a type chunk (ResTable_type) is an
// offset per entry, or index/offset pairs when sparse.
bool hasEntryBeyondType(QByteArrayView table)
{
    auto u16 = [&](qint64 at) { return qFromLittleEndian<quint16>(table.data() + at); };
    auto u32 = [&](qint64 at) { return qFromLittleEndian<quint32>(table.data() + at); };
    // Each type chunk's entries; false when they lie inside it.
    auto badType = [&](qint64 type, qint64 end) {
        if (type + qint64(offsetof(android::ResTable_type, config)) > end)
            return true;
        const bool sparse = table.at(type + 9) & android::ResTable_type::FLAG_SPARSE;
        const qint64 count = u32(type + 12);
        const qint64 entries = type + u32(type + 16);
        const qint64 index = type + u16(type + 2);
        if (index + count * 4 > end)
            return true;
        for (qint64 i = 0; i < count; ++i) {
            const quint32 offset = sparse ? quint32(u16(index + i * 4 + 2)) * 4 : u32(index + i * 4);
            if (!sparse && offset == android::ResTable_type::NO_ENTRY)
                continue;
            const qint64 entry = entries + offset;
            if (entry + qint64(sizeof(android::ResTable_entry)) > end)
                return true;
            const quint16 size = u16(entry);
            const bool complex = u16(entry + 2) & android::ResTable_entry::FLAG_COMPLEX;
            if (size < sizeof(android::ResTable_entry) ||
                entry + size + (complex ? 0 : qint64(sizeof(android::Res_value))) > end)
                return true;
        }
        return false;
    };
    if (table.size() < 12)
        return false;
    const qint64 end = qMin<qint64>(table.size(), u32(4));
    for (qint64 at = u16(2); at >= 12 && at + 8 <= end;) {
        const qint64 packageEnd = qMin(end, at + u32(at + 4));
        if (u16(at) == android::RES_TABLE_PACKAGE_TYPE) {
            for (qint64 chunk = at + u16(at + 2); chunk > at && chunk + 8 <= packageEnd;) {
                const qint64 size = u32(chunk + 4);
                if (u16(chunk) == android::RES_TABLE_TYPE_TYPE && badType(chunk, qMin(packageEnd, chunk + size)))
                    return true;
                if (size < 8)
                    break;
                chunk += size;
            }
        }
        if (packageEnd - at < 8)
            break;
        at = packageEnd;
    }
    return false;
}

// The library warns about damaged tables ("Bad XML block") through Android's
// log library, which writes to standard error on a PC: those lines go to the
// program's own category instead.
void logFromLibrary(const __android_logger_data *data, const char *message)
{
    qCDebug(lcApk).noquote() << "libandroidfw:" << QString::fromUtf8(data && data->tag ? data->tag : "")
                             << QString::fromUtf8(message ? message : "");
}

void routeLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { __android_log_set_logger(logFromLibrary); });
}

} // namespace

struct ApkReader::Table
{
    QByteArray manifest; // the library reads both in place
    QByteArray resources;
    android::ResTable table;
    bool hasIcon = false;
    android::Res_value icon{};
    QString iconText;
    QStringList badgingLines; // what parseBadging() would read from aapt for this APK
};

ApkReader::ApkReader(const QLocale &labelLocale) : m_labelLocale(labelLocale)
{
    routeLibraryLog();
}

ApkReader::~ApkReader() = default;

bool ApkReader::read(const QByteArray &manifest, const QByteArray &resources, const QStringList &entryNames)
{
    m_facts = ApkFacts();
    m_error.clear();
    m_table = std::make_unique<Table>();
    if (parse(manifest, resources, entryNames))
        return true;
    // Nothing half read: the row of a damaged APK has empty fields.
    m_facts = ApkFacts();
    m_table.reset();
    return false;
}

bool ApkReader::parse(const QByteArray &manifest, const QByteArray &resources, const QStringList &entryNames)
{
    if (manifest.size() > MaxEntryBytes || resources.size() > MaxEntryBytes) {
        m_error = QStringLiteral("The manifest or resource table is too large.");
        return false;
    }
    m_table->manifest = manifest;
    m_table->resources = resources;
    android::ResTable &table = m_table->table;
    if (hasFatalPackageId(resources)) {
        m_error = QStringLiteral("The resource table names a package id beyond 255.");
        return false;
    }
    if (hasEntryBeyondType(resources)) {
        m_error = QStringLiteral("The resource table is damaged.");
        return false;
    }
    if (!resources.isEmpty() && table.add(m_table->resources.constData(), static_cast<size_t>(resources.size()),
                                          TableCookie) != android::NO_ERROR) {
        m_error = QStringLiteral("The resource table is damaged.");
        return false;
    }
    android::ResXMLTree tree(table.getDynamicRefTableForCookie(TableCookie));
    // The library reads a document's sizes before it compares them with the buffer's.
    if (manifest.size() < qsizetype(sizeof(android::ResXMLTree_header)) ||
        tree.setTo(m_table->manifest.constData(), static_cast<size_t>(manifest.size())) != android::NO_ERROR) {
        m_error = QStringLiteral("The manifest is damaged.");
        return false;
    }

    const android::ResTable_config config = dumpConfig();
    table.setParameters(&config);
    android::Vector<android::String8> locales;
    table.getLocales(&locales);
    android::Vector<android::ResTable_config> configs;
    table.getConfigurations(&configs);
    QList<int> densities;
    for (size_t i = 0; i < configs.size(); ++i) {
        const int density = configs[i].density == 0 ? 160 : configs[i].density;
        if (!densities.contains(density))
            densities.append(density);
    }
    std::sort(densities.begin(), densities.end());

    // The lines of aapt's badging that parseBadging() reads, printed as aapt prints
    // them and in its order (Command.cpp doDump), so that badging() and label() read
    // them by the same rules as aapt's own output.
    QString dump;
    auto print = [&dump](const QString &line) {
        dump += line;
        dump += u'\n';
    };
    bool packageSeen = false;
    bool isMultiArch = false;
    bool error = false;
    // Where the parser stands among <application>, <activity> and <intent-filter>,
    // and what the current activity's intent filters say.
    bool withinApplication = false;
    bool withinActivity = false;
    bool withinIntentFilter = false;
    bool isMain = false;
    bool isLauncher = false;
    bool isLeanbackLauncher = false;
    QString activityName;
    QString activityLabel;
    QString activityIcon;
    QString activityBanner;
    int depth = 0;
    android::ResXMLParser::event_code_t code;
    tree.restart();
    while ((code = tree.next()) != android::ResXMLParser::END_DOCUMENT && code != android::ResXMLParser::BAD_DOCUMENT) {
        if (code == android::ResXMLParser::END_TAG) {
            --depth;
            if (depth < 2) {
                withinApplication = false;
            } else if (depth < 3) {
                // An activity ends: aapt names it when it is a launcher's entry.
                if (withinActivity && isMain) {
                    const QString name =
                        u" name='"_s + printed(componentName(m_facts.packageName, activityName)) + u"' "_s;
                    const QString label =
                        u" label='"_s + printed(activityLabel) + u"' icon='"_s + printed(activityIcon) + u'\'';
                    if (isLauncher)
                        print(u"launchable-activity:"_s + name + label);
                    if (isLeanbackLauncher)
                        print(u"leanback-launchable-activity:"_s + name + label + u" banner='"_s +
                              printed(activityBanner) + u'\'');
                }
                withinActivity = isMain = isLauncher = isLeanbackLauncher = false;
            } else if (depth < 4) {
                withinIntentFilter = false;
            }
            continue;
        }
        if (code != android::ResXMLParser::START_TAG)
            continue;
        ++depth;
        size_t length = 0;
        if (!tree.getElementName(&length)) {
            m_error = QStringLiteral("The manifest is damaged.");
            return false;
        }
        const QString tag = text16([&](size_t *n) { return tree.getElementName(n); });
        if (depth == 1) {
            if (tag != "manifest"_L1) {
                m_error = QStringLiteral("The manifest does not start with <manifest>.");
                return false;
            }
            packageSeen = true;
            m_facts.packageName = plainAttribute(tree, "package");
            const int32_t versionCode = integerAttribute(tree, VersionCodeAttr, -1, &error);
            m_facts.versionCode = versionCode > 0 ? versionCode : 0;
            m_facts.versionName = resolvedText(table, tree, VersionNameAttr, &error);
            if (error) {
                m_error = QStringLiteral("The manifest's version is no number or text.");
                return false;
            }
            // The attributes after the version name count too: aapt prints the platform
            // build version unescaped, so a line feed there starts a line as in its output.
            QString line = u"package: name='"_s + printed(m_facts.packageName) + u"' versionCode='"_s +
                           (versionCode > 0 ? QString::number(versionCode) : QString()) + u"' versionName='"_s +
                           printed(m_facts.versionName) + u'\'';
            const QString split = plainAttribute(tree, "split");
            if (!split.isEmpty())
                line += u" split='"_s + printed(split) + u'\'';
            for (const char *name : {"platformBuildVersionName", "platformBuildVersionCode"}) {
                const QString value = plainAttribute(tree, name);
                if (!value.isEmpty())
                    line += u' ' + QLatin1StringView(name) + u"='"_s + value.left(value.indexOf(QChar(0))) + u'\'';
            }
            print(line);
        }
        if (depth == 2)
            withinApplication = tag == "application"_L1;
        if (depth == 2 && tag == "application"_L1) {
            m_facts.hasApplication = true;
            m_facts.label.clear();
            m_facts.localeLabels.clear();
            // A label may be long and resolved in thousands of locales: only the
            // ones the program shows are copied (aapt's own label, and the label
            // in m_labelLocale's language), each locale still checked as aapt does.
            const QStringList wanted = labelLocaleNames(m_labelLocale);
            for (size_t i = 0; i < locales.size(); ++i) {
                const char *locale = locales[i].string();
                android::ResTable_config localized = config;
                localized.setBcp47Locale(locale ? locale : "");
                table.setParameters(&localized);
                size_t length = 0;
                const char16_t *text = resolvedText16(table, tree, LabelAttr, &error, &length);
                if (!text || length == 0)
                    continue;
                const QString localeName = QString::fromUtf8(locale ? locale : "");
                if (localeName.isEmpty()) {
                    m_facts.label = QString::fromUtf16(text, qsizetype(length));
                    print(u"application-label:'"_s + printed(m_facts.label) + u'\'');
                    continue;
                }
                const bool shown = wanted.contains(localeName);
                if (!m_facts.label.isEmpty() && !shown)
                    continue;
                const QString label = QString::fromUtf16(text, qsizetype(length));
                if (m_facts.label.isEmpty())
                    m_facts.label = label;
                if (shown) {
                    m_facts.localeLabels.insert(localeName, label);
                    print(u"application-label-"_s + localeName + u":'"_s + printed(label) + u'\'');
                }
            }
            m_facts.densityIcons.clear();
            for (int density : std::as_const(densities)) {
                android::ResTable_config dense = config;
                dense.density = static_cast<uint16_t>(density);
                table.setParameters(&dense);
                const QString icon = resolvedText(table, tree, IconAttr, &error);
                if (!icon.isEmpty()) {
                    m_facts.densityIcons.insert(density, icon);
                    print(u"application-icon-"_s + QString::number(density) + u":'"_s + printed(icon) + u'\'');
                }
            }
            table.setParameters(&config);
            m_facts.icon = resolvedText(table, tree, IconAttr, &error);
            const QString banner = resolvedText(table, tree, BannerAttr, &error);
            if (error) {
                m_error = QStringLiteral("The application's label, icon or banner names no valid resource.");
                return false;
            }
            print(u"application: label='"_s + printed(m_facts.label) + u"' icon='"_s + printed(m_facts.icon) + u'\'' +
                  (banner.isEmpty() ? QString() : u" banner='"_s + printed(banner) + u'\''));
            const ssize_t iconIndex = indexOfAttribute(tree, IconAttr);
            m_table->hasIcon =
                iconIndex >= 0 && tree.getAttributeValue(static_cast<size_t>(iconIndex), &m_table->icon) >= 0;
            if (m_table->hasIcon && m_table->icon.dataType == android::Res_value::TYPE_STRING) {
                m_table->iconText = text16([&](size_t *length) {
                    return tree.getAttributeStringValue(static_cast<size_t>(iconIndex), length);
                });
            }
            isMultiArch = multiArch(tree);
        } else if (depth == 2 && tag == "uses-sdk"_L1) {
            bool notInteger = false;
            const int32_t minSdk = integerAttribute(tree, MinSdkVersionAttr, -1, &notInteger);
            if (notInteger) {
                // A codename ("Donut") or a reference to one: aapt prints the text.
                const QString codename = resolvedText(table, tree, MinSdkVersionAttr, &error);
                if (error) {
                    m_error = QStringLiteral("The manifest's minimum API level is no number or text.");
                    return false;
                }
                m_facts.minSdk = qMax(0, codename.toInt());
                print(u"sdkVersion:'"_s + printed(codename) + u'\'');
            } else if (minSdk != -1) {
                m_facts.minSdk = qMax(0, minSdk);
                print(u"sdkVersion:'"_s + QString::number(minSdk) + u'\'');
            }
        } else if (depth == 3) {
            // The activities of the application: their label and icon as aapt reads
            // them, at its own configuration.
            withinActivity = withinApplication && tag == "activity"_L1;
            if (withinActivity) {
                activityName = stringAttribute(tree, NameAttr, &error);
                activityLabel = resolvedText(table, tree, LabelAttr, &error);
                activityIcon = resolvedText(table, tree, IconAttr, &error);
                activityBanner = resolvedText(table, tree, BannerAttr, &error);
                if (error) {
                    m_error = QStringLiteral("An activity's name, label or icon names no valid resource.");
                    return false;
                }
            }
        } else if (depth == 4) {
            if (tag == "intent-filter"_L1)
                withinIntentFilter = true;
        } else if (depth == 5 && withinIntentFilter && (tag == "action"_L1 || tag == "category"_L1)) {
            const QString name = stringAttribute(tree, NameAttr, &error);
            if (error) {
                m_error = QStringLiteral("An intent filter's action or category has no name.");
                return false;
            }
            if (withinActivity && tag == "action"_L1) {
                isMain = isMain || name == "android.intent.action.MAIN"_L1;
            } else if (withinActivity) {
                isLauncher = isLauncher || name == "android.intent.category.LAUNCHER"_L1;
                isLeanbackLauncher = isLeanbackLauncher || name == "android.intent.category.LEANBACK_LAUNCHER"_L1;
            }
        }
    }
    if (!packageSeen) {
        m_error = QStringLiteral("The manifest names no package.");
        return false;
    }
    m_facts.nativeCodes = nativeCodes(entryNames, isMultiArch);
    dump += nativeCodeLines(m_facts.nativeCodes, isMultiArch);
    // aapt ends its lines with LF alone and escapes every LF in a value; a CR
    // in a value stays, and no line is cut, so every value comes back whole.
    m_table->badgingLines = dump.split(u'\n', Qt::SkipEmptyParts);
    return true;
}

QString localizedLabel(const ApkFacts &facts, const QLocale &locale)
{
    const QString language = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    const QString region = QLocale::territoryToCode(locale.territory());
    if (!region.isEmpty()) {
        const QString exact = facts.localeLabels.value(language + u'-' + region);
        if (!exact.isEmpty())
            return exact;
    }
    const QString general = facts.localeLabels.value(language);
    if (!language.isEmpty() && !general.isEmpty())
        return general;
    return facts.label;
}

const android::ResTable *ApkReader::tableFor(int density, int sdkVersion)
{
    if (!m_table)
        return nullptr;
    android::ResTable_config config = dumpConfig();
    config.density = static_cast<uint16_t>(qBound(0, density, 0xffff));
    config.sdkVersion = static_cast<uint16_t>(qBound(0, sdkVersion, 0xffff));
    m_table->table.setParameters(&config);
    return &m_table->table;
}

QString ApkReader::iconFor(int density, int sdkVersion)
{
    if (!m_table || !m_table->hasIcon)
        return {};
    if (m_table->icon.dataType == android::Res_value::TYPE_STRING)
        return m_table->iconText;
    tableFor(density, sdkVersion);
    android::Res_value value = m_table->icon;
    m_table->table.resolveReference(&value, 0);
    if (value.dataType != android::Res_value::TYPE_STRING)
        return {};
    return text16([&](size_t *length) { return m_table->table.valueToString(&value, 0, nullptr, length); });
}

Badging ApkReader::badging() const
{
    // An APK that failed gives what parseBadging() reads from an aapt that printed nothing.
    return parseBadging(m_table ? m_table->badgingLines : QStringList());
}

} // namespace vestrel
