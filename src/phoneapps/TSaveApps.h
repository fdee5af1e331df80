#pragma once

#include "common/Worker.h"
#include "phoneapps/TRemoveApps.h"

#include <QList>
#include <QString>

namespace vestrel {

// Saves the applications ticked at the press from the phone the list came
// from into folder, one after another in list order (saveApp()). Each row
// turns green or red as its application ends, the reason as the red row's tool
// tip; a file already there is left as it is and its row turns red. Runs on
// the lane of the listing run, and sees the second tab as a removal does.
class TSaveApps : public ViewWorker<RemoveAppsView>
{
    Q_OBJECT
public:
    using Pick = TRemoveApps::Pick;

    TSaveApps(QObject *context, RemoveAppsView *view, QString serial, QList<Pick> picks, QString folder,
              QString workDir);

    void Execute() override;

    static QString summaryText(int saved, int total);

private:
    bool begin();
    bool saveOne(const Pick &pick);
    bool record(const Pick &pick, bool saved, const QString &reason);
    QString statusText() const;

    QString m_serial;
    QList<Pick> m_picks;
    QString m_folder;
    QString m_workDir;
    // State carried from step to step.
    QList<Pick> m_live;
    int m_done = 0;
    int m_saved = 0;
    qint64 m_bytes = 0;
    bool m_gone = false;
};

} // namespace vestrel
