#pragma once

#include "common/Worker.h"

#include <QStringList>

namespace vestrel {

class ApkListModel;

// What a folder search or a drop reads from the window and shows in it. Every
// method is called on the UI thread (the thread of the job's ui object).
class ScanView
{
public:
    virtual ~ScanView() = default;

    virtual ApkListModel *model() = 0; // the rows of sListView1; null once gone
    // A folder search: the count the search goes on from (FilesFound, after
    // setting it to 0 when afresh).
    virtual int startCount(bool afresh) = 0;
    // A folder search: shows a new count of the files found.
    virtual void showCount(int total) = 0;
    // After the last row: limitReached says the list had no room for every APK.
    virtual void finished(bool limitReached) = 0;
};

// A folder search or a drop: reads the APKs off the UI thread and hands the
// rows to the APK list in the order they were found. Runs on a WorkerLane;
// the model and the window's counters are touched on the UI thread of ui only.
class ScanJob : public Worker
{
    Q_OBJECT
public:
    // folders: a folder search (countAfresh: it counts from 0); else dropped:
    // the items of a drop.
    ScanJob(QObject *ui, ScanView *view, QStringList folders, QStringList dropped, bool countAfresh = false);

    void Execute() override;

private:
    QObject *m_ui;
    ScanView *m_view;
    QStringList m_folders;
    QStringList m_dropped;
    bool m_countAfresh;
};

} // namespace vestrel
