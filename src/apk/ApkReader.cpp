#include "apk/ApkReader.h"

#include "apk/Log.h"

#include <QtEndian>

#include <android/log.h>
#include <androidfw/ResourceTypes.h>
#include <utils/String8.h>
#include <utils/Vector.h>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// android.R.attr identifiers (frameworks/base core/res/res/values/public.xml),
// the ones aapt's badging dump looks up (tools/aapt/Command.cpp).
constexpr uint32_t LabelAttr = 0x01010001;
constexpr uint32_t IconAttr = 0x01010002;
constexpr uint32_t MinSdkVersionAttr = 0x0101020c;
constexpr uint32_t VersionCodeAttr = 0x0101021b;
constexpr uint32_t VersionNameAttr = 0x0101021c;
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
// manifest's own string, or the string a reference resolves to. error is set
// when the attribute is there but resolves to no string.
QString resolvedText(const android::ResTable &table, const android::ResXMLTree &tree, uint32_t attr, bool *error)
{
    const ssize_t index = indexOfAttribute(tree, attr);
    if (index < 0)
        return {};
    android::Res_value value;
    if (tree.getAttributeValue(static_cast<size_t>(index), &value) < 0) {
        *error = true;
        return {};
    }
    if (value.dataType == android::Res_value::TYPE_STRING) {
        return text16([&](size_t *length) { return tree.getAttributeStringValue(static_cast<size_t>(index), length); });
    }
    table.resolveReference(&value, 0);
    if (value.dataType != android::Res_value::TYPE_STRING) {
        *error = true;
        return {};
    }
    return text16([&](size_t *length) { return table.valueToString(&value, 0, nullptr, length); });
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

QString packageAttribute(const android::ResXMLTree &tree)
{
    const ssize_t index = tree.indexOfAttribute(nullptr, "package");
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

// aapt lists the names under lib/ (files and folders, sorted); a multiArch
// package's 64-bit ABI comes first, alone on "native-code:".
QStringList nativeCodes(const QStringList &entryNames, bool isMultiArch)
{
    QStringList names;
    for (const QString &entry : entryNames) {
        if (!entry.startsWith("lib/"_L1))
            continue;
        const QString name = entry.sliced(4).section(u'/', 0, 0);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    if (isMultiArch) {
        qsizetype at = names.indexOf("x86_64"_L1);
        if (at < 0)
            at = names.indexOf("arm64-v8a"_L1);
        if (at > 0)
            names.move(at, 0);
    }
    return names;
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
};

ApkReader::ApkReader()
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

    bool packageSeen = false;
    bool isMultiArch = false;
    bool error = false;
    int depth = 0;
    android::ResXMLParser::event_code_t code;
    tree.restart();
    while ((code = tree.next()) != android::ResXMLParser::END_DOCUMENT && code != android::ResXMLParser::BAD_DOCUMENT) {
        if (code == android::ResXMLParser::END_TAG) {
            --depth;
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
            m_facts.packageName = packageAttribute(tree);
            const int32_t versionCode = integerAttribute(tree, VersionCodeAttr, -1, &error);
            m_facts.versionCode = versionCode > 0 ? versionCode : 0;
            m_facts.versionName = resolvedText(table, tree, VersionNameAttr, &error);
            if (error) {
                m_error = QStringLiteral("The manifest's version is no number or text.");
                return false;
            }
        } else if (depth == 2 && tag == "application"_L1) {
            m_facts.hasApplication = true;
            m_facts.label.clear();
            m_facts.localeLabels.clear();
            for (size_t i = 0; i < locales.size(); ++i) {
                const char *locale = locales[i].string();
                android::ResTable_config localized = config;
                localized.setBcp47Locale(locale ? locale : "");
                table.setParameters(&localized);
                const QString label = resolvedText(table, tree, LabelAttr, &error);
                if (label.isEmpty())
                    continue;
                const QString localeName = QString::fromUtf8(locale ? locale : "");
                if (localeName.isEmpty()) {
                    m_facts.label = label;
                } else {
                    if (m_facts.label.isEmpty())
                        m_facts.label = label;
                    m_facts.localeLabels.insert(localeName, label);
                }
            }
            m_facts.densityIcons.clear();
            for (int density : std::as_const(densities)) {
                android::ResTable_config dense = config;
                dense.density = static_cast<uint16_t>(density);
                table.setParameters(&dense);
                const QString icon = resolvedText(table, tree, IconAttr, &error);
                if (!icon.isEmpty())
                    m_facts.densityIcons.insert(density, icon);
            }
            table.setParameters(&config);
            m_facts.icon = resolvedText(table, tree, IconAttr, &error);
            if (error) {
                m_error = QStringLiteral("The application's label or icon names no valid resource.");
                return false;
            }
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
            } else if (minSdk != -1) {
                m_facts.minSdk = qMax(0, minSdk);
            }
        }
    }
    if (!packageSeen) {
        m_error = QStringLiteral("The manifest names no package.");
        return false;
    }
    m_facts.nativeCodes = nativeCodes(entryNames, isMultiArch);
    return true;
}

QString ApkReader::label(const QLocale &locale) const
{
    const QString language = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    const QString region = QLocale::territoryToCode(locale.territory());
    if (!region.isEmpty()) {
        const QString exact = m_facts.localeLabels.value(language + u'-' + region);
        if (!exact.isEmpty())
            return exact;
    }
    const QString general = m_facts.localeLabels.value(language);
    if (!language.isEmpty() && !general.isEmpty())
        return general;
    return m_facts.label;
}

QString ApkReader::iconFor(int density, int sdkVersion)
{
    if (!m_table || !m_table->hasIcon)
        return {};
    if (m_table->icon.dataType == android::Res_value::TYPE_STRING)
        return m_table->iconText;
    android::ResTable_config config = dumpConfig();
    config.density = static_cast<uint16_t>(qBound(0, density, 0xffff));
    config.sdkVersion = static_cast<uint16_t>(qBound(0, sdkVersion, 0xffff));
    m_table->table.setParameters(&config);
    android::Res_value value = m_table->icon;
    m_table->table.resolveReference(&value, 0);
    if (value.dataType != android::Res_value::TYPE_STRING)
        return {};
    return text16([&](size_t *length) { return m_table->table.valueToString(&value, 0, nullptr, length); });
}

Badging ApkReader::badging() const
{
    Badging result;
    if (!m_table)
        return result; // as parseBadging() reads an aapt that printed nothing
    result.packageName = m_facts.packageName;
    result.versionCode = m_facts.versionCode;
    result.version = m_facts.versionName;
    result.minSdk = m_facts.minSdk;
    result.nativeCodes = m_facts.nativeCodes;
    if (!m_facts.hasApplication)
        return result;
    result.label = m_facts.label;
    // parseBadging's choice: a drawable icon as it is; an adaptive (XML) one or
    // a mipmap gives way to the PNG of the highest density.
    if (m_facts.icon.startsWith("res/drawable"_L1, Qt::CaseInsensitive))
        result.iconPath = m_facts.icon;
    if (result.iconPath.isEmpty() || result.iconPath.endsWith(".xml"_L1, Qt::CaseInsensitive)) {
        QString bestPng;
        for (auto it = m_facts.densityIcons.cbegin(); it != m_facts.densityIcons.cend(); ++it) {
            if (it.key() > 0 && it.key() < 65534 && it.value().endsWith(".png"_L1, Qt::CaseInsensitive))
                bestPng = it.value();
        }
        result.iconPath = bestPng.isEmpty() ? m_facts.icon : bestPng;
    }
    return result;
}

} // namespace vestrel
