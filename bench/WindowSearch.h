#pragma once

#include "apk/IconCache.h"
#include "apklist/ApkListModel.h"
#include "apklist/ui/ApkListController.h"
#include "common/ProgDir.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "shell/TForm1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace vestrel::bench {

// What a folder search through the main window took, in ms from its start; -1
// where it did not get there.
struct WindowSearch
{
    qint64 firstRows = -1;   // the first rows are in the list
    qint64 rowsIn = -1;      // every row is in
    qint64 iconsCached = -1; // every row shows its own icon out of the icon cache
    qint64 longestStall = 0; // the UI thread's longest time without turning
    int rows = 0;
    int images = 0;
};

// Every one of count rows shows an icon of its own out of the icon cache.
inline bool everyIconCached(const ApkListModel &model, const ImageList &images, int count)
{
    if (model.rowCount() != count || images.count() != count)
        return false;
    const QString defaultIcon = DefaultIcon();
    for (int k = 0; k < count; ++k) {
        const QString shown = model.row(k).realIconPath;
        if (shown.isEmpty() || shown == defaultIcon || !QFileInfo(shown).isFile())
            return false;
    }
    return true;
}

// Searches folder as "Поиск в папке" does, then waits for the icon run that
// follows until the list shows count rows, each with its own cached icon (the
// run hands the image list its images in one step once it has cached them).
inline WindowSearch searchThroughWindow(TForm1 &form, const QString &folder, int count, int timeoutMs)
{
    ApkListModel &model = *form.apkList()->model();
    ImageList &images = *form.apkList()->images();
    // The pause that ends an icon run comes after what is measured; no need to wait it out.
    setEndOfRunPauseMs(1);
    WindowSearch result;
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, &loop,
                     [&] { result.longestStall = std::max(result.longestStall, tick.restart()); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &loop, [&] {
        if (result.firstRows < 0)
            result.firstRows = clock.elapsed();
        if (result.rowsIn < 0 && model.rowCount() >= count)
            result.rowsIn = clock.elapsed();
    });
    QObject::connect(&images, &ImageList::changed, &loop, [&] {
        if (result.iconsCached >= 0 || !everyIconCached(model, images, count))
            return;
        result.iconsCached = clock.elapsed();
        loop.quit();
    });
    QTimer::singleShot(0, &loop, [&] {
        tick.start();
        probe.start();
        clock.start();
        form.apkList()->startFolderSearch({folder});
    });
    // A search that never gets there ends the benchmark instead of hanging it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    // The run still sets its closing status on this thread: turn until it has ended.
    QEventLoop ending;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &ending, [&] {
        if (!form.apkList()->iconWorker())
            ending.quit();
    });
    poll.start(5);
    QTimer::singleShot(60000, &ending, &QEventLoop::quit);
    ending.exec();
    result.rows = model.rowCount();
    result.images = images.count();
    return result;
}

} // namespace vestrel::bench
