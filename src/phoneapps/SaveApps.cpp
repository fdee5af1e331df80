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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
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
// How often the bytes of a running pull are shown.
constexpr int ProgressEveryMs = 250;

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

QString existsText()
{
    return QCoreApplication::translate("SaveApps", "Файл уже есть");
}

SaveResult alreadyThere(const QString &filePath)
{
    SaveResult result = failure(filePath, existsText());
    result.exists = true;
    return result;
}

// The sizes of the APKs on the phone: toybox stat from Android 6.0, toolbox ls
// before it (a path it does not name stays out).
QHash<QString, qint64> apkSizes(const QString &serial, const QStringList &apks)
{
    QHash<QString, qint64> sizes;
    const BytesResult statted = RunForBytes(statCommand(serial, apks), PathOutputBytes, PhoneCommandTimeoutMs);
    const QHash<QString, PhoneFileStat> stats =
        parseStatLines(QString::fromUtf8(statted.out).split(u'\n', Qt::SkipEmptyParts));
    for (auto it = stats.cbegin(); it != stats.cend(); ++it)
        sizes.insert(it.key(), it->size);
    if (sizes.size() == apks.size())
        return sizes;
    // Older phones: `shell`, as exec-out came only with Android 5.0.
    const BytesResult listed =
        RunForBytes(phoneShellCommand(serial, PhoneShell::Shell, {{QStringList{u"ls"_s, u"-l"_s} + apks, true}}),
                    PathOutputBytes, PhoneCommandTimeoutMs);
    return parseToolboxLsSizes(QString::fromUtf8(listed.out), apks);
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

QHash<QString, qint64> parseToolboxLsSizes(const QString &output, const QStringList &paths)
{
    // ls names a file by what follows its path's last '/', so a name two of the
    // paths share tells neither's size.
    QHash<QString, QString> byName;
    QSet<QString> shared;
    for (const QString &path : paths) {
        const QString name = path.section(u'/', -1);
        if (byName.contains(name))
            shared.insert(name);
        byName.insert(name, path);
    }
    QHash<QString, qint64> sizes;
    for (QStringView line : QStringView(output).split(u'\n')) {
        if (line.endsWith(u'\r')) // older adb's shell turns line ends into CR LF
            line.chop(1);
        if (!line.startsWith(u'-')) // regular files only
            continue;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
            if (shared.contains(it.key()) || !line.endsWith(QString(u' ' + it.key())))
                continue;
            // Mode, user, group, size and the date of two words before the name.
            const QList<QStringView> words = line.first(line.size() - it.key().size()).split(u' ', Qt::SkipEmptyParts);
            bool ok = false;
            const qint64 size = words.size() == 6 ? words.at(3).toLongLong(&ok) : -1;
            if (ok && size >= 0)
                sizes.insert(it.value(), size);
        }
    }
    return sizes;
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
        return alreadyThere(target);

    // Sizes first: what a pull brings is checked against them, and together
    // they may not exceed the bound.
    const QHash<QString, qint64> sizes = apkSizes(serial, apks);
    qint64 total = 0;
    for (const QString &apk : apks) {
        const qint64 size = sizes.value(apk, -1);
        if (size < 0 || size > MaxUnpackBytes)
            return failure(target, QCoreApplication::translate("SaveApps", "Не удалось прочитать APK на телефоне"));
        total += size;
    }
    if (total > MaxSavedAppBytes)
        return failure(target, QCoreApplication::translate("SaveApps", "Приложение слишком велико"));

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
        // adb pull tells nothing on the way: the file it writes shows how far it
        // got, and is not let grow past the size the phone gave.
        const qint64 expected = sizes.value(apk);
        QElapsedTimer shown;
        shown.start();
        const BytesResult result =
            RunForBytes(pullCommand(serial, apk, local), PullOutputBytes, PullTimeoutMs, [&, before = bytes] {
                const qint64 size = QFileInfo(local).size();
                if (progress && shown.hasExpired(ProgressEveryMs)) {
                    progress(before + size);
                    shown.restart();
                }
                return size <= expected;
            });
        const qint64 got = QFileInfo(local).size();
        if (!result.finished || result.exitCode != 0 || got != expected) {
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
    if (!place(temp, target, existing)) {
        if (existing == ExistingFile::Keep && QFileInfo::exists(target)) {
            SaveResult kept = alreadyThere(target);
            kept.bytes = bytes;
            return kept;
        }
        return failure(target, temp.errorString(), bytes);
    }
    return {true, target, {}, bytes};
}

} // namespace vestrel
