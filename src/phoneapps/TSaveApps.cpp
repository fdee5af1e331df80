/*
 * Copies recorded applications from one phone into a folder, one at a time, and gathers the
 * outcome in m_end for the window. The picks still valid are each given a target path and pulled,
 * and each result is sorted into saved, already there or failed. A run can continue an earlier
 * one: carried counts seed m_end, and given target paths take the place of the naming step. When
 * files were already there, the run ends without a summary, which the window shows after asking.
 */
#include "phoneapps/TSaveApps.h"

#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "common/Shutdown.h"
#include "lists/RowFilterModel.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/AppListing.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace vestrel {

TSaveApps::TSaveApps(QObject *context, SaveAppsView *view, QString serial, QList<Pick> picks, QString folder,
                     QString workDir, ExistingFile existing, Carried carried, QStringList targets)
    : ViewWorker(context, view), m_serial(std::move(serial)), m_picks(std::move(picks)), m_folder(std::move(folder)),
      m_workDir(std::move(workDir)), m_existing(existing), m_carried(std::move(carried)), m_targets(std::move(targets))
{
}

QString TSaveApps::summaryText(const SaveRunEnd &end)
{
    // The total fills %n and selects the plural form. With 3 saved and 2 kept of 5, the longer
    // text is used; with none kept, the skipped part is left out.
    QString text = end.kept > 0 ? tr("Сохранено %1 из %n приложений, пропущено %2", nullptr, end.total)
                                      .arg(QString::number(end.saved), QString::number(end.kept))
                                : tr("Сохранено %1 из %n приложений", nullptr, end.total).arg(end.saved);
    if (end.hiddenTicked > 0)
        text += u'\n' + RowFilterModel::leftOutText(end.hiddenTicked);
    if (end.deviceGone)
        text += u'\n' + noDeviceText();
    // Every one failed for the same reason: it is the run's.
    const QStringList &reasons = end.failReasons;
    // Three failures with one identical reason add that reason once, while a single differing one
    // adds nothing. The last condition keeps the missing-device text from appearing twice.
    if (end.saved == 0 && end.kept == 0 && !reasons.isEmpty() && reasons.count(reasons.first()) == reasons.size() &&
        !(end.deviceGone && reasons.first() == noDeviceText()))
        text += u'\n' + reasons.first();
    return text;
}

QString TSaveApps::keptText()
{
    return tr("Пропущено: файл уже есть");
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

// m_end.saved includes the continued run, so its share is subtracted. With 3 carried and 1 of 2
// files replaced so far, the status says 1 of 2, while a summary would count 4 of 5.
QString TSaveApps::statusText() const
{
    return tr("Сохранено приложений %1 из %2, получено %3")
        .arg(QString::number(m_end.saved - m_carried.saved), QString::number(m_live.size()),
             QLocale().formattedDataSize(m_bytes));
}

void TSaveApps::Execute()
{
    // Taken once, before any pull, so each pullApp() call of the run gets the same starting
    // moment.
    m_started = QDateTime::currentDateTimeUtc();
    if (!begin())
        return;
    for (qsizetype i = 0; i < m_live.size(); ++i) {
        if (!saveOne(m_live.at(i), m_liveTargets.value(i)))
            return;
    }
    const auto handBack = [&] { m_view->saveEnded(m_end); };
    // Files found there: the window asks first, then sums up.
    if (m_end.existing.isEmpty())
        endRunSummaryFirst(summaryText(m_end), u" "_s, handBack);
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
            for (qsizetype i = 0; i < m_picks.size(); ++i) {
                if (TRemoveApps::holds(model, m_picks.at(i))) {
                    // A pick and its target are appended together to keep their indexes equal. If
                    // the second of three picks is dropped, the third moves to index 1 along with
                    // its target.
                    m_live.append(m_picks.at(i));
                    // value() gives an empty string past the end, so a run without targets gets
                    // empty ones and saveOne() chooses the names.
                    m_liveTargets.append(m_targets.value(i));
                }
            }
        }
        // Must be set before statusText() below, which subtracts the carried count and would
        // otherwise start below zero.
        m_end.saved = m_carried.saved;
        m_end.total = m_carried.total + int(m_live.size());
        m_end.hiddenTicked = m_carried.hiddenTicked;
        m_end.failReasons = m_carried.failReasons;
        m_view->setProgressMaximum(int(m_live.size()));
        m_view->setProgressPosition(0);
        m_view->setStatus(statusText());
    });
}

// The plan's name, unless an earlier application of this run took it or a
// file there holds another package: then with the package name added.
QString TSaveApps::chooseTarget(const SavePlan &plan)
{
    const QDir folder(m_folder);
    QString name = plan.fileName();
    const QString there = folder.filePath(name);
    // Names compare in lower case, so "App.apk" and "app.apk" clash. A file there of the same
    // package, or one whose package comes back empty, keeps the plain name, and m_existing then
    // goes to pullApp() with it.
    if (m_taken.contains(name.toLower()) || (QFileInfo::exists(there) && [&] {
            const QString package = packageOfFile(there);
            return !package.isEmpty() && package != plan.package;
        }()))
        name = plan.fileName(true);
    m_taken.insert(name.toLower());
    return folder.filePath(name);
}

bool TSaveApps::saveOne(const Pick &pick, const QString &givenTarget)
{
    if (!m_end.deviceGone && (m_serial.isEmpty() || !deviceStillThere(m_serial)))
        m_end.deviceGone = true;
    if (shutdownRequested())
        return false;
    if (m_end.deviceGone)
        return record(pick, {false, {}, noDeviceText(), 0, false, true});
    // The placeholder from noAppName() becomes an empty label, so planSave() does not receive it
    // as the application's name.
    QString label;
    if (!onUi([&] {
            const QString name = m_view->model()->row(pick.row).name;
            label = name == noAppName() ? QString() : name;
        }))
        return false;
    const SavePlan plan = planSave(m_serial, {pick.package, label});
    // A given target bypasses chooseTarget(), so a replacing run writes to the very paths found
    // earlier. A plan that is not ok leaves the target empty.
    const QString target = !givenTarget.isEmpty() ? givenTarget : plan.ok() ? chooseTarget(plan) : QString();
    // The callback's bytes are a running count for this application, so they are added to the
    // earlier total, not to m_bytes. From 10 MB, reports of 3 and then 5 give 13 and 15, not 18.
    const qint64 before = m_bytes;
    const SaveResult result = pullApp(m_serial, plan, target, m_workDir, m_existing, m_started, [&](qint64 bytes) {
        m_bytes = before + bytes;
        onUi([&] { m_view->setStatus(statusText()); });
    });
    if (shutdownRequested())
        return false;
    // The result's own count replaces whatever the last progress call left.
    m_bytes = before + result.bytes;
    m_end.deviceGone = m_end.deviceGone || result.deviceGone;
    return record(pick, result);
}

bool TSaveApps::record(const Pick &pick, const SaveResult &result)
{
    ++m_done;
    if (result.saved) {
        ++m_end.saved;
        m_end.written << result.filePath;
    } else if (result.exists) {
        // Both lists grow together, because the replacing run takes them as its picks and targets,
        // matched by index.
        m_end.existing << pick;
        m_end.existingFiles << result.filePath;
    } else {
        m_end.failReasons << result.reason;
    }
    return onUi([&] {
        AppListModel &model = *m_view->model();
        // A file there waits for the user's answer without a colour.
        if (TRemoveApps::holds(model, pick) && !result.exists)
            model.setOutcome(pick.row, result.saved ? RowOutcome::Ok : RowOutcome::Failed, result.reason);
        // Files already there advance the progress too, so the bar reaches its end even when
        // nothing was saved.
        m_view->setProgressPosition(m_done);
        m_view->setStatus(statusText());
    });
}

} // namespace vestrel
