#include "common/ProgDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace vestrel {

namespace {
QMutex overrideMutex;
QString overrideDir;
} // namespace

QString ProgDir()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (!overrideDir.isEmpty())
            return overrideDir;
    }
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void setProgDirForTesting(const QString &dir)
{
    QMutexLocker lock(&overrideMutex);
    overrideDir = dir;
    if (!overrideDir.isEmpty() && !overrideDir.endsWith(QLatin1Char('/')))
        overrideDir += QLatin1Char('/');
}

} // namespace vestrel
