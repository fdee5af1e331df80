#include "catalogue/TGetIcons.h"

#include "catalogue/ApkListModel.h"
#include "catalogue/IconCache.h"
#include "catalogue/ImageList.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"

#include <QFileInfo>
#include <QHash>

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

// Where the rows of an APK path stand now; used on the UI thread only. Until a
// sort or clear a row stays where the run found it (appended rows move none);
// afterwards the rows are looked up by path, each APK path once per layout.
class RowPlaces
{
public:
    explicit RowPlaces(quint64 generation) : m_startGeneration(generation) {}

    // Calls f for each position that shows path; start: where the run found the row.
    template <typename F>
    void forEach(const ApkListModel &model, const QString &path, int start, F f)
    {
        if (model.layoutGeneration() == m_startGeneration) {
            if (model.row(start).filePath == path)
                f(start);
            return;
        }
        if (model.layoutGeneration() != m_generation || model.rowCount() < m_indexed) {
            m_generation = model.layoutGeneration();
            m_first.clear();
            m_next.clear();
            m_indexed = 0;
            m_first.reserve(model.rowCount());
        }
        for (; m_indexed < model.rowCount(); ++m_indexed) {
            const auto it = m_first.find(model.row(m_indexed).filePath);
            if (it == m_first.end()) {
                m_first.insert(model.row(m_indexed).filePath, m_indexed);
                m_next.push_back(-1);
            } else {
                m_next.push_back(*it);
                *it = m_indexed;
            }
        }
        for (int k = m_first.value(path, -1); k >= 0; k = m_next[size_t(k)]) {
            if (model.row(k).filePath == path)
                f(k);
        }
    }

private:
    quint64 m_startGeneration;
    quint64 m_generation = 0;
    // The last position of each path, and for each position the one before it of the same path.
    QHash<QString, int> m_first;
    std::vector<int> m_next;
    int m_indexed = 0;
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

    // First pass, over the rows present now. They are known by their APK path,
    // not by position: the user may sort or clear the list (and searches may
    // append to it) while the icons are taken out, and each icon must still
    // reach its own row. Rows added later are left to the run that their search
    // or drop starts.
    std::vector<RowFiles> rows;
    quint64 generation = 0;
    if (!runOnUi(m_ui, [&] {
            if (!m_model)
                return;
            generation = m_model->layoutGeneration();
            const int n = m_model->rowCount();
            rows.reserve(size_t(n));
            for (int k = 0; k < n; ++k) {
                const ApkRow &row = m_model->row(k);
                rows.push_back({row.filePath, row.iconPath});
            }
        }))
        return;
    RowPlaces places(generation);
    const int n = int(rows.size());
    for (int first = 0; first < n; first += BatchSize) {
        const int end = std::min(n, first + BatchSize);
        // The archives are read here on the worker thread.
        std::vector<QString> shown(size_t(end - first));
        for (int i = first; i < end; ++i) {
            if (shutdownRequested())
                return;
            QString &image = shown[size_t(i - first)];
            const QString cacheFile = iconCacheFile(rows[size_t(i)].filePath);
            if (cacheFile.isEmpty()) {
                image = defaultIcon;
                continue;
            }
            if (!QFileInfo(cacheFile).isFile())
                extractIcon(rows[size_t(i)].filePath, rows[size_t(i)].iconPath);
            image = QFileInfo(cacheFile).isFile() ? cacheFile : defaultIcon;
        }

        if (!runOnUi(m_ui, [&] {
                if (!m_model)
                    return;
                for (int i = first; i < end; ++i) {
                    places.forEach(*m_model, rows[size_t(i)].filePath, i,
                                   [&](int k) { m_model->setRealIconPath(k, shown[size_t(i - first)]); });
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
