#include "phoneapps/PhoneAppCache.h"

#include "apk/IconCache.h"
#include "common/AtomicFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {
constexpr int FormatVersion = 1;
} // namespace

PhoneAppCache::PhoneAppCache(const QString &filePath) : m_filePath(filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileBytes)
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.read(MaxFileBytes)).object();
    if (root.value(u"format"_s).toInt() != FormatVersion)
        return;
    const QJsonObject apps = root.value(u"apps"_s).toObject();
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        const QJsonObject app = it.value().toObject();
        Entry entry;
        entry.stat = {qint64(app.value(u"size"_s).toDouble(-1)), qint64(app.value(u"mtime"_s).toDouble(-1))};
        entry.locale = app.value(u"locale"_s).toString();
        entry.label = app.value(u"label"_s).toString();
        entry.hasIcon = app.value(u"icon"_s).toBool();
        entry.unreadable = app.value(u"unreadable"_s).toBool();
        entry.iconRules = app.value(u"iconRules"_s).toInt(1);
        m_entries.insert(it.key(), entry);
    }
}

std::optional<PhoneAppCache::Entry> PhoneAppCache::find(const QString &package, const PhoneFileStat &stat,
                                                        const QString &locale) const
{
    const auto it = m_entries.constFind(package);
    if (it == m_entries.cend() || it->stat != stat || it->locale != locale)
        return std::nullopt;
    if (!it->hasIcon && !it->unreadable && it->iconRules < IconRules)
        return std::nullopt;
    return *it;
}

void PhoneAppCache::put(const QString &package, const Entry &entry)
{
    m_entries.insert(package, entry);
}

QString PhoneAppCache::save() const
{
    QJsonObject apps;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        apps.insert(it.key(), QJsonObject{{u"size"_s, double(it->stat.size)},
                                          {u"mtime"_s, double(it->stat.mtime)},
                                          {u"locale"_s, it->locale},
                                          {u"label"_s, it->label},
                                          {u"icon"_s, it->hasIcon},
                                          {u"unreadable"_s, it->unreadable},
                                          {u"iconRules"_s, it->iconRules}});
    }
    const QJsonObject root{{u"format"_s, FormatVersion}, {u"apps"_s, apps}};
    return writeFileAtomically(m_filePath, QJsonDocument(root).toJson(QJsonDocument::Compact)).value_or(QString());
}

QString PhoneAppCache::fileIn(const QString &cacheDir)
{
    return cacheDir + PhoneAppCacheFileName.toString();
}

} // namespace vestrel
