#include "phoneapps/TGetApp.h"

#include "adb/AdbCommands.h"
#include "adb/AdbConnections.h"
#include "apk/IconCache.h"
#include "apk/PngImage.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/AppListing.h"
#include "phoneapps/Log.h"
#include "phoneapps/PhoneAppCache.h"
#include "phoneapps/web/CataloguePage.h"
#include "phoneapps/web/HttpFetch.h"
#include "runner/ConsoleRunner.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace vestrel {

TGetApp::TGetApp(QObject *context, AppListView *view, bool clearFirst)
    : ViewWorker(context, view), m_clearFirst(clearFirst)
{
}

void TGetApp::Execute()
{
    if (begin() && readListing() && nameFromPhone() && fetchNames() && fetchIcons() && showImages())
        finish();
}

bool TGetApp::begin()
{
    return onUi([&] {
        // A run that waited behind another empties the list now, not under the running one.
        if (m_clearFirst)
            m_view->model()->clear();
        m_view->setStatus(tr("Получаю список приложений"));
        m_view->memo().clear();
        m_wifi = m_view->wifiChosen();
        m_choice = m_view->deviceChoice();
        if (ImageList *images = m_view->images())
            m_imageCache = images->cache();
    });
}

// The phone's listing becomes the rows of the list. Where the application
// folder lists no APK file (refused, or one folder per package since Android 5),
// the package manager names the packages and their APKs.
bool TGetApp::readListing()
{
    // Connect and listing output, gathered as whole lines: a file name split
    // between two pieces of output stays one line.
    TextBuffer lines;
    if (!chooseDevice(lines))
        return false;
    const auto run = [](const Command &command, TextBuffer &into) {
        OutputCollector collector(into);
        CaptureConsoleOutput(command, [&collector](const QString &piece) { collector(piece); });
    };
    run(listingCommand(m_plannedNamed ? m_device : QString()), lines);
    QList<AppRow> made = appRowsFromListing(lines.lines());
    if (made.isEmpty() && !m_device.isEmpty() && !shutdownRequested()) {
        TextBuffer packages;
        run(packagesCommand(m_device), packages);
        made = appRowsFromPackageList(packages.lines());
        lines.appendText(packages.text());
    }
    if (shutdownRequested())
        return false;

    // Every new row starts with the default icon; its own replaces it once read.
    const ListImage fallback(m_imageCache && !made.isEmpty() ? m_imageCache->defaultImage() : QImage());
    return onUi([&] {
        m_view->memo().appendText(lines.text());
        m_view->setListedDevice(m_device);
        if (!made.isEmpty()) {
            m_view->setStatus(tr("Добавляю приложения в список"));
            m_view->model()->appendRows(made);
            if (ImageList *images = m_view->images(); images && !fallback.isNull())
                images->setImages(QList<ListImage>(m_view->model()->rowCount(), fallback));
        }
    });
}

bool TGetApp::chooseDevice(TextBuffer &lines)
{
    const std::optional<RunConnection> connected = connectForRun(
        m_wifi ? std::optional(connection()) : std::nullopt,
        [&](const QString &status) { return onUi([&] { m_view->setStatus(status); }); }, lines);
    if (!connected)
        return false;
    const std::optional<DevicePlan> plan = planRun(m_choice, connected->serial, connected->output, true);
    if (shutdownRequested())
        return false;
    // adb that cannot be run lists nothing, as it always has.
    if (!plan)
        return onUi([&] { m_view->setStatus(tr("Получаю список приложений")); });
    if (!plan->ok()) {
        onUi([&] {
            m_view->memo().appendText(lines.text());
            m_view->setStatus(plan->problem);
        });
        return false;
    }
    m_device = plan->targets.constFirst().serial;
    m_plannedNamed = plan->named;
    return !m_wifi || onUi([&] { m_view->setStatus(tr("Получаю список приложений")); });
}

// Names and icons out of the phone's own APKs, for rows whose APK the listing
// named: only what holds them is read, and nothing for an APK the cache file
// knows with the same size and time.
bool TGetApp::nameFromPhone()
{
    if (!onUi([&] { m_rows = m_view->model()->rows(); }))
        return false;
    QList<int> readable;
    QStringList paths;
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        if (!m_rows.at(r).apkPath.isEmpty() && isSafeCacheName(m_rows.at(r).fileName)) {
            readable.append(int(r));
            paths.append(m_rows.at(r).apkPath);
        }
    }
    if (readable.isEmpty() || m_device.isEmpty())
        return true;
    m_namingShown = true;
    if (!onUi([&] { m_view->setStatus(tr("Загружаю названия программ")); }))
        return false;

    PhoneNaming naming;
    naming.stats = statOnPhone(paths);
    if (shutdownRequested())
        return false;
    const QString cacheDir = IconCache();
    naming.cacheFolder = QFileInfo(cacheDir).isDir();
    naming.locale = QLocale().name();
    PhoneAppCache cache(naming.cacheFolder ? PhoneAppCache::fileIn(cacheDir) : QString());

    if (!showCachedNames(readable, cache, naming))
        return false;
    qint64 bytesRead = 0;
    const std::vector<PhoneRead> reads = readApksOnPhone(naming, &bytesRead);
    if (shutdownRequested())
        return false;
    writeBackToCache(naming, reads, bytesRead, cache);
    return true;
}

bool TGetApp::showCachedNames(const QList<int> &rows, const PhoneAppCache &cache, PhoneNaming &naming)
{
    QList<Named> known;
    for (const int r : rows) {
        const AppRow &row = m_rows.at(r);
        const auto stat = naming.stats.constFind(row.apkPath);
        if (stat == naming.stats.cend())
            continue; // no size, no cache key: the catalogue may still name it
        const auto cached = naming.cacheFolder ? cache.find(row.package, *stat, naming.locale) : std::nullopt;
        const QString iconFile = phoneIconCacheFile(row.fileName);
        if (cached && (!cached->hasIcon || useCachedIcon(iconFile))) {
            known.append({r, cached->label, cached->hasIcon ? iconFile : QString(),
                          cached->label.isEmpty() && !cached->unreadable});
            continue;
        }
        naming.toRead.append(r);
    }
    return showNamed(known);
}

// Each APK's name and icon show as soon as it is read: one slow APK holds no other back.
std::vector<TGetApp::PhoneRead> TGetApp::readApksOnPhone(const PhoneNaming &naming, qint64 *bytesRead)
{
    const QList<int> &toRead = naming.toRead;
    QTemporaryDir work;
    MemoryBudget budget(PhoneReadMemoryBytes);
    PhoneApkReader reader(m_device, work.path(), QLocale(), &budget);
    std::vector<PhoneRead> found(size_t(toRead.size()));
    if (work.isValid()) {
        QList<std::pair<QString, qint64>> apks;
        for (const int r : toRead)
            apks.append({m_rows.at(r).apkPath, naming.stats.value(m_rows.at(r).apkPath).size});
        reader.readAhead(apks);
        std::atomic<qsizetype> next{0};
        const auto readOne = [&] {
            for (qsizetype i = next++; i < toRead.size() && !shutdownRequested(); i = next++) {
                const AppRow &row = m_rows.at(toRead.at(i));
                PhoneRead &done = found[size_t(i)];
                done.info = reader.read(row.apkPath, naming.stats.value(row.apkPath).size);
                if (done.info.outcome == PhoneAppInfo::Outcome::Failed)
                    continue;
                const QString iconFile = phoneIconCacheFile(row.fileName);
                if (!done.info.icon.isEmpty() && naming.cacheFolder) {
                    // A newer read of the same name holds a newer icon.
                    QString error;
                    if (storeIconFile(iconFile, done.info.icon, ExistingFile::Replace, &error) != IconExtract::Written)
                        qCInfo(lcPhoneApps) << "icon of" << row.package << "not cached in" << iconFile << ":" << error;
                    else
                        done.iconCached = true;
                }
                const bool unlabelled = done.info.outcome == PhoneAppInfo::Outcome::Named && done.info.label.isEmpty();
                if (!showNamed({{toRead.at(i), done.info.label, done.iconCached ? iconFile : QString(), unlabelled}}))
                    return;
            }
        };
        std::vector<std::thread> readers;
        for (qsizetype n = std::min<qsizetype>(PhoneReaders, toRead.size()); n > 0; --n)
            readers.emplace_back(readOne);
        for (std::thread &t : readers)
            t.join();
    }
    *bytesRead = reader.bytesRead();
    return found;
}

void TGetApp::writeBackToCache(const PhoneNaming &naming, const std::vector<PhoneRead> &reads, qint64 bytesRead,
                               PhoneAppCache &cache)
{
    const QList<int> &toRead = naming.toRead;
    for (qsizetype i = 0; i < toRead.size(); ++i) {
        const AppRow &row = m_rows.at(toRead.at(i));
        const PhoneAppInfo &info = reads[size_t(i)].info;
        if (info.outcome == PhoneAppInfo::Outcome::Failed) {
            qCInfo(lcPhoneApps) << "APK of" << row.package << "not read from the phone:" << info.reason;
            continue;
        }
        PhoneAppCache::Entry entry{naming.stats.value(row.apkPath), naming.locale, info.label,
                                   reads[size_t(i)].iconCached, info.outcome == PhoneAppInfo::Outcome::Unreadable};
        if (entry.unreadable)
            qCInfo(lcPhoneApps) << "APK of" << row.package << "unreadable:" << info.reason;
        cache.put(row.package, entry);
    }
    qCInfo(lcPhoneApps) << "read" << bytesRead << "bytes of" << toRead.size() << "APKs from the phone";
    if (naming.cacheFolder && !toRead.isEmpty()) {
        if (const QString error = cache.save(); !error.isEmpty())
            qCInfo(lcPhoneApps) << "phone application cache not saved:" << error;
    }
}

bool TGetApp::showNamed(const QList<Named> &named)
{
    QList<AppListModel::NameChange> changes;
    QList<std::pair<int, QImage>> icons;
    for (const Named &one : named) {
        const AppRow &row = m_rows.at(one.row);
        // An empty name tells the list that the APK names no label.
        if (!one.label.isEmpty() || one.unlabelled)
            changes.append({one.row, row.fileName, one.label, row.iconUrl});
        if (!one.iconFile.isEmpty() && m_imageCache)
            icons.append({one.row, m_imageCache->load(one.iconFile)});
    }
    if (changes.isEmpty() && icons.isEmpty())
        return !shutdownRequested();
    return onUi([&] {
        m_view->model()->applyNames(changes);
        ImageList *images = m_view->images();
        for (const auto &[r, icon] : std::as_const(icons)) {
            // Only while the row is still the one the icon was read for.
            if (images && m_view->model()->row(r).fileName == m_rows.at(r).fileName)
                images->setImage(r, icon);
        }
    });
}

QHash<QString, PhoneFileStat> TGetApp::statOnPhone(const QStringList &paths)
{
    QHash<QString, PhoneFileStat> stats;
    for (qsizetype from = 0; from < paths.size() && !shutdownRequested(); from += StatBatch) {
        const BytesResult result =
            RunForBytes(statCommand(m_device, paths.mid(from, StatBatch)), StatOutputBytes, PhoneCommandTimeoutMs);
        TextBuffer lines;
        lines.appendText(QString::fromUtf8(result.out));
        stats.insert(parseStatLines(lines.lines()));
    }
    return stats;
}

// Names: one catalogue request per row the phone could not name, several at a
// time; the answers are applied in row order as one change of the list.
bool TGetApp::fetchNames()
{
    if (!onUi([&] {
            if (!m_namingShown)
                m_view->setStatus(tr("Загружаю названия программ"));
            m_rows = m_view->model()->rows();
            // Each row's page passes through a buffer of its own; the shared one ends empty.
            if (!m_rows.isEmpty())
                m_view->memo().clear();
        }))
        return false;
    const NetLimits limits = netLimits();
    const QString host = catalogueHost();
    QList<FetchRequest> requests;
    QList<int> asked;
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        // An APK that names no label is named by its package, as on the phone.
        if (m_rows.at(r).name != noAppName() || m_rows.at(r).unlabelled)
            continue;
        requests.append(FetchRequest{catalogueUrl(host, m_rows.at(r).package), limits.pageBytes, true});
        asked.append(int(r));
    }
    const QList<FetchResult> pages = fetchAll(requests, limits);
    if (shutdownRequested())
        return false;
    QList<AppListModel::NameChange> changes;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const int r = asked.at(i);
        if (!pages.at(i).ok) {
            qCInfo(lcPhoneApps) << "catalogue page" << requests.at(i).url.toDisplayString()
                                << "not read:" << pages.at(i).error;
            continue;
        }
        const auto page = parseCataloguePage(decodePageBody(pages.at(i).body, pages.at(i).contentType));
        if (!page) {
            qCInfo(lcPhoneApps) << "catalogue page" << requests.at(i).url.toDisplayString() << "names no application";
            continue;
        }
        changes.append({r, m_rows.at(r).fileName, page->name, page->iconUrl});
    }
    return onUi([&] { m_view->model()->applyNames(changes); });
}

// Icons: only those not in the cache yet, and only for names that are safe
// as file names.
bool TGetApp::fetchIcons()
{
    if (!onUi([&] {
            m_view->setStatus(tr("Загружаю иконки"));
            m_rows = m_view->model()->rows();
        }))
        return false;
    const NetLimits limits = netLimits();
    QList<FetchRequest> requests;
    QStringList targets;
    QSet<QString> planned;
    if (QFileInfo(IconCache()).isDir()) {
        for (const AppRow &row : std::as_const(m_rows)) {
            const QString target = phoneIconCacheFile(row.fileName);
            if (target.isEmpty() || planned.contains(target) || useCachedIcon(target))
                continue;
            if (row.iconUrl == noIconUrl() || row.iconUrl == placeholderIconUrl())
                continue;
            planned.insert(target);
            requests.append(FetchRequest{QUrl(row.iconUrl, QUrl::TolerantMode), limits.iconBytes, false});
            targets.append(target);
        }
    }
    const QList<FetchResult> icons = fetchAll(requests, limits);
    if (shutdownRequested())
        return false;
    for (qsizetype i = 0; i < icons.size(); ++i) {
        const QString url = requests.at(i).url.toDisplayString();
        // Something that is no PNG never reaches the cache: the row keeps the default icon.
        if (!icons.at(i).ok)
            qCInfo(lcPhoneApps) << "icon" << url << "not downloaded:" << icons.at(i).error;
        else if (!isUsablePng(icons.at(i).body))
            qCInfo(lcPhoneApps) << "icon" << url << "is no usable PNG image";
        else if (QString error;
                 storeIconFile(targets.at(i), icons.at(i).body, ExistingFile::Replace, &error) != IconExtract::Written)
            qCInfo(lcPhoneApps) << "icon" << url << "not cached in" << targets.at(i) << ":" << error;
    }
    return true;
}

// Images in row order, decoded here and handed to the list in one change.
bool TGetApp::showImages()
{
    QStringList paths;
    paths.reserve(m_rows.size());
    for (const AppRow &row : std::as_const(m_rows)) {
        const QString cached = phoneIconCacheFile(row.fileName);
        paths.append(useCachedIcon(cached) ? cached : DefaultIcon());
    }
    QList<QImage> images;
    if (m_imageCache)
        images = m_imageCache->loadAll(paths);
    return onUi([&] {
        if (ImageList *list = m_view->images())
            list->setImages(images);
    });
}

void TGetApp::finish()
{
    // No summary; the status ends as a single space.
    endRun(u" "_s);
}

} // namespace vestrel
