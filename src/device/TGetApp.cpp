#include "device/TGetApp.h"

#include "catalogue/ImageList.h"
#include "catalogue/PngImage.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"
#include "device/AppListModel.h"
#include "device/AppListing.h"
#include "device/CataloguePage.h"
#include "device/HttpFetch.h"
#include "device/InstallCommand.h"
#include "runner/ConsoleRunner.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// The address a page without src=" gives; it names no host worth asking.
bool isPlaceholderAddress(const QUrl &url)
{
    return url.host() == u"none";
}

bool writeAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

TGetApp::TGetApp(QObject *context, AppListView *view, bool clearFirst)
    : m_context(context)
    , m_view(view)
    , m_clearFirst(clearFirst)
{
}

bool TGetApp::onUi(const std::function<void()> &fn)
{
    return runOnUi(m_context, fn);
}

bool TGetApp::isPngImage(const QByteArray &data)
{
    return isUsablePng(data);
}

void TGetApp::Execute()
{
    const NetLimits limits = netLimits();

    bool wifi = false;
    std::shared_ptr<ListImageCache> imageCache;
    if (!onUi([&] {
            // A run that waited behind another empties the list now, not under the running one.
            if (m_clearFirst)
                m_view->model()->clear();
            m_view->setStatus(u"Получаю список приложений"_s);
            m_view->memo().clear();
            wifi = m_view->wifiChosen();
            if (ImageList *images = m_view->images())
                imageCache = images->cache();
        }))
        return;

    // Connect and listing output, gathered as whole lines: a file name split
    // between two pieces of output stays one line.
    TextBuffer lines;
    if (wifi) {
        const Connection address = connection();
        OutputCollector connectCollector(lines);
        CaptureConsoleOutput(connectCommand(address.ip, address.port),
                             [&connectCollector](const QString &piece) { connectCollector(piece); });
    }
    {
        OutputCollector listingCollector(lines);
        CaptureConsoleOutput(listingCommand(),
                             [&listingCollector](const QString &piece) { listingCollector(piece); });
    }
    if (shutdownRequested())
        return;

    const QList<AppRow> made = appRowsFromListing(lines.lines());
    if (!onUi([&] {
            m_view->memo().appendText(lines.text());
            if (!made.isEmpty()) {
                m_view->setStatus(u"Добавляю приложения в список"_s);
                m_view->model()->appendRows(made);
            }
        }))
        return;

    // Names: one catalogue request per row, several at a time; the answers are
    // applied in row order as one change of the list.
    QList<AppRow> rows;
    if (!onUi([&] {
            m_view->setStatus(u"Загружаю названия программ"_s);
            rows = m_view->model()->rows();
            // Each row's page passes through a buffer of its own; the shared one ends empty.
            if (!rows.isEmpty())
                m_view->memo().clear();
        }))
        return;
    const QString host = catalogueHost();
    QList<FetchRequest> pageRequests;
    pageRequests.reserve(rows.size());
    for (const AppRow &row : rows)
        pageRequests.append(FetchRequest{catalogueUrl(host, packageNameOf(row.fileName)), limits.pageBytes, true});
    const QList<FetchResult> pages = fetchAll(pageRequests, limits);
    if (shutdownRequested())
        return;
    QList<AppListModel::NameChange> changes;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (!pages.at(r).ok)
            continue;
        const auto page = parseCataloguePage(decodePageBody(pages.at(r).body, pages.at(r).contentType));
        if (!page)
            continue;
        changes.append({int(r), rows.at(r).fileName, page->name, page->iconUrl});
    }
    if (!onUi([&] { m_view->model()->applyNames(changes); }))
        return;

    // Icons: only those not in the cache yet, and only for names that are safe
    // as file names.
    if (!onUi([&] {
            m_view->setStatus(u"Загружаю иконки"_s);
            rows = m_view->model()->rows();
        }))
        return;
    const QString cacheDir = IconCache();
    QList<FetchRequest> iconRequests;
    QStringList iconTargets;
    QSet<QString> planned;
    if (QFileInfo(cacheDir).isDir()) {
        for (const AppRow &row : std::as_const(rows)) {
            const QString target = cachedIconPath(cacheDir, row.fileName);
            if (target.isEmpty() || planned.contains(target) || QFileInfo::exists(target))
                continue;
            if (row.iconUrl == noIconUrl())
                continue;
            const QUrl url(row.iconUrl, QUrl::TolerantMode);
            if (isPlaceholderAddress(url))
                continue;
            planned.insert(target);
            iconRequests.append(FetchRequest{url, limits.iconBytes, false});
            iconTargets.append(target);
        }
    }
    const QList<FetchResult> icons = fetchAll(iconRequests, limits);
    if (shutdownRequested())
        return;
    for (qsizetype i = 0; i < icons.size(); ++i) {
        // Something that is no PNG never reaches the cache: the row keeps the default icon.
        if (icons.at(i).ok && isPngImage(icons.at(i).body))
            writeAtomically(iconTargets.at(i), icons.at(i).body);
    }

    // Images in row order, decoded here and handed to the list in one change.
    QStringList paths;
    paths.reserve(rows.size());
    for (const AppRow &row : std::as_const(rows)) {
        const QString cached = cachedIconPath(cacheDir, row.fileName);
        paths.append(!cached.isEmpty() && QFileInfo::exists(cached) ? cached : DefaultIcon());
    }
    QList<QImage> images;
    if (imageCache)
        images = imageCache->loadAll(paths);
    if (!onUi([&] {
            if (ImageList *list = m_view->images())
                list->setImages(images);
        }))
        return;

    if (!onUi([&] { m_view->setStatus(u"Готово"_s); }))
        return;
    if (!pauseAtEnd())
        return;
    onUi([&] { m_view->setStatus(u" "_s); });
}

} // namespace vestrel
