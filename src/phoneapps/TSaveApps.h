#pragma once

#include "common/Worker.h"
#include "phoneapps/SaveApps.h"
#include "phoneapps/TRemoveApps.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vestrel {

// How a saving run ended, for the window to act on once it has.
struct SaveRunEnd
{
    QString serial; // the phone and folder of the run
    QString folder;
    QStringList written;               // the files saved, in list order
    QList<TRemoveApps::Pick> existing; // picks whose file was there already and was kept
    QStringList existingFiles;         // those files
    int saved = 0;                     // counted over this run and the ones it continues
    int total = 0;
    int hiddenTicked = 0; // ticked rows the search hid at the press: not saved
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
};

// Saves the applications ticked at the press from the phone the list came
// from into folder, one after another in list order (saveApp()). Each row
// turns green or red as its application ends, the reason as the red row's tool
// tip. With ExistingFile::Keep a file already there is left as it is and its
// pick is handed back in SaveRunEnd::existing; the summary then waits for the
// window's question. Runs on the lane of the listing run.
class TSaveApps : public ViewWorker<SaveAppsView>
{
    Q_OBJECT
public:
    using Pick = TRemoveApps::Pick;
    using Carried = SaveCarried;

    TSaveApps(QObject *context, SaveAppsView *view, QString serial, QList<Pick> picks, QString folder, QString workDir,
              ExistingFile existing = ExistingFile::Keep, Carried carried = {});

    void Execute() override;

    static QString summaryText(const SaveRunEnd &end);
    // The question about files found there, of their names.
    static QString replaceText(const QStringList &files);

private:
    bool begin();
    bool saveOne(const Pick &pick);
    bool record(const Pick &pick, const SaveResult &result);
    QString statusText() const;

    QString m_serial;
    QList<Pick> m_picks;
    QString m_folder;
    QString m_workDir;
    ExistingFile m_existing;
    Carried m_carried;
    // State carried from step to step.
    QList<Pick> m_live;
    SaveRunEnd m_end;
    int m_done = 0;
    qint64 m_bytes = 0;
};

} // namespace vestrel
