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
    // After the last row: limitReached says the list had no room for every APK;
    // missing names the dropped or opened items that do not exist.
    virtual void finished(bool limitReached, const QStringList &missing) = 0;
};

// A folder search or a drop: reads the APKs off the UI thread and hands the
// rows to the APK list in the order they were found. Files the list holds
// already are read again only when they changed. Runs on a WorkerLane; the
// model is touched on the UI thread of ui only.
class ScanJob : public Worker
{
    Q_OBJECT
public:
    // folders: a folder search; dropped: the items of a drop or of the command
    // line (files and folders).
    ScanJob(QObject *ui, ScanView *view, QStringList folders, QStringList dropped);

    void Execute() override;

private:
    QObject *m_ui;
    ScanView *m_view;
    QStringList m_folders;
    QStringList m_dropped;
};

} // namespace vestrel
