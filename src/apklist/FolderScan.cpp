#include "apklist/FolderScan.h"

#include "apk/Badging.h"
#include "apk/SplitPackage.h"
#include "apklist/Log.h"
#include "common/Shutdown.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace vestrel {

bool hasApkExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView ext = name.sliced(dot);
    // Only the ASCII letters fold: no other character may pass for an "a", "p" or "k".
    auto is = [](QChar c, char16_t lower) { return c == QChar(lower) || c == QChar(lower - 0x20); };
    return ext.size() == 4 && is(ext[1], u'a') && is(ext[2], u'p') && is(ext[3], u'k');
}

bool isPackageFileName(QStringView name)
{
    return hasApkExtension(name) || hasSplitPackageExtension(name);
}

namespace {

std::atomic<RowReader> rowReader{&AddApkRow};

} // namespace

void setRowReaderForTesting(RowReader reader)
{
    rowReader.store(reader ? reader : &AddApkRow);
}

// Reads APKs on the pool, hands rows out in the order they were added.
class FolderScan::Reader
{
public:
    Reader(QThreadPool &pool, const std::atomic_bool &stop, const Progress &progress)
        : m_pool(pool), m_stop(stop), m_progress(progress)
    {
    }

    ~Reader() { waitForAll(); }

    void add(const QString &path, const QString &name, FileStamp stamp)
    {
        qsizetype index;
        {
            QMutexLocker lock(&m_mutex);
            index = m_added++;
            m_slots.emplace_back();
        }
        m_pool.start([this, index, path, name, stamp] {
            std::optional<ApkRow> row;
            if (!m_stop.load() && !shutdownRequested())
                row = rowReader.load()(path, name, stamp);
            QMutexLocker lock(&m_mutex);
            Slot &slot = m_slots[std::size_t(index - m_handedOut)];
            slot.row = std::move(row);
            slot.done = true;
            ++m_finished;
            m_changed.wakeAll();
        });
        handOut(false);
    }

    // Waits for every row added and hands them out; rows skipped because of a
    // stop end the output there.
    std::vector<ApkRow> finish()
    {
        handOut(true);
        waitForAll();
        return std::move(m_rows);
    }

private:
    struct Slot
    {
        bool done = false;
        std::optional<ApkRow> row; // empty when skipped after a stop
    };

    void handOut(bool wait)
    {
        for (;;) {
            ApkRow row;
            {
                QMutexLocker lock(&m_mutex);
                while (wait && !m_slots.empty() && !m_slots.front().done)
                    m_changed.wait(&m_mutex);
                if (m_slots.empty() || !m_slots.front().done)
                    return;
                std::optional<ApkRow> next = std::move(m_slots.front().row);
                m_slots.pop_front();
                ++m_handedOut;
                if (!next || m_cut) {
                    m_cut = true;
                    continue;
                }
                row = std::move(*next);
            }
            m_rows.push_back(row);
            if (m_progress)
                m_progress(int(m_rows.size()), m_rows.back());
        }
    }

    void waitForAll()
    {
        QMutexLocker lock(&m_mutex);
        while (m_finished < m_added)
            m_changed.wait(&m_mutex);
    }

    QThreadPool &m_pool;
    const std::atomic_bool &m_stop;
    const Progress &m_progress;

    QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<Slot> m_slots; // slot i belongs to the row added as m_handedOut + i
    qsizetype m_added = 0;
    qsizetype m_finished = 0;
    qsizetype m_handedOut = 0;
    bool m_cut = false;

    std::vector<ApkRow> m_rows; // only touched by the calling thread
};

namespace {

// Identifies a folder however it was reached, so that links to a folder
// already searched, and loops of links, are not followed again.
struct FolderId
{
    QString canonical;
    quint64 device = 0;
    quint64 inode = 0;

    bool operator<(const FolderId &o) const
    {
        return std::tie(device, inode, canonical) < std::tie(o.device, o.inode, o.canonical);
    }
};

std::optional<FolderId> folderId(const QString &path)
{
    FolderId id;
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path.isEmpty() ? u"."_s : path).constData(), &st) != 0)
        return std::nullopt;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
#else
    id.canonical = QFileInfo(path.isEmpty() ? u"."_s : path).canonicalFilePath();
    if (id.canonical.isEmpty())
        return std::nullopt;
#endif
    return id;
}

struct Entry
{
    QString name;
    bool isDir = false;
    bool isFile = false;
    FileStamp stamp;
};

} // namespace

struct FolderScan::Walk
{
    Walk(Reader &r, int max, QHash<QString, FileStamp> listed) : reader(r), maxRows(max), seen(std::move(listed)) {}

    Reader &reader;
    int maxRows;
    int found = 0;
    bool done = false;
    std::set<FolderId> visited;
    // The files listed before the call, and those the call has queued.
    QHash<QString, FileStamp> seen;
};

bool FolderScan::queue(Walk &state, const QString &path, const QString &name, FileStamp stamp)
{
    const auto listed = state.seen.constFind(path);
    if (listed != state.seen.cend() && *listed == stamp)
        return true;
    if (state.found >= state.maxRows) {
        m_limitReached = true;
        state.done = true;
        return false;
    }
    ++state.found;
    state.seen.insert(path, stamp);
    state.reader.add(path, name, stamp);
    return true;
}

void FolderScan::search(const QString &folder, Walk &state)
{
    // Each search starts afresh: a folder reached again through a link is
    // searched again, yet its files are listed once.
    state.visited.clear();
    if (const auto id = folderId(folder)) {
        state.visited.insert(*id);
        walk(folder, state);
    }
}

bool FolderScan::stopping() const
{
    return m_stop.load() || shutdownRequested();
}

FolderScan::FolderScan(int threads)
{
    m_pool.setMaxThreadCount(qMax(1, threads));
}

FolderScan::~FolderScan()
{
    m_pool.waitForDone();
}

std::vector<ApkRow> FolderScan::scan(const QStringList &folders, int maxRows, const Progress &progress)
{
    m_limitReached = false;
    m_missing.clear();
    Reader reader(m_pool, m_stop, progress);
    Walk state{reader, maxRows, m_listed};
    for (const QString &folder : folders) {
        if (state.done || stopping())
            break;
        search(folder, state);
    }
    return reader.finish();
}

std::vector<ApkRow> FolderScan::ScanDir(const QString &path, int maxRows, const Progress &progress)
{
    return scan(QStringList{path}, maxRows, progress);
}

void FolderScan::walk(const QString &path, Walk &state)
{
    QString base = path;
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';

    // Take the folder's listing first and close it: a deep tree then holds no
    // more than one folder open at a time.
    std::vector<Entry> entries;
    {
        QDirIterator it(base.isEmpty() ? u"."_s : base,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            if (stopping())
                return;
            it.next();
            const QFileInfo info = it.fileInfo();
            Entry entry;
            entry.name = info.fileName();
            entry.isDir = info.isDir();
            if (!entry.isDir && isPackageFileName(entry.name)) {
                entry.isFile = info.isFile();
                if (entry.isFile)
                    entry.stamp = fileStamp(info);
            }
            entries.push_back(std::move(entry));
        }
    }

    // An unreadable folder is passed over; only the log tells.
    if (entries.empty() && !QFileInfo(base.isEmpty() ? u"."_s : base).isReadable())
        qCDebug(lcApkList) << "cannot list folder" << base;

    for (const Entry &entry : entries) {
        if (state.done || stopping())
            return;
        const QString full = base + entry.name;
        if (entry.isDir) {
            const auto id = folderId(full);
            if (id && state.visited.insert(*id).second)
                walk(full, state);
        } else if (entry.isFile && isPackageFileName(entry.name)) {
            if (!queue(state, full, entry.name, entry.stamp))
                return;
        }
    }
}

std::vector<ApkRow> FolderScan::readFiles(const QStringList &paths, int maxRows, const Progress &progress)
{
    m_limitReached = false;
    m_missing.clear();
    Reader reader(m_pool, m_stop, progress);
    Walk state{reader, maxRows, m_listed};
    for (const QString &path : paths) {
        if (state.done || stopping())
            break;
        const QFileInfo info(path);
        if (!info.exists()) {
            m_missing.append(path);
        } else if (info.isDir()) {
            search(path, state);
        } else if (info.isFile() && isPackageFileName(info.fileName())) {
            // Only a plain file: a pipe or device named x.apk would leave aapt waiting for ever.
            queue(state, path, info.fileName(), fileStamp(info));
        }
    }
    return reader.finish();
}

} // namespace vestrel
