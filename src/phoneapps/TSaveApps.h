#pragma once

#include "common/Worker.h"
#include "phoneapps/SaveApps.h"
#include "phoneapps/TRemoveApps.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vestrel {

// How a saving run ended, for the window to act on once it has.
struct SaveRunEnd
{
    QString serial; // the phone and folder of the run
    QString folder;
    QStringList written;               // the files saved, in list order
    QList<TRemoveApps::Pick> existing; // picks whose file was there before the run and was kept
    QStringList existingFiles;         // those files
    int saved = 0;                     // counted over this run and the ones it continues
    int kept = 0;                      // files there before, left as they were by the user's choice
    int total = 0;
    int hiddenTicked = 0;    // ticked rows the search hid at the press: not saved
    QStringList failReasons; // why each failed one was not saved
    bool deviceGone = false;
};

// What a saving run reads from the second tab and shows in it, as a removal
// does, and where it hands its end. UI thread only.
class SaveAppsView : public RemoveAppsView
{
public:
    // Called once as the run ends, on the UI thread while the worker waits:
    // asks nothing itself (a question would hold the worker).
    virtual void saveEnded(const SaveRunEnd &end) = 0;
};

// Counts carried into a saving run: those of the run it continues (the
// replacing of files found there) and the ticks the search hid.
struct SaveCarried
{
    int saved = 0;
    int total = 0;
    int hiddenTicked = 0;
    QStringList failReasons;
};

// Saves the applications ticked at the press from the phone the list came
// from into folder, one after another in list order (planSave(), then
// pullApp()). Each file's name is known before any byte is pulled, and is one
// of its own in the run: an application whose name an earlier one of the run
// took, or a file there of another package holds, gets its package name added.
// Each row turns green or red as its application ends, the reason as the red
// row's tool tip. With ExistingFile::Keep a file there before the run is left
// as it is, nothing pulled, and its pick is handed back in
// SaveRunEnd::existing; the summary then waits for the window's question. A
// replacing run (Replace) writes to the files it is given, named by the run it
// continues. Runs on the lane of the listing run.
class TSaveApps : public ViewWorker<SaveAppsView>
{
    Q_OBJECT
public:
    using Pick = TRemoveApps::Pick;
    using Carried = SaveCarried;

    TSaveApps(QObject *context, SaveAppsView *view, QString serial, QList<Pick> picks, QString folder, QString workDir,
              ExistingFile existing = ExistingFile::Keep, Carried carried = {}, QStringList targets = {});

    void Execute() override;

    static QString summaryText(const SaveRunEnd &end);
    // The tool tip of a row whose file was kept.
    static QString keptText();
    // The question about files found there, of their names.
    static QString replaceText(const QStringList &files);

private:
    bool begin();
    bool saveOne(const Pick &pick, const QString &givenTarget);
    QString chooseTarget(const SavePlan &plan);
    bool record(const Pick &pick, const SaveResult &result);
    QString statusText() const;

    QString m_serial;
    QList<Pick> m_picks;
    QString m_folder;
    QString m_workDir;
    ExistingFile m_existing;
    Carried m_carried;
    QStringList m_targets; // per pick, for a replacing run
    QDateTime m_started;
    QSet<QString> m_taken; // names this run has given, in lower case (FAT and NTFS ignore case)
    // State carried from step to step.
    QList<Pick> m_live;
    QStringList m_liveTargets;
    SaveRunEnd m_end;
    int m_done = 0;
    qint64 m_bytes = 0;
};

} // namespace vestrel
