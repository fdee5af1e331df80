#pragma once

#include "phoneapps/PhoneApk.h"

#include <QHash>
#include <QString>

#include <optional>

namespace vestrel {

// What the phones' own APKs said of their packages, kept in a file beside the
// icons. An entry holds while the APK keeps its size and modification time and
// the program its language, so a later look-up reads nothing from the phone.
class PhoneAppCache
{
public:
    // 2: WebP, adaptive and vector icons are drawn (1: PNG icons only).
    static constexpr int IconRules = 2;

    struct Entry
    {
        PhoneFileStat stat;
        QString locale;
        QString label;
        bool hasIcon = false;
        // The APK could not be read; it is not tried again while it stays the same.
        bool unreadable = false;
        // The icon rules the entry was made by: an entry without an icon made
        // before today's does not hold, as its icon may be drawn now.
        int iconRules = IconRules;
    };

    // A cache file larger than this is not read (and then rewritten).
    static constexpr qint64 MaxFileBytes = 8 * 1024 * 1024;

    // Reads the file; a missing or damaged one gives an empty cache.
    explicit PhoneAppCache(const QString &filePath);

    std::optional<Entry> find(const QString &package, const PhoneFileStat &stat, const QString &locale) const;
    void put(const QString &package, const Entry &entry);
    // Writes the file whole or not at all; the reason when it could not.
    QString save() const;

    // The cache file in a cache folder (PhoneAppCacheFileName, IconCache.h).
    static QString fileIn(const QString &cacheDir);

private:
    QString m_filePath;
    QHash<QString, Entry> m_entries;
};

} // namespace vestrel
