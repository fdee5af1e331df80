#include "apk/ApkRow.h"

#include "apk/Badging.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace vestrel {

FileStamp fileStamp(const QFileInfo &info)
{
    const QDateTime modified = info.lastModified();
    return {quint64(std::max<qint64>(info.size(), 0)), modified.isValid() ? modified.toMSecsSinceEpoch() : 0};
}

QString ApkRow::fileName() const
{
    return filePath.sliced(filePath.lastIndexOf(u'/') + 1);
}

QString ApkRow::sizeText() const
{
    return vestrel::sizeText(stamp.size);
}

QString ApkRow::subItem(int i) const
{
    switch (i) {
    case 0:
        return label;
    case 1:
        return fileName();
    case 2:
        return version;
    case 3:
        return sizeText();
    case 4:
        return filePath;
    case 5:
        return iconPath;
    case 6:
        return realIconPath;
    default:
        return {};
    }
}

} // namespace vestrel
