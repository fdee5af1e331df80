#include "install/TInstall.h"

#include "adb/AdbCommands.h"
#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "apk/SplitPackage.h"
#include "apklist/RowTables.h"
#include "common/DialogTypes.h"
#include "common/Shutdown.h"
#include "install/InstallCheck.h"
#include "install/InstallFailure.h"
#include "install/SplitChoice.h"
#include "install/TInstallState.h"
#include "runner/ConsoleRunner.h"
#include "runner/TextBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <mutex>

using namespace Qt::StringLiterals;

namespace vestrel {

void TInstall::runPart(DevicePart &part, int rows)
{
    for (int index = 0; index < rows; ++index) {
        if (SelIndex.at(index) != index)
            continue;
        if (part.gone) {
            recordOutcome(part, index, Outcome::Failed, noDeviceText());
            continue;
        }
        if (!installRow(part, index)) {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stopped = true;
            m_shared->answered.notify_all();
            return;
        }
    }
    if (part.gone && !showProgress()) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
        m_shared->answered.notify_all();
    }
}

// The ask-mode answer for a row: the first part to reach it asks, the others wait.
bool TInstall::askTarget(int index, const QString &label, InstallTarget &where, bool &reinstall)
{
    Shared &s = *m_shared;
    {
        std::unique_lock lock(s.mutex);
        s.answered.wait(lock, [&] { return s.stopped || s.answers.contains(index) || !s.asking.contains(index); });
        if (s.stopped)
            return false;
        if (s.answers.contains(index)) {
            where = s.answers.value(index).where;
            reinstall = s.answers.value(index).reinstall;
            return true;
        }
        s.asking.append(index);
    }
    // A confirmation with OK and Cancel; OK means the phone's memory.
    int answer = ModalResult::Cancel;
    bool ok = false;
    {
        std::lock_guard question(s.questionMutex);
        ok = !s.stopped && onUi([&] {
            answer = m_view->MyMessageDialog(askText(label), tr("Заливаем..."), DialogKind::Confirmation,
                                             DialogButton::Ok | DialogButton::Cancel,
                                             {tr(" Да, в телефон "), tr(" Нет, на SD ")}, DialogButton::NoButton);
            reinstall = m_view->reinstall();
        });
    }
    where = answer == ModalResult::Ok ? InstallTarget::PhoneMemory : InstallTarget::SdCard;
    std::lock_guard lock(s.mutex);
    if (!ok) {
        s.stopped = true;
    } else {
        s.answers.insert(index, {where, reinstall});
    }
    s.asking.removeAll(index);
    s.answered.notify_all();
    return ok;
}

bool TInstall::installRow(DevicePart &part, int index)
{
    QString path;
    QString label;
    QString packageName;
    int target = 0;
    bool reinstall = false;
    bool present = false;
    if (!onUi([&] {
            present = index < m_view->rowCount();
            path = m_view->rowPath(index);
            label = m_view->rowLabel(index);
            packageName = m_view->rowPackage(index);
            target = m_view->installTarget();
            reinstall = m_view->reinstall();
        }))
        return false;

    // The row ticked at the press is no longer at its place: installing
    // whatever stands there now (or an empty path) would be wrong, and
    // colouring the position would mark a row the run never touched.
    if (!present || (index < m_paths.size() && !m_paths.at(index).isNull() && m_paths.at(index) != path)) {
        recordOutcome(part, index, Outcome::Skipped, QString());
        return showProgress();
    }

    // A split package that cannot be installed fails at once, before any question.
    if (hasSplitPackageExtension(QFileInfo(path).fileName())) {
        const QString problem = readSplitPackage(path).problem;
        if (!problem.isEmpty()) {
            recordOutcome(part, index, Outcome::Failed, problem);
            return showProgress();
        }
    }

    InstallTarget where = target == 1 ? InstallTarget::SdCard : InstallTarget::PhoneMemory;
    if (target == 2 && !askTarget(index, label, where, reinstall))
        return false;

    if (!onUi([&] {
            m_view->memo().clear();
            showBar();
        }))
        return false;

    TextBuffer output;
    QString failure;
    SendWatch watch{part.number, m_rowBytes.value(index)};
    const RunResult run = runInstall(part, path, where, reinstall, {}, output, failure, &watch);
    if (shutdownRequested())
        return false;
    const QString text = output.text();
    const bool ok = failure.isEmpty() && installSucceeded(text);
    const QString adbReason =
        ok || !failure.isEmpty() ? QString() : installFailureReason(text, run.errorOutput, run.started);
    const QString reason = ok ? QString() : (failure.isEmpty() ? installFailureText(adbReason) : failure);
    if (ok)
        ++part.installed;
    // A failure may be the device going away: then the rest of its rows end at once.
    if (!ok && run.started && !deviceStillThere(part.serial))
        part.gone = true;
    recordOutcome(part, index, ok ? Outcome::Installed : Outcome::Failed, reason);
    if (!ok && !part.gone) {
        const Remedy remedy = remedyFor(part, adbReason, where, packageName);
        if (remedy != Remedy::None) {
            std::lock_guard lock(m_shared->mutex);
            m_shared->retries.append({part.number, index, remedy, path,
                                      label.isEmpty() ? QFileInfo(path).fileName() : label, packageName, where,
                                      reinstall});
        }
    }
    return onUi([&] {
        m_view->memo().appendText(text);
        showBar();
        m_view->setStatus(statusText());
    });
}

// One install of a file, a plain APK or a split package, with a remedy's flags.
RunResult TInstall::runInstall(DevicePart &part, const QString &path, InstallTarget where, bool reinstall,
                               const QStringList &flags, TextBuffer &output, QString &failure, SendWatch *watch)
{
    if (!hasSplitPackageExtension(QFileInfo(path).fileName()))
        return RunDosInMemo(installCommand(where, reinstall, path, part.serial, flags), output, -1,
                            sendingWatcher(watch, {path}));
    const SplitPackage package = readSplitPackage(path);
    if (!package.problem.isEmpty()) {
        failure = package.problem;
        return {};
    }
    return installSplit(part, path, package, where, reinstall, flags, output, failure, watch);
}

int TInstall::deviceSdk(DevicePart &part)
{
    return phoneStateFromProps(deviceProps(part)).sdk;
}

// Every property of the part's device from one `getprop`; none when it did not answer.
const QHash<QString, QString> &TInstall::deviceProps(DevicePart &part)
{
    if (!part.props) {
        TextBuffer listing;
        const RunResult run = RunDosInMemo(propertiesCommand(part.serial), listing, PropsTimeoutMs);
        part.props = run.started && !run.timedOut ? parseGetpropListing(listing.text()) : QHash<QString, QString>();
    }
    return *part.props;
}

// Unpacks the base APK and the splits this device needs into a folder of the
// row's own, sends the OBB files, then installs them as one application. The
// folder goes when the row is done, whatever happened. failure: why the row
// failed before adb could say so.
RunResult TInstall::installSplit(DevicePart &part, const QString &path, const SplitPackage &package,
                                 InstallTarget where, bool reinstall, const QStringList &flags, TextBuffer &output,
                                 QString &failure, SendWatch *watch)
{
    const DeviceTraits traits = deviceTraits(deviceProps(part));
    if (shutdownRequested())
        return {};
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(u"vestrel-split-XXXXXX"_s));
    if (!dir.isValid()) {
        failure = tr("Нет временной папки: %1").arg(dir.errorString());
        return {};
    }

    // adb names each split after its file, and a session takes a name once.
    QStringList used;
    auto unpack = [&](const QString &entry, QString &local) {
        const QString file = entry.section(u'/', -1);
        QString name = file;
        for (int n = 2; used.contains(name, Qt::CaseInsensitive); ++n)
            name = QString::number(n) + u'-' + file;
        used.append(name);
        local = dir.filePath(name);
        failure = extractEntry(path, entry, local);
        return failure.isEmpty() && !shutdownRequested();
    };

    // OBB data first: the application may look for it at its first start.
    // phonePath is relative to the shared storage root.
    for (const ObbFile &obb : package.obbFiles) {
        QString local;
        if (!unpack(obb.entry, local))
            return {};
        const RunResult pushed = RunDosInMemo(pushCommand(part.serial, local, u"/sdcard/"_s + obb.phonePath), output,
                                              -1, sendingWatcher(watch, {local}));
        // The next command's bytes come after this one's.
        if (watch)
            watch->before += std::max<qint64>(0, QFileInfo(local).size());
        QFile::remove(local);
        if (shutdownRequested())
            return {};
        if (!pushed.started || pushed.exitCode != 0) {
            failure =
                tr("OBB не скопирован: %1").arg(installFailureReason(QString(), pushed.errorOutput, pushed.started));
            return {};
        }
    }

    QStringList files;
    QString local;
    if (!unpack(package.baseEntry, local))
        return {};
    files.append(local);
    for (const QString &entry : chooseSplits(package.splitEntries, traits)) {
        if (!unpack(entry, local))
            return {};
        files.append(local);
    }
    return RunDosInMemo(installMultipleCommand(where, reinstall, files, part.serial, flags), output, -1,
                        sendingWatcher(watch, files));
}

} // namespace vestrel
