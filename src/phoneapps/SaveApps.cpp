#include "phoneapps/SaveApps.h"

#include "adb/AdbCommands.h"
#include "apk/ApkFile.h"
#include "apk/SplitPackage.h"
#include "common/Shutdown.h"
#include "phoneapps/Log.h"
#include "phoneapps/PhoneApk.h"
#include "runner/ConsoleRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// What `pm path` and `stat` may print for one application: a line per APK.
constexpr qint64 PathOutputBytes = 256 * 1024;
// adb pull prints one line of its own.
constexpr qint64 PullOutputBytes = 64 * 1024;
// One APK of a large game on a slow cable.
constexpr int PullTimeoutMs = 30 * 60 * 1000;

QString safePart(const QString &text)
{
    QString safe;
    for (const QChar c : text) {
        // Windows refuses these too, where the folder is shared with it.
        const bool refused = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                             QStringView(u"/\\:*?\"<>|").contains(c);
        safe += refused ? u'_' : c;
    }
    return safe.trimmed();
}

SaveResult failure(const QString &filePath, const QString &reason, qint64 bytes = 0)
{
    return {false, filePath, reason, bytes};
}

// Gives the finished temporary file its name.
bool place(QTemporaryFile &temp, const QString &target, ExistingFile existing)
{
    // adb and libzip wrote the file by its name, not through temp's own handle,
    // which QTemporaryFile::rename would link in place of it.
    const QString written = temp.fileName();
    if (existing == ExistingFile::Keep) {
        if (!QFile::rename(written, target)) // never replaces a file there
            return false;
    } else if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(target).constData()) != 0) {
        return false;
    }
    temp.setAutoRemove(false);
    // The temporary file was made for its owner alone; a saved APK is like any other file.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

} // namespace

QString savedFileName(const QString &label, const QString &version, const QString &package, bool split)
{
    QString name = safePart(label);
    if (name.isEmpty())
        name = package;
    const QString safeVersion = safePart(version);
    if (!safeVersion.isEmpty())
        name += u'_' + safeVersion;
    while (name.startsWith(u'.'))
        name[0] = u'_';
    return name + (split ? u".apks"_s : u".apk"_s);
}

SaveResult saveApp(const QString &serial, const AppToSave &app, const QString &folder, const QString &workDir,
                   ExistingFile existing, const std::function<void(qint64)> &progress)
{
    const std::optional<Command> pathCommand = packagePathCommand(serial, app.package);
    if (!pathCommand)
        return failure({}, QCoreApplication::translate("SaveApps", "Недопустимое имя пакета"));
    const BytesResult listed = RunForBytes(*pathCommand, PathOutputBytes, PhoneCommandTimeoutMs);
    const QStringList apks = parsePackagePaths(QString::fromUtf8(listed.out));
    if (!listed.finished || apks.isEmpty())
        return failure({}, QCoreApplication::translate("SaveApps", "Приложение не найдено на телефоне"));
    const bool split = apks.size() > 1;
    QString target = QDir(folder).filePath(savedFileName(app.label, app.version, app.package, split));
    // Without a version the name is known only once the base APK is read.
    if (!app.version.isEmpty() && existing == ExistingFile::Keep && QFileInfo::exists(target))
        return failure(target, QCoreApplication::translate("SaveApps", "Файл уже есть"));

    // Sizes first: what a pull brings is checked against them, and none may exceed the bound.
    const BytesResult statted = RunForBytes(statCommand(serial, apks), PathOutputBytes, PhoneCommandTimeoutMs);
    const QHash<QString, PhoneFileStat> stats =
        parseStatLines(QString::fromUtf8(statted.out).split(u'\n', Qt::SkipEmptyParts));
    for (const QString &apk : apks) {
        const qint64 size = stats.value(apk).size;
        if (size < 0 || size > MaxUnpackBytes)
            return failure(target, QCoreApplication::translate("SaveApps", "Не удалось прочитать APK на телефоне"));
    }

    QTemporaryFile temp(newFileTemplate(target));
    QTemporaryDir pulls(QDir(workDir).filePath(u"save-XXXXXX"_s));
    if (!temp.open() || !pulls.isValid())
        return failure(target, QCoreApplication::translate("SaveApps", "Не удалось создать файл в папке"));
    temp.close();
    qint64 bytes = 0;
    QStringList pulled;
    for (const QString &apk : apks) {
        if (shutdownRequested())
            return failure(target, QCoreApplication::translate("SaveApps", "Прервано"), bytes);
        // A lone APK goes straight into the file that becomes the saved one.
        const QString local = split ? pulls.filePath(apk.section(u'/', -1)) : temp.fileName();
        const BytesResult result = RunForBytes(pullCommand(serial, apk, local), PullOutputBytes, PullTimeoutMs);
        const qint64 got = QFileInfo(local).size();
        if (!result.finished || result.exitCode != 0 || got != stats.value(apk).size) {
            qCDebug(lcPhoneApps) << "pull of" << apk << "failed:" << result.out;
            return failure(target, QCoreApplication::translate("SaveApps", "adb pull не удался"), bytes);
        }
        bytes += got;
        pulled << local;
        if (progress)
            progress(bytes);
    }
    if (app.version.isEmpty()) {
        // The phone's list gives no version: the base APK's manifest does.
        if (const ApkRead base = readApkFile(pulled.constFirst()); base.ok()) {
            const QString label = app.label.isEmpty() ? base.facts.label : app.label;
            target = QDir(folder).filePath(savedFileName(label, base.facts.versionName, app.package, split));
        }
    }
    if (split) {
        const QString error = writeSplitPackage(temp.fileName(), pulled.constFirst(), pulled.mid(1));
        if (!error.isEmpty())
            return failure(target, error, bytes);
    }
    if (shutdownRequested())
        return failure(target, QCoreApplication::translate("SaveApps", "Прервано"), bytes);
    if (!place(temp, target, existing))
        return failure(target,
                       QFileInfo::exists(target) ? QCoreApplication::translate("SaveApps", "Файл уже есть")
                                                 : temp.errorString(),
                       bytes);
    return {true, target, {}, bytes};
}

} // namespace vestrel
