#include "phoneapps/TSaveApps.h"

#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "common/Shutdown.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/AppListing.h"
#include "phoneapps/SaveApps.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace vestrel {

TSaveApps::TSaveApps(QObject *context, RemoveAppsView *view, QString serial, QList<Pick> picks, QString folder,
                     QString workDir)
    : ViewWorker(context, view), m_serial(std::move(serial)), m_picks(std::move(picks)), m_folder(std::move(folder)),
      m_workDir(std::move(workDir))
{
}

QString TSaveApps::summaryText(int saved, int total)
{
    return tr("Сохранено %1 из %n приложений", nullptr, total).arg(saved);
}

QString TSaveApps::statusText() const
{
    return tr("Сохранено приложений %1 из %2, получено %3")
        .arg(QString::number(m_saved), QString::number(m_live.size()), QLocale().formattedDataSize(m_bytes));
}

void TSaveApps::Execute()
{
    if (!begin())
        return;
    for (const Pick &pick : std::as_const(m_live)) {
        if (!saveOne(pick))
            return;
    }
    QString summary = summaryText(m_saved, int(m_live.size()));
    if (m_gone)
        summary += u'\n' + noDeviceText();
    endRunWithSummary(summary, u" "_s);
}

bool TSaveApps::begin()
{
    return onUi([&] {
        AppListModel &model = *m_view->model();
        model.clearOutcomes();
        if (m_view->listedDevice() == m_serial) {
            for (const Pick &pick : std::as_const(m_picks)) {
                if (TRemoveApps::holds(model, pick))
                    m_live.append(pick);
            }
        }
        m_view->setProgressMaximum(int(m_live.size()));
        m_view->setProgressPosition(0);
        m_view->setStatus(statusText());
    });
}

bool TSaveApps::saveOne(const Pick &pick)
{
    if (!m_gone && (m_serial.isEmpty() || !deviceStillThere(m_serial)))
        m_gone = true;
    if (shutdownRequested())
        return false;
    if (m_gone)
        return record(pick, false, noDeviceText());
    QString label;
    if (!onUi([&] {
            const QString name = m_view->model()->row(pick.row).name;
            label = name == noAppName() ? QString() : name;
        }))
        return false;
    const qint64 before = m_bytes;
    const SaveResult result =
        saveApp(m_serial, {pick.package, label, {}}, m_folder, m_workDir, ExistingFile::Keep, [&](qint64 bytes) {
            m_bytes = before + bytes;
            onUi([&] { m_view->setStatus(statusText()); });
        });
    if (shutdownRequested())
        return false;
    m_bytes = before + result.bytes;
    return record(pick, result.saved, result.reason);
}

bool TSaveApps::record(const Pick &pick, bool saved, const QString &reason)
{
    ++m_done;
    if (saved)
        ++m_saved;
    return onUi([&] {
        AppListModel &model = *m_view->model();
        if (TRemoveApps::holds(model, pick))
            model.setOutcome(pick.row, saved ? RowOutcome::Ok : RowOutcome::Failed, reason);
        m_view->setProgressPosition(m_done);
        m_view->setStatus(statusText());
    });
}

} // namespace vestrel
