#include "catalogue/ScanJob.h"

#include "catalogue/ApkListModel.h"
#include "catalogue/FolderScan.h"
#include "catalogue/RowFeed.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"

namespace vestrel {

ScanJob::ScanJob(QObject *ui, ApkListModel *model, QStringList folders, QStringList dropped, Hooks hooks)
    : m_ui(ui)
    , m_model(model)
    , m_folders(std::move(folders))
    , m_dropped(std::move(dropped))
    , m_hooks(std::move(hooks))
{
}

void ScanJob::Execute()
{
    const bool search = m_dropped.isEmpty() && !m_folders.isEmpty();
    int budget = 0;
    int counter = 0;
    if (!runOnUi(m_ui, [&] {
            budget = m_model ? ApkListModel::MaxRows - m_model->rowCount() : 0;
            if (search && m_hooks.startCount)
                counter = m_hooks.startCount();
        }))
        return;

    // The rows go to the list while the search runs, each once every row
    // before it is read.
    FolderScan scan;
    RowFeed feed(m_ui, m_model);
    if (search) {
        QPointer<QObject> ui(m_ui);
        scan.scan(m_folders, budget, [&feed, ui, show = m_hooks.showCount, counter](int found, const ApkRow &row) {
            feed.add(row);
            // The counter rises as each APK is read; nothing waits for the repaint.
            QMetaObject::invokeMethod(ui, [show, total = counter + found] {
                if (show)
                    show(total);
            }, Qt::QueuedConnection);
        });
    } else if (!m_dropped.isEmpty()) {
        scan.readFiles(m_dropped, budget, [&feed](int, const ApkRow &row) { feed.add(row); });
    }
    if (shutdownRequested())
        return;

    runOnUi(m_ui, [&] {
        const int added = feed.finish();
        if (search && added > 0 && m_hooks.showCount)
            m_hooks.showCount(counter + added);
        if (m_hooks.finished)
            m_hooks.finished(scan.limitReached());
    });
}

} // namespace vestrel
