#include "install/TInstall.h"

#include "adb/AdbCommands.h"
#include "adb/AdbConnections.h"
#include "adb/PackageRemoval.h"
#include "apk/SplitPackage.h"
#include "apklist/RowTables.h"
#include "common/Shutdown.h"
#include "install/InstallCheck.h"
#include "install/InstallFailure.h"
#include "install/SplitChoice.h"
#include "runner/ConsoleRunner.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace vestrel {

// One device's share of the run.
struct TInstall::DevicePart
{
    int number = 0;
    DeviceInfo device;
    QString serial; // as -s names it; empty: adb's own choice
    int installed = 0;
    int done = 0;
    bool gone = false;
    // The device's properties, read once when a split package or a remedy needs them.
    std::optional<QHash<QString, QString>> props;
};

// A failed row on a device, with the remedy on offer and what the first run used.
struct TInstall::Retry
{
    int part = 0;
    int row = 0;
    Remedy remedy = Remedy::None;
    QString path;
    QString label;
    QString package;
    InstallTarget where = InstallTarget::PhoneMemory;
    bool reinstall = false;
};

// What the parts share: the ask-mode answers (one question per row, whichever
// part comes first), each row's outcomes, and the counts.
struct TInstall::Shared
{
    struct Answer
    {
        InstallTarget where = InstallTarget::PhoneMemory;
        bool reinstall = false;
    };
    struct Tally
    {
        int pending = 0;
        bool ran = false;
        bool allOk = true;
        QStringList notes;
        QList<bool> failed; // by part

        // One device's outcome, in the first run or the second: its line of the
        // row's tool tip names the device when there are several.
        void record(const DevicePart &part, bool failedHere, const QString &text)
        {
            failed[part.number] = failedHere;
            notes[part.number] = notes.size() == 1 ? text : deviceTitle(part.device) + u": "_s + text;
            allOk = !failed.contains(true);
        }
        QString tip() const { return notes.join(u'\n'); }
    };

    std::mutex mutex;
    std::condition_variable answered;
    QHash<int, Answer> answers;
    QList<int> asking;
    bool stopped = false;
    // One dialog at a time.
    std::mutex questionMutex;
    QHash<int, Tally> tallies;
    // Failures with a remedy, in the order they happened.
    QList<Retry> retries;
    // Read by every part's status update, written under the mutex.
    std::atomic<int> installed{0}; // APK x device
    std::atomic<int> done{0};
    std::atomic<int> rowsOk{0};
};

TInstall::TInstall(QObject *context, InstallView *view, QList<qint32> selection, QStringList paths)
    : ViewWorker(context, view), m_selection(std::move(selection)), m_paths(std::move(paths)),
      m_shared(std::make_unique<Shared>())
{
}

TInstall::~TInstall() = default;

QList<qint32> TInstall::recordSelection(const QList<bool> &ticked)
{
    QList<qint32> selection;
    const int n = int(qMin<qsizetype>(ticked.size(), IndexTable::size()));
    selection.reserve(n);
    for (int i = 0; i < n; ++i)
        selection.append(ticked.at(i) ? i : -1);
    return selection;
}

void TInstall::applySelection(const QList<qint32> &selection)
{
    SelIndex.fill(selection);
}

QString TInstall::askText(const QString &label)
{
    return tr("Установить %1 в телефон?").arg(label);
}

void TInstall::Execute()
{
    if (!begin() || !connectOverWifi())
        return;
    resetOutcomeTables();
    if (!countSelected())
        return;
    int rows = 0;
    if (!onUi([&] { rows = m_view->rowCount(); }))
        return;
    rows = qMin(rows, IndexTable::size());
    if (!chooseTargets())
        return;
    std::vector<DevicePart> parts = makeParts();
    runParts(parts, rows);
    if (m_shared->stopped || shutdownRequested())
        return;
    m_summary = summaryText(parts);
    if (finish())
        offerRemedies(parts);
}

// The devices of this run; false when there is none, which the run has said.
bool TInstall::chooseTargets()
{
    if (m_selected == 0) {
        // Nothing to install needs no device.
        m_plan.targets = {DeviceInfo{}};
        return true;
    }
    if (!planTargets())
        return false;
    if (m_plan.ok())
        return true;
    // No device to install on: the status label and the summary say why.
    failWith(m_plan.problem);
    return false;
}

std::vector<TInstall::DevicePart> TInstall::makeParts() const
{
    std::vector<DevicePart> parts(size_t(m_plan.targets.size()));
    for (qsizetype i = 0; i < m_plan.targets.size(); ++i) {
        DevicePart &part = parts[size_t(i)];
        part.number = int(i);
        part.device = m_plan.targets.at(i);
        part.serial = m_plan.named ? part.device.serial : QString();
    }
    return parts;
}

// One device goes on this thread; several go side by side, a thread each.
void TInstall::runParts(std::vector<DevicePart> &parts, int rows)
{
    if (parts.size() == 1) {
        runPart(parts.front(), rows);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(parts.size());
    for (DevicePart &part : parts)
        threads.emplace_back([this, &part, rows] { runPart(part, rows); });
    for (std::thread &t : threads)
        t.join();
}

// The summary, with each device's count where there are several.
QString TInstall::summaryText(const std::vector<DevicePart> &parts) const
{
    const bool several = parts.size() > 1;
    QString summary = tr("Удачно установлено %1 из %n приложений", nullptr, m_selected)
                          .arg(several ? m_shared->rowsOk.load() : parts.front().installed);
    if (several) {
        for (const DevicePart &part : parts)
            summary += tr("\n%1: %2 из %3")
                           .arg(deviceTitle(part.device), QString::number(part.installed), QString::number(m_selected));
    }
    for (const DevicePart &part : parts) {
        if (part.gone)
            summary += u'\n' + (several ? deviceTitle(part.device) + u": "_s : QString()) + noDeviceText();
    }
    return summary;
}

// SelIndex from the press; the buffer emptied; the connection and device choices read.
bool TInstall::begin()
{
    return onUi([&] {
        applySelection(m_selection);
        m_view->memo().clear();
        m_wifi = m_view->wifiChosen();
        m_choice = m_view->deviceChoice();
    });
}

bool TInstall::connectOverWifi()
{
    if (!m_wifi) {
        // Connections this program made in WiFi mode would be a second device now.
        releaseOwnConnections({});
        return true;
    }
    const Connection address = connection();
    m_wifiSerial = wifiSerial(address);
    releaseOwnConnections(m_wifiSerial);
    // An address that accepts but never answers keeps adb waiting: say what it waits for.
    if (!onUi([&] { m_view->setStatus(connectingText(m_wifiSerial)); }))
        return false;
    // The streaming collector gathers the connect output as whole lines.
    TextBuffer streamed;
    OutputCollector collector(streamed);
    connectWifi(address, [&collector](const QString &piece) { collector(piece); });
    collector.flush();
    m_connectOutput = streamed.text();
    return onUi([&] { m_view->memo().appendText(streamed.text()); });
}

bool TInstall::countSelected()
{
    int rows = 0;
    if (!onUi([&] { rows = m_view->rowCount(); }))
        return false;
    rows = qMin(rows, IndexTable::size());
    m_selected = 0;
    for (int i = 0; i < rows; ++i) {
        if (SelIndex.at(i) == i)
            ++m_selected;
    }
    return true;
}

// The devices to install on, from adb's list at this moment.
bool TInstall::planTargets()
{
    const std::optional<DevicePlan> plan = planRun(m_choice, m_wifiSerial, m_connectOutput, false);
    if (shutdownRequested())
        return false;
    // adb that cannot be run: each row says so, as it always has.
    m_plan = plan.value_or(DevicePlan{{DeviceInfo{}}, false, {}});
    return true;
}

QString TInstall::statusText() const
{
    return tr("Установлено приложений %1 из %2")
        .arg(m_shared->installed.load())
        .arg(m_selected * int(m_plan.targets.size()));
}

bool TInstall::showProgress()
{
    return onUi([&] {
        m_view->setProgressMaximum(m_selected * int(m_plan.targets.size()));
        m_view->setProgressPosition(m_shared->done.load());
        m_view->setStatus(statusText());
    });
}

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
            m_view->setProgressMaximum(m_selected * int(m_plan.targets.size()));
        }))
        return false;

    TextBuffer output;
    QString failure;
    const RunResult run = runInstall(part, path, where, reinstall, {}, output, failure);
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
        m_view->setProgressPosition(m_shared->done.load());
        m_view->setStatus(statusText());
    });
}

// One install of a file, a plain APK or a split package, with a remedy's flags.
RunResult TInstall::runInstall(DevicePart &part, const QString &path, InstallTarget where, bool reinstall,
                               const QStringList &flags, TextBuffer &output, QString &failure)
{
    if (!hasSplitPackageExtension(QFileInfo(path).fileName()))
        return RunDosInMemo(installCommand(where, reinstall, path, part.serial, flags), output);
    const SplitPackage package = readSplitPackage(path);
    if (!package.problem.isEmpty()) {
        failure = package.problem;
        return {};
    }
    return installSplit(part, path, package, where, reinstall, flags, output, failure);
}

// The remedy the failure has on this device, if the program can carry it out.
Remedy TInstall::remedyFor(DevicePart &part, const QString &reason, InstallTarget where, const QString &package)
{
    const RemedyEntry *entry = remedyEntry(explainInstallFailure(reason).remedy);
    if (!entry)
        return Remedy::None;
    bool applies = true;
    switch (entry->need) {
    case RemedyNeed::Nothing:
        break;
    case RemedyNeed::SdCardTarget:
        applies = where == InstallTarget::SdCard;
        break;
    case RemedyNeed::SdkLevel:
        applies = deviceSdk(part) >= entry->sinceSdk;
        break;
    case RemedyNeed::PackageName:
        applies = isPackageName(package);
        break;
    }
    return applies ? entry->remedy : Remedy::None;
}

int TInstall::deviceSdk(DevicePart &part)
{
    return phoneStateFromProps(deviceProps(part)).sdk;
}

// After the summary: one question per kind of remedy, in the table's order, then
// the second run of the rows whose remedy was accepted. Nothing is done
// without Yes; Enter answers No.
bool TInstall::offerRemedies(std::vector<DevicePart> &parts)
{
    QList<Retry> offered;
    {
        std::lock_guard lock(m_shared->mutex);
        offered = m_shared->retries;
    }
    QList<Retry> accepted;
    for (const RemedyEntry &entry : remedyTable()) {
        const Remedy remedy = entry.remedy;
        QStringList labels;
        QList<int> rows;
        for (const Retry &retry : std::as_const(offered)) {
            if (retry.remedy == remedy && !rows.contains(retry.row)) {
                rows.append(retry.row);
                labels.append(retry.label);
            }
        }
        if (rows.isEmpty())
            continue;
        int answer = ModalResult::No;
        if (!onUi([&] {
                answer =
                    m_view->MyMessageDialog(remedyQuestion(remedy, labels), tr("Исправление ошибок установки"),
                                            entry.kind, DialogButton::Yes | DialogButton::No, {}, DialogButton::No);
            }))
            return false;
        if (answer != ModalResult::Yes)
            continue;
        for (const Retry &retry : std::as_const(offered)) {
            if (retry.remedy == remedy)
                accepted.append(retry);
        }
    }
    if (accepted.isEmpty())
        return true;
    return runRetries(parts, accepted);
}

// The second run: one device after another, the rows in the order they failed.
bool TInstall::runRetries(std::vector<DevicePart> &parts, const QList<Retry> &retries)
{
    if (!onUi([&] {
            m_view->memo().clear();
            m_view->setProgressMaximum(int(retries.size()));
            m_view->setProgressPosition(0);
        }))
        return false;
    QList<int> rows;
    QList<int> failedRows;
    for (qsizetype i = 0; i < retries.size(); ++i) {
        const Retry &retry = retries.at(i);
        DevicePart &part = parts[size_t(retry.part)];
        bool skipped = false;
        const QString reason = retryRow(part, retry, skipped);
        if (shutdownRequested())
            return false;
        if (!skipped) {
            if (!rows.contains(retry.row))
                rows.append(retry.row);
            if (!reason.isEmpty() && !failedRows.contains(retry.row))
                failedRows.append(retry.row);
            recordRetry(part, retry.row, reason.isEmpty(), reason.isEmpty() ? remedyDoneText(retry.remedy) : reason);
        }
        if (!onUi([&] { m_view->setProgressPosition(int(i) + 1); }))
            return false;
    }
    const QString summary = tr("После исправления установлено %1 из %n приложений", nullptr, int(rows.size()))
                                .arg(rows.size() - failedRows.size());
    return onUi([&] {
        m_view->redrawList();
        m_view->setStatus(QString());
        m_view->msg(summary);
    });
}

// One row of the second run on its device. Empty when it installed, else why
// not; skipped: the row no longer holds the file, so nothing ran.
QString TInstall::retryRow(DevicePart &part, const Retry &retry, bool &skipped)
{
    bool present = false;
    if (!onUi([&] {
            present = retry.row < m_view->rowCount() && m_view->rowPath(retry.row) == retry.path;
            m_view->setStatus(tr("Повторная установка: %1").arg(retry.label));
        }))
        return {};
    skipped = !present;
    if (skipped)
        return {};
    if (!deviceStillThere(part.serial)) {
        part.gone = true;
        return noDeviceText();
    }
    const RemedyEntry *entry = remedyEntry(retry.remedy);
    TextBuffer output;
    if (entry && entry->removesFirst) {
        const QString kept = uninstallPackage(part.serial, retry.package, output);
        if (!kept.isEmpty())
            return tr("Прежнее приложение не удалено: %1").arg(kept);
    }
    const InstallTarget where = entry && entry->intoPhoneMemory ? InstallTarget::PhoneMemory : retry.where;
    QString failure;
    const RunResult run =
        runInstall(part, retry.path, where, retry.reinstall, remedyFlags(retry.remedy), output, failure);
    const QString text = output.text();
    onUi([&] { m_view->memo().appendText(text); });
    if (!failure.isEmpty())
        return failure;
    if (installSucceeded(text))
        return {};
    return installFailureText(installFailureReason(text, run.errorOutput, run.started));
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
                                 QString &failure)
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
        const RunResult pushed = RunDosInMemo(pushCommand(part.serial, local, u"/sdcard/"_s + obb.phonePath), output);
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
    return RunDosInMemo(installMultipleCommand(where, reinstall, files, part.serial, flags), output);
}

// One device's outcome for a row; the row is coloured once every device has one.
void TInstall::recordOutcome(const DevicePart &part, int index, Outcome outcome, const QString &reason)
{
    Shared &s = *m_shared;
    const int parts = int(m_plan.targets.size());
    bool rowOk = true;
    QString tip;
    {
        std::lock_guard lock(s.mutex);
        Shared::Tally &tally = s.tallies[index];
        if (tally.notes.isEmpty()) {
            tally.pending = parts;
            tally.notes.resize(parts);
            tally.failed.resize(parts);
        }
        --tally.pending;
        ++s.done;
        if (outcome != Outcome::Skipped) {
            tally.ran = true;
            const bool installed = outcome == Outcome::Installed;
            if (installed)
                ++s.installed;
            // Alone, an installed row needs no tool tip; beside other devices it says so.
            tally.record(part, !installed, installed && parts > 1 ? tr("установлено") : reason);
        }
        if (tally.pending > 0 || !tally.ran)
            return;
        rowOk = tally.allOk;
        if (rowOk)
            ++s.rowsOk;
        tip = tally.tip();
    }
    showRowOutcome(index, rowOk, tip);
}

// A row's outcome on one device after the second run; the row's colour and
// tool tip follow every device's outcome.
void TInstall::recordRetry(const DevicePart &part, int index, bool ok, const QString &note)
{
    Shared &s = *m_shared;
    bool rowOk = false;
    QString tip;
    {
        std::lock_guard lock(s.mutex);
        Shared::Tally &tally = s.tallies[index];
        if (tally.failed.size() != int(m_plan.targets.size()))
            return;
        tally.record(part, !ok, note);
        rowOk = tally.allOk;
        tip = tally.tip();
    }
    showRowOutcome(index, rowOk, tip);
}

// The row's colour, and its tool tip where there is one.
void TInstall::showRowOutcome(int index, bool rowOk, const QString &tip)
{
    // A row coloured in the first run may change colour in the second.
    OkIndex.set(index, rowOk ? index : -1);
    FailIndex.set(index, rowOk ? -1 : index);
    if (tip.isEmpty())
        return;
    onUi([&] {
        if (rowOk)
            m_view->setOutcomeNote(index, tip);
        else
            m_view->setFailReason(index, tip);
    });
}

bool TInstall::finish()
{
    // The outcome colours show with the done status; the status ends empty.
    return endRunWithSummary(m_summary, QString(), [&] { m_view->redrawList(); });
}

} // namespace vestrel
