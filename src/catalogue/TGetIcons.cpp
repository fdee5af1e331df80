#include "catalogue/TGetIcons.h"

#include "catalogue/ApkListModel.h"
#include "catalogue/IconCache.h"
#include "catalogue/ImageList.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {
struct RowFiles
{
    QString filePath;
    QString iconPath;
};
} // namespace

TGetIcons::TGetIcons(QObject *ui, ApkListModel *model, ImageList *images, StatusSetter setStatus)
    : m_ui(ui)
    , m_model(model)
    , m_images(images)
    , m_setStatus(std::move(setStatus))
{
}

bool TGetIcons::status(const QString &text)
{
    return runOnUi(m_ui, [&] {
        if (m_setStatus)
            m_setStatus(text);
    });
}

void TGetIcons::Execute()
{
    if (shutdownRequested() || !status(u"Обновление иконок..."_s))
        return;

    // One text for every row that shows the default icon: the rows share it.
    const QString defaultIcon = DefaultIcon();

    // First pass: the row count is read once; rows are read and written in
    // batches, the archives are read here on the worker thread.
    const std::optional<int> rowsAtStart = valueFromUi<int>(m_ui, [&] { return m_model ? m_model->rowCount() : 0; });
    if (!rowsAtStart)
        return;
    const int n = *rowsAtStart;
    for (int first = 0; first < n; first += BatchSize) {
        std::vector<RowFiles> rows;
        if (!runOnUi(m_ui, [&] {
                if (!m_model)
                    return;
                const int end = std::min({n, m_model->rowCount(), first + BatchSize});
                for (int k = first; k < end; ++k) {
                    const ApkRow &row = m_model->row(k);
                    rows.push_back({row.filePath, row.iconPath});
                }
            }))
            return;
        if (rows.empty())
            break; // the list was cleared meanwhile

        std::vector<QString> shown(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            if (shutdownRequested())
                return;
            const QString cacheFile = iconCacheFile(rows[i].filePath);
            if (cacheFile.isEmpty()) {
                shown[i] = defaultIcon;
                continue;
            }
            if (!QFileInfo(cacheFile).isFile())
                extractIcon(rows[i].filePath, rows[i].iconPath);
            shown[i] = QFileInfo(cacheFile).isFile() ? cacheFile : defaultIcon;
        }

        if (!runOnUi(m_ui, [&] {
                if (!m_model)
                    return;
                for (size_t i = 0; i < rows.size(); ++i) {
                    const int k = first + int(i);
                    // A row that moved meanwhile (sort, clear) is left to the next run.
                    if (m_model->row(k).filePath == rows[i].filePath)
                        m_model->setRealIconPath(k, shown[i]);
                }
            }))
            return;
    }

    if (!status(u"Синхронизация иконок."_s))
        return;

    // Second pass: the row count is read again; the images are decoded here and
    // handed to the image list in one step, image k for the row at position k.
    // A sort or clear while the images are decoded would put them on the wrong
    // rows: then the paths are read again (the decoded files are kept, so a
    // retry is cheap). Should the rows keep moving, the list keeps the images
    // that the sort itself rebuilt.
    for (int attempt = 0; attempt < MaxSyncAttempts; ++attempt) {
        std::shared_ptr<ListImageCache> cache;
        int rowsNow = 0;
        quint64 layout = 0;
        if (!runOnUi(m_ui, [&] {
                if (m_images)
                    cache = m_images->cache();
                rowsNow = m_model ? m_model->rowCount() : 0;
                layout = m_model ? m_model->layoutGeneration() : 0;
            }))
            return;
        QStringList paths;
        paths.reserve(rowsNow);
        bool moved = false;
        for (int first = 0; first < rowsNow && !moved; first += ReadBatchSize) {
            if (!runOnUi(m_ui, [&] {
                    if (!m_model)
                        return;
                    if (m_model->layoutGeneration() != layout) {
                        moved = true;
                        return;
                    }
                    const int end = std::min({rowsNow, m_model->rowCount(), first + ReadBatchSize});
                    for (int k = first; k < end; ++k)
                        paths.append(m_model->row(k).realIconPath);
                }))
                return;
            if (paths.size() < std::min(rowsNow, first + ReadBatchSize))
                break; // the model is gone
        }
        if (moved)
            continue;
        if (shutdownRequested())
            return;
        QList<ListImage> images;
        if (cache)
            images = cache->loadList(paths);
        if (shutdownRequested())
            return;
        bool placed = false;
        if (!runOnUi(m_ui, [&] {
                if (m_model && m_model->layoutGeneration() != layout)
                    return;
                if (m_images)
                    m_images->setImages(images);
                placed = true;
            }))
            return;
        if (placed)
            break;
    }

    if (!status(u"Иконки загружены"_s))
        return;
    if (!pauseAtEnd())
        return;
    status(m_closingStatus);
}

} // namespace vestrel
