#pragma once

#include "common/Worker.h"

#include <QPointer>
#include <QStringList>

#include <functional>

namespace vestrel {

class ApkListModel;

// A folder search or a drop: reads the APKs off the UI thread and hands the
// rows to the APK list in the order they were found. Runs on a WorkerLane;
// the model and the window's counters are touched on the UI thread of ui only.
class ScanJob : public Worker
{
    Q_OBJECT
public:
    // Steps on the UI thread, set by the window.
    struct Hooks
    {
        // A folder search: the count the search goes on from (FilesFound,
        // after setting it to 0 when the search counts afresh).
        std::function<int()> startCount;
        // A folder search: shows a new count of the files found.
        std::function<void(int total)> showCount;
        // After the last row: limitReached says the list had no room for every APK.
        std::function<void(bool limitReached)> finished;
    };

    // folders: a folder search; else dropped: the items of a drop.
    ScanJob(QObject *ui, ApkListModel *model, QStringList folders, QStringList dropped, Hooks hooks);

    void Execute() override;

private:
    QObject *m_ui;
    // Read only on the UI thread.
    QPointer<ApkListModel> m_model;
    QStringList m_folders;
    QStringList m_dropped;
    Hooks m_hooks;
};

} // namespace vestrel
