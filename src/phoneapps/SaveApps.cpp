#include "phoneapps/SaveApps.h"

#include "adb/AdbCommands.h"
#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "apk/ApkFile.h"
#include "apk/ApkPieces.h"
#include "apk/SplitPackage.h"
#include "common/Shutdown.h"
#include "phoneapps/Log.h"
#include "phoneapps/PhoneApk.h"
#include "runner/ConsoleRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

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
// The work folder of one save in the temporary folder: "save-" and QTemporaryDir's six characters.
constexpr QLatin1StringView WorkFolderPrefix("save-");
constexpr qsizetype WorkFolderMarkLength = 6;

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

qsizetype encodedBytes(const QString &text)
{
    return QFile::encodeName(text).size();
}

// The longest start of text, cut between two characters as a reader sees
// them, that takes at most maxBytes in the file system's encoding.
QString fitBytes(const QString &text, qsizetype maxBytes)
{
    if (encodedBytes(text) <= maxBytes)
        return text;
    QTextBoundaryFinder bounds(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype at = bounds.toNextBoundary(); at > 0; at = bounds.toNextBoundary()) {
        if (encodedBytes(text.first(at)) > maxBytes)
            break;
        fits = at;
    }
    return text.first(fits).trimmed();
}

SaveResult failure(const QString &filePath, const QString &reason, qint64 bytes = 0)
{
    return {false, filePath, reason, bytes};
}

SaveResult gone(const QString &filePath, qint64 bytes = 0)
{
    SaveResult result = failure(filePath, noDeviceText(), bytes);
    result.deviceGone = true;
    return result;
}

SaveResult alreadyThere(const QString &filePath)
{
    SaveResult result = failure(filePath, QCoreApplication::translate("SaveApps", "Файл уже есть"));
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

// The base APK's manifest, read in ranges with the phone's dd as the phone's
// list reads it: nothing is pulled to learn the name.
std::optional<ApkFacts> readBaseFacts(const QString &serial, const QString &path, qint64 size)
{
    const RangeReader read = [&](const QList<ByteRange> &ranges) { return fetchRanges(serial, path, size, ranges); };
    const ApkPiecesResult pieces = readApkPieces(read, size);
    if (pieces.outcome != ApkPiecesResult::Outcome::Read)
        return std::nullopt;
    return pieces.facts;
}

// An open folder whose lock tells running saves apart from files a killed one
// left: each save holds it shared while its temporary files lie there, and
// leftovers are removed only under the exclusive lock. The lock goes with the
// process, however it ends.
class FolderLock
{
public:
#ifdef Q_OS_UNIX
    explicit FolderLock(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool tryExclusive()
    {
        return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    void share()
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_SH);
    }
#else
    // Without advisory folder locks a running save cannot be told from a killed
    // one, so nothing is taken for a leftover.
    explicit FolderLock(const QString &) {}
    bool tryExclusive()
    {
        return false;
    }
    void share() {}
#endif
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
#ifdef Q_OS_UNIX
    int m_fd;
#endif
};

bool ownLeftover(const QFileInfo &info, const QDateTime &before)
{
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::getuid())
        return false;
#endif
    return !info.isSymLink() && info.lastModified() < before;
}

// Temporary files of saves cut short in folder, when no other save runs there.
void removePartLeftovers(const QString &folder, const QDateTime &before, FolderLock &lock)
{
    if (lock.tryExclusive()) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            const QFileInfo info = it.nextFileInfo();
            if (isNewFileTemporary(info.fileName()) && info.isFile() && ownLeftover(info, before)) {
                qCDebug(lcPhoneApps) << "removing a save's leftover" << info.filePath();
                QFile::remove(info.filePath());
            }
        }
    }
    lock.share();
}

// Gives the finished temporary file its name; errno when it could not.
int place(QTemporaryFile &temp, const QString &target, ExistingFile existing)
{
    // adb and libzip wrote the file by its name, not through temp's own handle,
    // which QTemporaryFile::rename would link in place of it.
    const QByteArray written = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(target);
    if (existing == ExistingFile::Keep) {
        // Never replaces a file there; a file system without the flag is asked first.
#ifdef Q_OS_LINUX
        const bool placed = ::renameat2(AT_FDCWD, written.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
#else
        const bool placed = false;
        errno = ENOSYS;
#endif
        if (!placed) {
            if (errno != EINVAL && errno != ENOSYS)
                return errno;
            if (QFileInfo::exists(target))
                return EEXIST;
            if (std::rename(written.constData(), to.constData()) != 0)
                return errno;
        }
    } else if (std::rename(written.constData(), to.constData()) != 0) {
        return errno;
    }
    temp.setAutoRemove(false);
    // The temporary file was made for its owner alone; a saved APK is like any other file.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return 0;
}

} // namespace

QString savedFileName(const QString &label, const QString &version, const QString &package, bool split,
                      bool withPackage)
{
    QString name = safePart(label);
    if (name.isEmpty())
        name = package;
    while (name.startsWith(u'.'))
        name[0] = u'_';
    const QString safeVersion = safePart(version);
    QString tail = withPackage ? u" ("_s + package + u')' : QString();
    tail += split ? u".apks"_s : u".apk"_s;
    // The label gives way first, then the version; the extension stays.
    const qsizetype versionRoom = MaxFileNameBytes - encodedBytes(tail) - 1;
    const QString version_ = safeVersion.isEmpty() ? QString() : u'_' + fitBytes(safeVersion, versionRoom - 1);
    const QString label_ = fitBytes(name, MaxFileNameBytes - encodedBytes(tail) - encodedBytes(version_));
    return (label_.isEmpty() ? u"_"_s : label_) + version_ + tail;
}

bool adbSaysDeviceGone(const QByteArray &output)
{
    // The reason ends adb's line ("adb: error: failed to get feature set: device
    // offline"); a path the phone named elsewhere in the line is no reason.
    static const QRegularExpression gone(
        u"(?:device '[^'\\n]*' not found|device not found|no devices/emulators found|device offline)\\r?$"_s,
        QRegularExpression::MultilineOption);
    return gone.match(QString::fromUtf8(output)).hasMatch();
}

QString fileErrorText(int error)
{
    switch (error) {
    case ENAMETOOLONG:
        return QCoreApplication::translate("SaveApps", "Слишком длинное имя файла");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("SaveApps", "Нет прав на запись в папку");
    case EROFS:
        return QCoreApplication::translate("SaveApps", "Папка доступна только для чтения");
    case ENOSPC:
    case EDQUOT:
        return QCoreApplication::translate("SaveApps", "Недостаточно места на диске");
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("SaveApps", "Папка не найдена");
    default:
        // The system's own words, in the system's language.
        return QCoreApplication::translate("SaveApps", "Ошибка записи: ") + qt_error_string(error);
    }
}

qint64 SavePlan::totalBytes() const
{
    qint64 total = 0;
    for (const qint64 size : sizes)
        total += size;
    return total;
}

SavePlan planSave(const QString &serial, const AppToSave &app)
{
    SavePlan plan;
    plan.package = app.package;
    plan.label = app.label;
    const std::optional<Command> pathCommand = packagePathCommand(serial, app.package);
    if (!pathCommand) {
        plan.reason = QCoreApplication::translate("SaveApps", "Недопустимое имя пакета");
        return plan;
    }
    const BytesResult listed = RunForBytes(*pathCommand, PathOutputBytes, PhoneCommandTimeoutMs);
    plan.apks = parsePackagePaths(QString::fromUtf8(listed.out));
    if (!listed.finished || plan.apks.isEmpty()) {
        plan.deviceGone = adbSaysDeviceGone(listed.err) || !deviceStillThere(serial);
        plan.reason = plan.deviceGone ? noDeviceText()
                                      : QCoreApplication::translate("SaveApps", "Приложение не найдено на телефоне");
        return plan;
    }
    // Sizes first: what a pull brings is checked against them, and together
    // they may not exceed the bound.
    const QHash<QString, qint64> sizes = apkSizes(serial, plan.apks);
    for (const QString &apk : std::as_const(plan.apks)) {
        const qint64 size = sizes.value(apk, -1);
        if (size < 0 || size > MaxUnpackBytes) {
            plan.reason = QCoreApplication::translate("SaveApps", "Не удалось прочитать APK на телефоне");
            return plan;
        }
        plan.sizes << size;
    }
    if (plan.totalBytes() > MaxSavedAppBytes) {
        plan.reason = QCoreApplication::translate("SaveApps", "Приложение слишком велико");
        return plan;
    }
    // The name is known before any byte is pulled, so the question about a
    // file already there comes first. A base APK whose manifest cannot be read
    // names the file without a version.
    if (const std::optional<ApkFacts> facts = readBaseFacts(serial, plan.apks.constFirst(), plan.sizes.constFirst())) {
        plan.version = facts->versionName;
        if (plan.label.isEmpty())
            plan.label = localizedLabel(*facts, QLocale());
    }
    return plan;
}

QString packageOfFile(const QString &path)
{
    if (path.endsWith(u".apks"_s, Qt::CaseInsensitive))
        return readSplitPackage(path).packageName;
    const ApkRead read = readApkFile(path);
    return read.ok() ? read.facts.packageName : QString();
}

SaveResult pullApp(const QString &serial, const SavePlan &plan, const QString &target, const QString &workDir,
                   ExistingFile existing, const QDateTime &runStart, const std::function<void(qint64)> &progress)
{
    if (!plan.ok()) {
        SaveResult result = failure(target, plan.reason);
        result.deviceGone = plan.deviceGone;
        return result;
    }
    if (existing == ExistingFile::Keep && QFileInfo::exists(target))
        return alreadyThere(target);
    const QString folder = QFileInfo(target).absolutePath();
    FolderLock folderLock(folder);
    removePartLeftovers(folder, runStart, folderLock);
    const qint64 total = plan.totalBytes();
    // A disk too small fails now, not after minutes of pulling.
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < total)
        return failure(target, fileErrorText(ENOSPC));

    QTemporaryFile temp(newFileTemplate(target));
    errno = 0;
    if (!temp.open())
        return failure(target, errno != 0 ? fileErrorText(errno)
                                          : QCoreApplication::translate("SaveApps", "Не удалось создать файл в папке"));
    temp.close();
    std::optional<QTemporaryDir> pulls;
    std::optional<FolderLock> pullsLock;
    if (plan.split()) {
        pulls.emplace(QDir(workDir).filePath(WorkFolderPrefix + u"XXXXXX"_s));
        if (!pulls->isValid())
            return failure(target, QCoreApplication::translate("SaveApps", "Не удалось создать временную папку"));
        pullsLock.emplace(pulls->path());
        pullsLock->share();
    }
    // A lone APK goes straight into the file that becomes the saved one; the
    // APKs of a split application come in one pull, each under its own name:
    // one adb and one connection to the phone in place of one per APK.
    QStringList pulled;
    for (const QString &apk : plan.apks)
        pulled << (pulls ? pulls->filePath(apk.section(u'/', -1)) : temp.fileName());
    const Command pull = pulls ? pullCommand(serial, plan.apks, pulls->path())
                               : pullCommand(serial, plan.apks.constFirst(), temp.fileName());
    const auto pulledBytes = [&](bool *tooLarge) {
        qint64 sum = 0;
        for (qsizetype i = 0; i < pulled.size(); ++i) {
            const qint64 size = QFileInfo(pulled.at(i)).size();
            *tooLarge = *tooLarge || size > plan.sizes.at(i);
            sum += size;
        }
        return sum;
    };
    // adb pull tells nothing on the way: the files it writes show how far it
    // got, and none is let grow past the size the phone gave.
    QElapsedTimer shown;
    shown.start();
    const BytesResult result = RunForBytes(pull, PullOutputBytes, PullTimeoutMs, [&] {
        bool tooLarge = false;
        const qint64 sum = pulledBytes(&tooLarge);
        if (progress && shown.hasExpired(ProgressEveryMs)) {
            progress(sum);
            shown.restart();
        }
        return !tooLarge;
    });
    bool tooLarge = false;
    const qint64 bytes = pulledBytes(&tooLarge);
    if (!result.finished || result.exitCode != 0 || bytes != total || tooLarge) {
        qCDebug(lcPhoneApps) << "pull of" << plan.apks << "failed:" << result.out << result.err;
        if (shutdownRequested())
            return failure(target, QCoreApplication::translate("SaveApps", "Прервано"), bytes);
        if (adbSaysDeviceGone(result.err) || !deviceStillThere(serial))
            return gone(target, bytes);
        return failure(target, QCoreApplication::translate("SaveApps", "adb pull не удался"), bytes);
    }
    if (progress)
        progress(bytes);
    if (pulls) {
        const QString error = writeSplitPackage(temp.fileName(), pulled.constFirst(), pulled.mid(1));
        if (!error.isEmpty())
            return failure(target, error, bytes);
    }
    if (shutdownRequested())
        return failure(target, QCoreApplication::translate("SaveApps", "Прервано"), bytes);
    if (const int error = place(temp, target, existing); error != 0) {
        if (error == EEXIST) {
            SaveResult kept = alreadyThere(target);
            kept.bytes = bytes;
            return kept;
        }
        return failure(target, fileErrorText(error), bytes);
    }
    return {true, target, {}, bytes};
}

SaveResult saveApp(const QString &serial, const AppToSave &app, const QString &folder, const QString &workDir,
                   ExistingFile existing, const std::function<void(qint64)> &progress)
{
    const SavePlan plan = planSave(serial, app);
    return pullApp(serial, plan, QDir(folder).filePath(plan.fileName()), workDir, existing,
                   QDateTime::currentDateTimeUtc(), progress);
}

void removeSaveLeftovers(const QString &workDir, const QDateTime &started)
{
    QDirIterator it(workDir, QStringList{WorkFolderPrefix + u"*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (info.fileName().size() != WorkFolderPrefix.size() + WorkFolderMarkLength || !ownLeftover(info, started))
            continue;
        FolderLock lock(info.filePath());
        if (lock.tryExclusive()) {
            qCDebug(lcPhoneApps) << "removing a save's leftover" << info.filePath();
            QDir(info.filePath()).removeRecursively();
        }
    }
}

void startSaveLeftoversRemoval()
{
    QThreadPool::globalInstance()->start(
        [started = QDateTime::currentDateTimeUtc()] { removeSaveLeftovers(QDir::tempPath(), started); });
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

} // namespace vestrel
