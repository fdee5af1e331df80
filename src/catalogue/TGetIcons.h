#pragma once

#include "common/Worker.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace vestrel {

class ApkListModel;
class ImageList;

// The icon cache worker: gives every row of the APK list an image file
// (sub-item 6), taking the APK's icon into the icon cache when it is not there
// yet, then rebuilds the image list in row order. Runs on a WorkerLane; every
// touch of the model, the image list and the status line happens on the UI
// thread of ui, and the worker waits for it.
class TGetIcons : public Worker
{
    Q_OBJECT
public:
    using StatusSetter = std::function<void(const QString &)>;

    // ui: an object of the UI thread (the main window); setStatus sets Label2.
    TGetIcons(QObject *ui, ApkListModel *model, ImageList *images, StatusSetter setStatus);

    void Execute() override;

    // The status left when the run ends (one blank unless set): a notice that
    // the run's own status texts would otherwise hide at once.
    void setClosingStatus(const QString &text) { m_closingStatus = text; }

    // Rows handled per step on the UI thread: the first pass writes this many
    // rows back at a time, the second pass reads ReadBatchSize.
    static constexpr int BatchSize = 256;
    static constexpr int ReadBatchSize = 4096;
    // How often the second pass starts over when the rows move under it.
    static constexpr int MaxSyncAttempts = 4;

private:
    bool status(const QString &text);

    QObject *m_ui;
    // Read only on the UI thread.
    QPointer<ApkListModel> m_model;
    QPointer<ImageList> m_images;
    StatusSetter m_setStatus;
    QString m_closingStatus = QStringLiteral(" ");
};

} // namespace vestrel
