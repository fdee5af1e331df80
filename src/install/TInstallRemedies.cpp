/*
 * Gives rows that failed to install a second try on the same device. While the first run goes on,
 * installRow asks remedyFor whether a failure can be remedied and queues a Retry in the shared
 * state. offerRemedies then copies that queue, asks the user about each kind of remedy and hands
 * the accepted entries to runRetries, which takes them one at a time through retryRow. A false
 * result means a UI call failed or the program is shutting down, so the caller should stop.
 */
#include "install/TInstall.h"

#include "adb/AdbCommands.h"
#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "adb/PackageRemoval.h"
#include "common/DialogTypes.h"
#include "common/Shutdown.h"
#include "install/InstallFailure.h"
#include "install/TInstallState.h"
#include "runner/ConsoleRunner.h"
#include "runner/TextBuffer.h"

#include <mutex>

namespace vestrel {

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
        // The first call for a device may run getprop and wait for it; later ones use the
        // properties kept in the part.
        applies = deviceSdk(part) >= entry->sinceSdk;
        break;
    case RemedyNeed::PackageName:
        applies = isPackageName(package);
        break;
    }
    return applies ? entry->remedy : Remedy::None;
}

// After the summary: one question per kind of remedy, in the table's order, then
// the second run of the rows whose remedy was accepted. Nothing is done
// without Yes; Enter answers No.
bool TInstall::offerRemedies(std::vector<DevicePart> &parts)
{
    QList<Retry> offered;
    {
        // Copied under the lock, so the mutex is not held while a dialog waits for its answer.
        std::lock_guard lock(m_shared->mutex);
        offered = m_shared->retries;
    }
    QList<Retry> accepted;
    for (const RemedyEntry &entry : remedyTable()) {
        const Remedy remedy = entry.remedy;
        QStringList labels;
        QList<int> rows;
        for (const Retry &retry : std::as_const(offered)) {
            // A row that failed on two devices is named once in the question, yet the loop below
            // accepts both of its retries.
            if (retry.remedy == remedy && !rows.contains(retry.row)) {
                rows.append(retry.row);
                labels.append(retry.label);
            }
        }
        if (rows.isEmpty())
            continue;
        int answer = ModalResult::No;
        // Leaving here also drops the remedies already accepted, as nothing runs until the last
        // question is answered.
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
        // retry.part was filled from DevicePart::number, so parts must keep the first run's
        // numbering.
        DevicePart &part = parts[size_t(retry.part)];
        bool skipped = false;
        const QString reason = retryRow(part, retry, skipped);
        // An interrupted retryRow also returns an empty reason, so shutdown is tested before empty
        // is taken as success.
        if (shutdownRequested())
            return false;
        if (!skipped) {
            if (!rows.contains(retry.row))
                rows.append(retry.row);
            // A row counts as failed if any of its devices failed. With rows 2 and 5 retried on
            // two devices and row 5 failing on one, the summary says 1 of 2. Skipped rows enter
            // neither number.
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
            // The list may have changed since the failure, so the position counts only if it still
            // holds the same file; the bound is tested before rowPath reads the row.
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
        // A non-empty result is the reason the removal failed, and the row ends before any install
        // is tried.
        const QString kept = uninstallPackage(part.serial, retry.package, output);
        if (!kept.isEmpty())
            return tr("Прежнее приложение не удалено: %1").arg(kept);
    }
    // The remedy's target overrides the first run's: a row sent to the SD card goes to phone
    // memory when the entry demands it.
    const InstallTarget where = entry && entry->intoPhoneMemory ? InstallTarget::PhoneMemory : retry.where;
    QString failure;
    const RunResult run =
        runInstall(part, retry.path, where, retry.reinstall, remedyFlags(retry.remedy), output, failure);
    const QString text = output.text();
    onUi([&] { m_view->memo().appendText(text); });
    // Set when the install was given up early, so it takes precedence over anything read from
    // adb's output.
    if (!failure.isEmpty())
        return failure;
    if (installSucceeded(text))
        return {};
    return installFailureText(installFailureReason(text, run.errorOutput, run.started));
}

} // namespace vestrel
