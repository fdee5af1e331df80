#include "apklist/TGetIcons.h"

#include "apk/IconCache.h"
#include "apklist/ApkListModel.h"
#include "apklist/Log.h"
#include "common/Parallel.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"
#include "lists/ImageList.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Where the row of an APK file stands now; used on the UI thread only. Until a
// sort or clear a row stays where the run found it (appended rows move none);
// afterwards it is looked up by path. A row whose file changed since the run
// read it is left to the run that its new read starts.
template <typename F>
void forRowOf(const ApkListModel &model, quint64 generation, const QString &path, FileStamp stamp, int start, F f)
{
    const int k = model.layoutGeneration() == generation ? start : model.findPath(path);
    if (k >= 0 && model.row(k).filePath == path && model.row(k).stamp == stamp)
        f(k);
}

} // namespace

TGetIcons::TGetIcons(QObject *ui, IconRunView *view) : m_ui(ui), m_view(view) {}

bool TGetIcons::status(const QString &text)
{
    return runOnUi(m_ui, [&] { m_view->setStatus(text); });
}

void TGetIcons::Execute()
{
    if (shutdownRequested() || !status(tr("Обновление иконок...")))
        return;

    // First pass, over the rows present now. They are known by their APK path,
    // not by position: the user may sort or clear the list (and searches may
    // append to it) while the icons are taken out, and each icon must still
    // reach its own row. Rows added later are left to the run that their search
    // or drop starts.
    std::vector<RowFiles> rows;
    quint64 generation = 0;
    if (!takeRows(rows, generation) || !cacheIcons(rows, generation))
        return;

    if (!status(tr("Синхронизация иконок.")) || !syncImages())
        return;

    if (!status(tr("Иконки загружены")))
        return;
    if (!pauseAtEnd())
        return;
    status(m_closingStatus);
}

bool TGetIcons::takeRows(std::vector<RowFiles> &rows, quint64 &generation)
{
    return runOnUi(m_ui, [&] {
        const ApkListModel *model = m_view->model();
        if (!model)
            return;
        generation = model->layoutGeneration();
        const int n = model->rowCount();
        rows.reserve(size_t(n));
        for (int k = 0; k < n; ++k) {
            const ApkRow &row = model->row(k);
            rows.push_back({row.filePath, row.iconPath, row.stamp});
        }
    });
}

bool TGetIcons::cacheIcons(const std::vector<RowFiles> &rows, quint64 generation)
{
    // One text for every row that shows the default icon: the rows share it.
    const QString defaultIcon = DefaultIcon();
    const int n = int(rows.size());
    for (int first = 0; first < n; first += BatchSize) {
        const int end = std::min(n, first + BatchSize);
        // The archives are read off the UI thread, several at once: an icon
        // drawn from XML takes a few milliseconds.
        std::vector<QString> shown(size_t(end - first));
        forEachOnThreads(end - first, IconThreads, [&](qsizetype i) {
            if (shutdownRequested())
                return false;
            shown[size_t(i)] = cachedImage(rows[size_t(first + i)], defaultIcon);
            return true;
        });
        if (shutdownRequested())
            return false;

        if (!runOnUi(m_ui, [&] {
                ApkListModel *model = m_view->model();
                if (!model)
                    return;
                for (int i = first; i < end; ++i) {
                    const RowFiles &row = rows[size_t(i)];
                    forRowOf(*model, generation, row.filePath, row.stamp, i,
                             [&](int k) { model->setRealIconPath(k, shown[size_t(i - first)]); });
                }
            }))
            return false;
    }
    return true;
}

// The image file a row shows: its cache file, taken out of the APK first when
// it is not there yet, else the default icon.
QString TGetIcons::cachedImage(const RowFiles &row, const QString &defaultIcon)
{
    const QString cacheFile = iconCacheFile(row.filePath, row.stamp);
    if (cacheFile.isEmpty())
        return defaultIcon;
    if (!useCachedIcon(cacheFile)) {
        const IconExtract result = extractIcon(row.filePath, row.stamp, row.iconPath);
        // The row shows the default icon; only the log says why.
        if (result != IconExtract::Written && result != IconExtract::AlreadyCached)
            qCDebug(lcApkList) << "no icon cached for" << row.filePath << iconExtractName(result);
    }
    return QFileInfo(cacheFile).isFile() ? cacheFile : defaultIcon;
}

// Second pass: the row count is read again; the images are decoded here and
// handed to the image list in one step, image k for the row at position k.
// A sort or clear while the images are decoded would put them on the wrong
// rows: then the paths are read again (the decoded files are kept, so a
// retry is cheap). Should the rows keep moving, the list keeps the images
// that the sort itself rebuilt.
bool TGetIcons::syncImages()
{
    for (int attempt = 0; attempt < MaxSyncAttempts; ++attempt) {
        switch (syncOnce()) {
        case Step::Done:
            return true;
        case Step::Again:
            continue;
        case Step::Stop:
            return false;
        }
    }
    return true;
}

TGetIcons::Step TGetIcons::syncOnce()
{
    std::shared_ptr<ListImageCache> cache;
    int rowsNow = 0;
    quint64 layout = 0;
    if (!runOnUi(m_ui, [&] {
            if (ImageList *images = m_view->images())
                cache = images->cache();
            const ApkListModel *model = m_view->model();
            rowsNow = model ? model->rowCount() : 0;
            layout = model ? model->layoutGeneration() : 0;
        }))
        return Step::Stop;
    QStringList paths;
    bool moved = false;
    if (!readShownPaths(rowsNow, layout, paths, moved))
        return Step::Stop;
    if (moved)
        return Step::Again;
    if (shutdownRequested())
        return Step::Stop;
    QList<ListImage> images;
    if (cache)
        images = cache->loadList(paths);
    if (shutdownRequested())
        return Step::Stop;
    bool placed = false;
    if (!runOnUi(m_ui, [&] {
            const ApkListModel *model = m_view->model();
            if (model && model->layoutGeneration() != layout)
                return;
            if (ImageList *list = m_view->images())
                list->setImages(images);
            placed = true;
        }))
        return Step::Stop;
    return placed ? Step::Done : Step::Again;
}

// The image file of each row, ReadBatchSize rows per step on the UI thread;
// moved: the rows were sorted or cleared meanwhile.
bool TGetIcons::readShownPaths(int rowsNow, quint64 layout, QStringList &paths, bool &moved)
{
    paths.reserve(rowsNow);
    for (int first = 0; first < rowsNow && !moved; first += ReadBatchSize) {
        if (!runOnUi(m_ui, [&] {
                const ApkListModel *model = m_view->model();
                if (!model)
                    return;
                if (model->layoutGeneration() != layout) {
                    moved = true;
                    return;
                }
                const int end = std::min({rowsNow, model->rowCount(), first + ReadBatchSize});
                for (int k = first; k < end; ++k)
                    paths.append(model->row(k).realIconPath);
            }))
            return false;
        if (paths.size() < std::min(rowsNow, first + ReadBatchSize))
            break; // the model is gone
    }
    return true;
}

} // namespace vestrel
