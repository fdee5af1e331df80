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

QString packageNameOf(const QString &fileName)
{
    return fileName.size() <= 6 ? QString() : fileName.left(fileName.size() - 6);
}

} // namespace vestrel
