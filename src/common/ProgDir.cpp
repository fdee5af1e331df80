#include "common/ProgDir.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <optional>

namespace vestrel {

namespace {

QString withSlash(QString dir)
{
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// Where each kind of file lives; worked out once, on first use.
struct Layout
{
    QString progDir;
    QString dataDir;
    QString configDir;
    QString cacheDir;
    bool portable = true;
};

QMutex layoutMutex;
QString overrideDir;
std::optional<bool> writableOverride;
std::optional<Layout> layout;

Layout decide()
{
    Layout l;
    l.progDir = overrideDir.isEmpty() ? withSlash(QCoreApplication::applicationDirPath()) : overrideDir;
    // The package puts the program into bin/ and its files into share/vestrel/.
    const QString installedData = QDir::cleanPath(l.progDir + QStringLiteral(VESTREL_DATA_FROM_BIN));
    const bool installedTree = QFileInfo(installedData).isDir();
    l.dataDir = installedTree ? withSlash(installedData) : l.progDir;
    const bool writable = writableOverride.value_or(QFileInfo(l.progDir).isWritable());
    l.portable = writable && !installedTree;
    if (l.portable) {
        l.configDir = l.progDir;
        l.cacheDir = l.progDir;
    } else {
        l.configDir = withSlash(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
        l.cacheDir = withSlash(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
        // A folder that cannot be made shows up later as a settings write that fails.
        QDir().mkpath(l.configDir);
    }
    // Either copy makes its icon cache folder at once (a portable copy may come
    // without one); without it no icon is cached.
    const QString img = l.cacheDir + QStringLiteral("img");
    if (!QDir().mkpath(img))
        qCWarning(lcCommon) << "cannot make the icon cache folder" << img;
    return l;
}

// Called with layoutMutex held. Before the application object exists there is
// no program folder to decide on, so nothing is kept.
Layout current()
{
    if (layout)
        return *layout;
    Layout l = decide();
    if (!overrideDir.isEmpty() || QCoreApplication::instance())
        layout = l;
    return l;
}

} // namespace

QString ProgDir()
{
    QMutexLocker lock(&layoutMutex);
    return current().progDir;
}

QString DataDir()
{
    QMutexLocker lock(&layoutMutex);
    return current().dataDir;
}

bool isPortable()
{
    QMutexLocker lock(&layoutMutex);
    return current().portable;
}

QString ConfigDir()
{
    QMutexLocker lock(&layoutMutex);
    return current().configDir;
}

QString CacheDir()
{
    QMutexLocker lock(&layoutMutex);
    return current().cacheDir;
}

void setProgDirForTesting(const QString &dir)
{
    QMutexLocker lock(&layoutMutex);
    overrideDir = withSlash(dir);
    layout.reset();
}

void setProgDirWritableForTesting(std::optional<bool> writable)
{
    QMutexLocker lock(&layoutMutex);
    writableOverride = writable;
    layout.reset();
}

} // namespace vestrel
