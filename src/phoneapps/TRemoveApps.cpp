/*
 * Uninstalls recorded applications from one phone, one command at a time, and shows each result in
 * the list. The picks are checked again when the run begins, and those that pass become m_live,
 * which the later steps and counts work from. Commands run on the worker's side, while whatever
 * touches the window goes through onUi(), whose false return ends the run early. Rows keep their
 * positions until finish(), because picks address them by number.
 */
#include "phoneapps/TRemoveApps.h"

#include "adb/AdbCommands.h"
#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "adb/PackageRemoval.h"
#include "common/Shutdown.h"
#include "lists/RowFilterModel.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/AppListing.h"
#include "runner/ConsoleRunner.h"

using namespace Qt::StringLiterals;

namespace vestrel {

// A position alone proves nothing, since a new listing can put another application there, so
// package and file name must match too. With 5 rows, a pick of row 5 is refused before model.row()
// is reached.
bool TRemoveApps::holds(const AppListModel &model, const Pick &pick)
{
    if (pick.row < 0 || pick.row >= model.rowCount())
        return false;
    const AppRow &row = model.row(pick.row);
    return row.package == pick.package && row.fileName == pick.fileName;
}

TRemoveApps::TRemoveApps(QObject *context, RemoveAppsView *view, QString serial, QList<Pick> picks)
    : ViewWorker(context, view), m_serial(std::move(serial)), m_picks(std::move(picks))
{
}

// The positions are those of the full model, not of the filtered view, so a later change of the
// search text does not shift them.
QList<TRemoveApps::Pick> TRemoveApps::recordPicks(const AppListModel &model, const RowFilterModel *shown)
{
    QList<Pick> picks;
    for (int i = 0; i < model.rowCount(); ++i) {
        if (shown ? shown->isPicked(i) : model.isChecked(i))
            picks.append({i, model.row(i).package, model.row(i).fileName});
    }
    return picks;
}

QString TRemoveApps::askText(int count)
{
    return tr("Удалить %n приложений с телефона? Их данные тоже будут удалены.", nullptr, count);
}

QString TRemoveApps::statusText(int removed, int total)
{
    return tr("Удалено приложений %1 из %2").arg(removed).arg(total);
}

QString TRemoveApps::summaryText(int removed, int total)
{
    return tr("Удалено %1 из %n приложений", nullptr, total).arg(removed);
}

QString TRemoveApps::badPackageText(const QString &package)
{
    return tr("Недопустимое имя пакета «%1»: оно не передаётся adb").arg(package);
}

void TRemoveApps::Execute()
{
    if (!begin())
        return;
    for (const Pick &pick : std::as_const(m_live)) {
        if (!removeOne(pick))
            return;
    }
    finish();
}

// The picks still in place; the outcomes of an earlier run cleared.
bool TRemoveApps::begin()
{
    return onUi([&] {
        AppListModel &model = *m_view->model();
        model.clearOutcomes();
        // Rows of another device's listing are never this press's rows.
        if (m_view->listedDevice() == m_serial) {
            // When the devices differ, m_live stays empty: no command runs and the summary counts
            // 0 of 0.
            for (const Pick &pick : std::as_const(m_picks)) {
                if (holds(model, pick))
                    m_live.append(pick);
            }
        }
        m_view->memo().clear();
        m_view->setProgressMaximum(int(m_live.size()));
        m_view->setProgressPosition(0);
        m_view->setStatus(statusText(0, int(m_live.size())));
    });
}

bool TRemoveApps::removeOne(const Pick &pick)
{
    // Only a valid package name reaches adb's command line.
    if (!isPackageName(pick.package))
        return record(pick, false, badPackageText(pick.package));
    // adb 29 waits for a missing device ("- waiting for device -") rather than
    // fail, so the device is looked for before each command.
    if (!m_gone && (m_serial.isEmpty() || !deviceStillThere(m_serial)))
        m_gone = true;
    // Stands between the device look-up and the uninstall, so a close requested during the look-up
    // starts no command.
    if (shutdownRequested())
        return false;
    // m_gone is never reset: the remaining picks are recorded as failed without another look-up,
    // and the progress still reaches its maximum.
    if (m_gone)
        return record(pick, false, noDeviceText());

    TextBuffer output;
    const QString reason = uninstallPackage(m_serial, pick.package, output);
    if (shutdownRequested())
        return false;
    if (!onUi([&] { m_view->memo().appendText(output.text()); }))
        return false;
    // An empty reason means the uninstall succeeded; other text becomes the failed row's reason.
    return record(pick, reason.isEmpty(), reason);
}

// The row's colour and the progress.
bool TRemoveApps::record(const Pick &pick, bool removed, const QString &reason)
{
    // Failures count here too. The counters change before onUi(), whose step reads them while this
    // thread waits.
    ++m_done;
    if (removed)
        m_removedRows.append(pick.row);
    return onUi([&] {
        AppListModel &model = *m_view->model();
        if (holds(model, pick))
            model.setOutcome(pick.row, removed ? RowOutcome::Ok : RowOutcome::Failed, reason);
        m_view->setProgressPosition(m_done);
        m_view->setStatus(statusText(int(m_removedRows.size()), int(m_live.size())));
    });
}

// The removed rows leave the list in one step; the summary closes the run.
void TRemoveApps::finish()
{
    QString summary = summaryText(int(m_removedRows.size()), int(m_live.size()));
    if (m_gone)
        summary += u'\n' + noDeviceText();
    if (m_hiddenTicked > 0)
        summary += u'\n' + RowFilterModel::leftOutText(m_hiddenTicked);
    endRunWithSummary(summary, u" "_s, [&] {
        AppListModel &model = *m_view->model();
        QList<int> rows;
        for (const Pick &pick : std::as_const(m_live)) {
            // If rows 1, 4 and 6 were live and 4 failed, 1 and 6 go in one call; removing row 1
            // singly would turn row 6 into row 5.
            if (m_removedRows.contains(pick.row) && holds(model, pick))
                rows.append(pick.row);
        }
        model.removeRowsAt(rows);
    });
}

} // namespace vestrel
