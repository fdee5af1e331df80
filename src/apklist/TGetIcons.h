#pragma once

#include "apk/ApkRow.h"
#include "common/Worker.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vestrel {

class ApkListModel;
class ImageList;

// What an icon run reads from the window and shows in it. Every method is
// called on the UI thread (the thread of the worker's context object), while
// the worker waits.
class IconRunView
{
public:
    virtual ~IconRunView() = default;

    virtual ApkListModel *model() = 0;               // the rows of sListView1; null once gone
    virtual ImageList *images() = 0;                 // PngList1; null once gone
    virtual void setStatus(const QString &text) = 0; // Label2
};

// The icon cache worker: gives every row of the APK list an image file
// (sub-item 6), taking the APK's icon into the icon cache when it is not there
// yet, then rebuilds the image list in row order. Runs on a WorkerLane; every
// touch of the model, the image list and the status line happens on the UI
// thread of ui, and the worker waits for it.
class TGetIcons : public Worker
{
    Q_OBJECT
public:
    // ui: an object of the UI thread (the main window).
    TGetIcons(QObject *ui, IconRunView *view);

    void Execute() override;

    // The status left when the run ends (one blank unless set): a notice that
    // the run's own status texts would otherwise hide at once.
    void setClosingStatus(const QString &text) { m_closingStatus = text; }

    // Rows handled per step on the UI thread: the first pass writes this many
    // rows back at a time, the second pass reads ReadBatchSize.
    static constexpr int BatchSize = 256;
    // Icons taken out of their APKs (and drawn) at once.
    static constexpr int IconThreads = 4;
    static constexpr int ReadBatchSize = 4096;
    // How often the second pass starts over when the rows move under it.
    static constexpr int MaxSyncAttempts = 4;

private:
    struct RowFiles
    {
        QString filePath;
        QString iconPath;
        FileStamp stamp;
    };
    enum class Step { Done, Again, Stop };

    bool status(const QString &text);
    // Each step returns false when the run is to end (the program ends, or the
    // window is gone).
    bool takeRows(std::vector<RowFiles> &rows, quint64 &generation);
    bool cacheIcons(const std::vector<RowFiles> &rows, quint64 generation);
    QString cachedImage(const RowFiles &row, const QString &defaultIcon);
    bool syncImages();
    Step syncOnce();
    bool readShownPaths(int rowsNow, quint64 layout, QStringList &paths, bool &moved);

    QObject *m_ui;
    IconRunView *m_view;
    QString m_closingStatus = QStringLiteral(" ");
};

} // namespace vestrel
