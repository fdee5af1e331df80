#pragma once

#include "common/Worker.h"
#include "runner/TextBuffer.h"

#include <QList>
#include <QString>

#include <functional>

namespace vestrel {

class AppListModel;
class RowFilterModel;

// What a removal run reads from the second tab and shows in it. Every method
// is called on the UI thread (the thread of the worker's context object),
// while the worker waits.
class RemoveAppsView
{
public:
    virtual ~RemoveAppsView() = default;

    // The device the rows of the list came from (its serial); empty when no
    // listing has named one.
    virtual QString listedDevice() = 0;
    virtual AppListModel *model() = 0;              // the rows of sListView2 and their images
    virtual TextBuffer &memo() = 0;                 // Memo3
    virtual void setProgressMaximum(int value) = 0; // ProgressBar2
    virtual void setProgressPosition(int value) = 0;
    virtual void setStatus(const QString &text) = 0; // Label3
    virtual void msg(const QString &mesg) = 0;
};

// Removes the applications ticked at the press from the phone the list came
// from, one `adb -s SERIAL uninstall PACKAGE` after another in list order.
// Each row turns green or red as its command ends; the removed rows leave the
// list when the run ends, the red ones stay with the reason as tool tip. Runs
// on the lane of the listing run, so the two never change the list at once.
class TRemoveApps : public ViewWorker<RemoveAppsView>
{
    Q_OBJECT
public:
    // A row ticked at the press.
    struct Pick
    {
        int row = -1;
        QString package;
        QString fileName;
    };

    // serial: the device the list came from at the press. A pick whose row no
    // longer holds its application when the run begins (the list was listed
    // again meanwhile) is passed over: no command, no colour, not counted.
    TRemoveApps(QObject *context, RemoveAppsView *view, QString serial, QList<Pick> picks);

    void Execute() override;

    // Ticked rows a search hid at the press: left out, and the summary says so.
    void setHiddenTicked(int count) { m_hiddenTicked = count; }

    // The ticked rows of the list, in order; with shown, only those its
    // search lets through.
    static QList<Pick> recordPicks(const AppListModel &model, const RowFilterModel *shown = nullptr);

    // The row still holds the application ticked at the press.
    static bool holds(const AppListModel &model, const Pick &pick);

    // The question asked before a run.
    static QString askText(int count);

private:
    static QString statusText(int removed, int total);
    static QString summaryText(int removed, int total);
    static QString badPackageText(const QString &package);

    // The steps of a run; each returns false when the run must end (the
    // program is closing).
    bool begin();
    bool removeOne(const Pick &pick);
    bool record(const Pick &pick, bool removed, const QString &reason);
    void finish();

    QString m_serial;
    QList<Pick> m_picks;
    // State carried from step to step.
    QList<Pick> m_live;
    QList<int> m_removedRows;
    int m_done = 0;
    int m_hiddenTicked = 0;
    bool m_gone = false;
};

} // namespace vestrel
