#include "device/AppListing.h"

using namespace Qt::StringLiterals;

namespace vestrel {

QString lineExtension(const QString &line)
{
    const qsizetype dot = line.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QStringView tail = QStringView(line).mid(dot);
    if (tail.contains(QLatin1Char('\\')) || tail.contains(QLatin1Char(':')))
        return {};
    return tail.toString();
}

QList<AppRow> appRowsFromListing(const QStringList &lines)
{
    QList<AppRow> rows;
    for (const QString &line : lines) {
        if (lineExtension(line) == u".apk")
            rows.append(AppRow{noAppName(), line, noIconUrl()});
    }
    return rows;
}

QString packageNameOf(const QString &fileName)
{
    return fileName.size() <= 6 ? QString() : fileName.left(fileName.size() - 6);
}

bool isSafeCacheName(const QString &fileName)
{
    if (fileName.isEmpty() || fileName.contains(u".."_s))
        return false;
    for (const QChar c : fileName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString cachedIconPath(const QString &cacheDir, const QString &fileName)
{
    if (!isSafeCacheName(fileName))
        return {};
    return cacheDir + fileName + u".png"_s;
}

} // namespace vestrel
