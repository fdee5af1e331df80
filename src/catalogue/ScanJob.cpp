/*
 * Runs one folder search or drop off the UI thread. It first asks the UI thread for the room left
 * in the list, then reads APKs through FolderScan into a RowFeed, and finally reports to the
 * ScanView in one last UI step. If a UI call fails or the program is shutting down, the job
 * returns early and finished is not called.
 */
#include "catalogue/ScanJob.h"

#include "catalogue/ApkListModel.h"
#include "catalogue/FolderScan.h"
#include "catalogue/Log.h"
#include "catalogue/RowFeed.h"
#include "catalogue/RowTables.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"

#include <QPointer>

namespace vestrel {

ScanJob::ScanJob(QObject *ui, ScanView *view, QStringList folders, QStringList dropped, bool countAfresh)
    : m_ui(ui), m_view(view), m_folders(std::move(folders)), m_dropped(std::move(dropped)), m_countAfresh(countAfresh)
{
}

void ScanJob::Execute()
{
    // Dropped items win if both lists are filled. With both empty nothing is read, yet finished is
    // still called.
    const bool search = m_dropped.isEmpty() && !m_folders.isEmpty();
    int budget = 0;
    int counter = 0;
    QPointer<ApkListModel> model;
    if (!runOnUi(m_ui, [&] {
            model = m_view->model();
            budget = model ? MaxRows - model->rowCount() : 0;
            if (search)
                counter = m_view->startCount(m_countAfresh);
        }))
        return;

    // The rows go to the list while the search runs, each once every row
    // before it is read.
    FolderScan scan;
    RowFeed feed(m_ui, model);
    if (search) {
        QPointer<QObject> ui(m_ui);
        // found starts at 1 for this call, so a counter of 12 and the third row show 15.
        scan.scan(m_folders, budget, [&feed, ui, view = m_view, counter](int found, const ApkRow &row) {
            feed.add(row);
            // The counter rises as each APK is read; nothing waits for the repaint.
            QMetaObject::invokeMethod(
                ui, [view, total = counter + found] { view->showCount(total); }, Qt::QueuedConnection);
        });
    } else if (!m_dropped.isEmpty()) {
        scan.readFiles(m_dropped, budget, [&feed](int, const ApkRow &row) {
            qCDebug(lcCatalogue) << "dropped file read:" << row.filePath;
            feed.add(row);
        });
    }
    if (shutdownRequested())
        return;

    runOnUi(m_ui, [&] {
        const int added = feed.finish();
        // The closing count goes by what finish() returns, not by the number of APKs read.
        if (search && added > 0)
            m_view->showCount(counter + added);
        m_view->finished(scan.limitReached());
    });
}

} // namespace vestrel
