#include "phoneapps/AppListing.h"

#include "adb/AdbCommands.h"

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
            rows.append(AppRow{noAppName(), line, noIconUrl(), packageNameOf(line), {}});
    }
    return rows;
}

QList<AppRow> appRowsFromPackageList(const QStringList &lines)
{
    static const QString prefix = u"package:"_s;
    QList<AppRow> rows;
    for (const QString &line : lines) {
        if (!line.startsWith(prefix))
            continue;
        const qsizetype eq = line.lastIndexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString path = line.mid(prefix.size(), eq - prefix.size());
        const QString package = line.mid(eq + 1).trimmed();
        if (!isPackageName(package) || !path.startsWith(QLatin1Char('/')))
            continue;
        rows.append(AppRow{noAppName(), package, noIconUrl(), package, path});
    }
    return rows;
}

QString packageNameOf(const QString &fileName)
{
    return fileName.size() <= 6 ? QString() : fileName.left(fileName.size() - 6);
}

} // namespace vestrel
