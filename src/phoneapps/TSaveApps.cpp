#include "phoneapps/TSaveApps.h"

#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "common/Shutdown.h"
#include "lists/RowFilterModel.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/AppListing.h"

#include <QFileInfo>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace vestrel {

TSaveApps::TSaveApps(QObject *context, SaveAppsView *view, QString serial, QList<Pick> picks, QString folder,
                     QString workDir, ExistingFile existing, Carried carried)
    : ViewWorker(context, view), m_serial(std::move(serial)), m_picks(std::move(picks)), m_folder(std::move(folder)),
      m_workDir(std::move(workDir)), m_existing(existing), m_carried(carried)
{
}

QString TSaveApps::summaryText(const SaveRunEnd &end)
{
    QString text = tr("Сохранено %1 из %n приложений", nullptr, end.total).arg(end.saved);
    if (end.hiddenTicked > 0)
        text += u'\n' + RowFilterModel::leftOutText(end.hiddenTicked);
    if (end.deviceGone)
        text += u'\n' + noDeviceText();
    return text;
}

QString TSaveApps::replaceText(const QStringList &files)
{
    QStringList names;
    for (const QString &file : files)
        names << QFileInfo(file).fileName();
    // The names joined, not formatted again: a name may hold "%1".
    return tr("В папке уже есть %n файлов с такими именами. Заменить их?", nullptr, int(files.size())) + u"\n\n"_s +
           names.join(u'\n');
}

QString TSaveApps::statusText() const
{
    return tr("Сохранено приложений %1 из %2, получено %3")
        .arg(QString::number(m_end.saved - m_carried.saved), QString::number(m_live.size()),
             QLocale().formattedDataSize(m_bytes));
}

void TSaveApps::Execute()
{
    if (!begin())
        return;
    for (const Pick &pick : std::as_const(m_live)) {
        if (!saveOne(pick))
            return;
    }
    const auto handBack = [&] { m_view->saveEnded(m_end); };
    // Files found there: the window asks first, then sums up.
    if (m_end.existing.isEmpty())
        endRunWithSummary(summaryText(m_end), u" "_s, handBack);
    else
        endRun(u" "_s, handBack);
}

bool TSaveApps::begin()
{
    return onUi([&] {
        AppListModel &model = *m_view->model();
        // A run replacing files keeps the colours of the run it continues.
        if (m_existing == ExistingFile::Keep)
            model.clearOutcomes();
        m_end.serial = m_serial;
        m_end.folder = m_folder;
        if (m_view->listedDevice() == m_serial) {
            for (const Pick &pick : std::as_const(m_picks)) {
                if (TRemoveApps::holds(model, pick))
                    m_live.append(pick);
            }
        }
        m_end.saved = m_carried.saved;
        m_end.total = m_carried.total + int(m_live.size());
        m_end.hiddenTicked = m_carried.hiddenTicked;
        m_view->setProgressMaximum(int(m_live.size()));
        m_view->setProgressPosition(0);
        m_view->setStatus(statusText());
    });
}

bool TSaveApps::saveOne(const Pick &pick)
{
    if (!m_end.deviceGone && (m_serial.isEmpty() || !deviceStillThere(m_serial)))
        m_end.deviceGone = true;
    if (shutdownRequested())
        return false;
    if (m_end.deviceGone)
        return record(pick, {false, {}, noDeviceText(), 0});
    QString label;
    if (!onUi([&] {
            const QString name = m_view->model()->row(pick.row).name;
            label = name == noAppName() ? QString() : name;
        }))
        return false;
    const qint64 before = m_bytes;
    const SaveResult result =
        saveApp(m_serial, {pick.package, label, {}}, m_folder, m_workDir, m_existing, [&](qint64 bytes) {
            m_bytes = before + bytes;
            onUi([&] { m_view->setStatus(statusText()); });
        });
    if (shutdownRequested())
        return false;
    m_bytes = before + result.bytes;
    return record(pick, result);
}

bool TSaveApps::record(const Pick &pick, const SaveResult &result)
{
    ++m_done;
    if (result.saved) {
        ++m_end.saved;
        m_end.written << result.filePath;
    } else if (result.exists) {
        m_end.existing << pick;
        m_end.existingFiles << result.filePath;
    }
    return onUi([&] {
        AppListModel &model = *m_view->model();
        if (TRemoveApps::holds(model, pick))
            model.setOutcome(pick.row, result.saved ? RowOutcome::Ok : RowOutcome::Failed, result.reason);
        m_view->setProgressPosition(m_done);
        m_view->setStatus(statusText());
    });
}

} // namespace vestrel
