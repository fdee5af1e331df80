#include "apklist/ScanJob.h"

#include "apklist/ApkListModel.h"
#include "apklist/FolderScan.h"
#include "apklist/Log.h"
#include "apklist/RowFeed.h"
#include "apklist/RowTables.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"

#include <QPointer>

namespace vestrel {

ScanJob::ScanJob(QObject *ui, ScanView *view, QStringList folders, QStringList dropped)
    : m_ui(ui), m_view(view), m_folders(std::move(folders)), m_dropped(std::move(dropped))
{
}

void ScanJob::Execute()
{
    int budget = 0;
    QPointer<ApkListModel> model;
    QHash<QString, FileStamp> listed;
    if (!runOnUi(m_ui, [&] {
            model = m_view->model();
            if (model) {
                budget = MaxRows - model->rowCount();
                listed = model->listedStamps();
            }
        }))
        return;

    // The rows go to the list while the search runs, each once every row
    // before it is read.
    FolderScan scan;
    scan.setListed(std::move(listed));
    RowFeed feed(m_ui, model);
    if (!m_folders.isEmpty())
        scan.scan(m_folders, budget, [&feed](int, const ApkRow &row) { feed.add(row); });
    else if (!m_dropped.isEmpty())
        scan.readFiles(m_dropped, budget, [&feed](int, const ApkRow &row) {
            qCDebug(lcApkList) << "dropped file read:" << row.filePath;
            feed.add(row);
        });
    if (shutdownRequested())
        return;

    runOnUi(m_ui, [&] {
        feed.finish();
        m_view->finished(scan.limitReached(), scan.missing());
    });
}

} // namespace vestrel
